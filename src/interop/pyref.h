// Owning and borrowing handles for Python references.
#pragma once
#include <Python.h>
#include <utility>

// Owns one strong reference; releases it when destroyed.
class PyRef {
public:
    PyRef() noexcept = default;
    // Takes over a new reference (may be NULL).
    static PyRef steal(PyObject* o) noexcept { PyRef r; r.obj_ = o; return r; }
    // Takes a new reference to a borrowed object (may be NULL).
    static PyRef borrow(PyObject* o) noexcept { Py_XINCREF(o); return steal(o); }

    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    PyRef(PyRef&& other) noexcept : obj_(other.release()) {}
    PyRef& operator=(PyRef&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~PyRef() { Py_XDECREF(obj_); }

    PyObject* get() const noexcept { return obj_; }
    explicit operator bool() const noexcept { return obj_ != nullptr; }
    // Gives the reference up to the caller.
    PyObject* release() noexcept { PyObject* o = obj_; obj_ = nullptr; return o; }
    void reset(PyObject* o = nullptr) noexcept { PyObject* old = obj_; obj_ = o; Py_XDECREF(old); }
    // For out-parameters that receive a new reference.
    PyObject** out() noexcept { reset(); return &obj_; }

private:
    PyObject* obj_ = nullptr;
};

// The exception that is pending, taken out of the interpreter and normalised,
// put back (or dropped) explicitly.
struct PendingError {
    PyRef type, value, traceback;

    static PendingError fetch() noexcept {
        PendingError e;
        PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
        PyErr_Fetch(&t, &v, &tb);
        if (t) PyErr_NormalizeException(&t, &v, &tb);
        if (v && tb) PyException_SetTraceback(v, tb);
        e.type.reset(t);
        e.value.reset(v);
        e.traceback.reset(tb);
        return e;
    }
    explicit operator bool() const noexcept { return static_cast<bool>(type); }
    // Makes the error pending again; this object is left empty.
    void restore() noexcept { PyErr_Restore(type.release(), value.release(), traceback.release()); }
};
