// The error bridge: managed exceptions into Python, Python exceptions out to
// managed code as text, and the chained set-up errors of the start-up road.
#pragma once
#include "interop/interop.h"

QRN_EXPORT void on_clr_exception(PyObject* first, PyObject* second);
QRN_EXPORT int fn_catch_and_clear_py_error(PyObject** keep, PyStringArg* out);
QRN_EXPORT PyObject* fn_get_py_none(void);
QRN_EXPORT void fn_xinc_ref(PyObject* o);
QRN_EXPORT void fn_xdec_ref(PyObject* o);
QRN_EXPORT PyObject* fn_intern_from_string(const char* text);

// Raises exception_type with the formatted text, taking the pending exception
// as both its cause and its context. An exception must be pending.
void PyShlErr_ChainFormat(PyObject* exception_type, const char* format, ...);
// exception_type with text, chained when an exception is pending.
void PyShlErr_ChainOrFormat(PyObject* exception_type, const char* text);

// Whether the pending error says the interpreter itself is in trouble rather
// than that a value was refused: RecursionError, MemoryError, or any
// BaseException that is not an Exception (KeyboardInterrupt, SystemExit, ...).
// Such an error is never taken for a refusal and never swallowed.
bool PyShlErr_PendingIsFatal();

// TypeError "can't build <target> from '<type name of obj>'": the refusal of
// every value converter. Returns 0, the converters' failure answer.
int PyShlErr_CantBuild(const char* target, PyObject* obj);

void PyShlErr_ModulePyInitError(const char* module, int code);
void PyShlErr_ModuleInitializationInternalError(int code);
void PyShlErr_ModuleInitializationInternalError(int code, const char* name);
void PyShlErr_ModuleInitializationInternalError(int code, const char* scope, const char* name);
void PyShlErr_TypeInitializationInternalError(int code, const char* name);
void PyShlErr_TypeInitializationInternalError(int code, const char* scope, const char* name);
void PyShlErr_CapsuleImportError(const char* capsule);
void PyShlErr_DependencyImportError(PyObject* module);
void PyShlErr_UnableToImportModule(PyObject* module);
void PyShlErr_UnableToImportFunction(PyObject* function, PyObject* module);
void PyShlErr_UnableToImportType(PyObject* type, PyObject* module);
void PyShlErr_UnableToImportNestedType(const char* container, PyObject* nested);
void PyShlErr_EnumTypeInitialization(const char* message, const char* enum_name);
