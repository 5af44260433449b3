// Class-level read-only properties and static-or-instance methods of wrapper types.
#pragma once
#include "interop/interop.h"

struct PyShFieldDescrObject {
    PyObject_HEAD
    PyTypeObject* owner;  // strong
    PyGetSetDef* def;     // static data of the class binding
};

struct PyShMixMethodDescrObject {
    PyObject_HEAD
    PyTypeObject* owner;         // strong
    PyObject* static_function;   // strong
    PyMethodDef* instance_def;   // static data
};

extern PyTypeObject PyShFieldDescrType;
extern PyTypeObject PyShMixMethodDescrType;

// Fill the two static types (idempotent); readying is left to the caller.
void PyShDescr_InitTypes();

QRN_EXPORT PyObject* PyShDescr_NewStaticField(PyTypeObject* owner, PyGetSetDef* def);
QRN_EXPORT PyObject* PyShDescr_NewMixedMethod(PyTypeObject* owner, PyMethodDef* static_def, PyMethodDef* instance_def);
