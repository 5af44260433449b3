// The one place where a C++ exception becomes a Python error. Every function
// that the interpreter or managed code calls, and whose body runs code that
// can throw (std::string and container growth, std::call_once, the runtime
// host's start), keeps that body inside PyShCxx_Guard, so no C++ exception
// crosses into either of them:
//
//   QRN_EXPORT PyObject* some_entry(PyObject* arg) {
//       return PyShCxx_Guard<PyObject*>(nullptr, [&] { return build(arg); });
//   }
#pragma once
#include <Python.h>

#include <exception>
#include <new>

// Sets the Python error for the C++ exception being handled: MemoryError for
// std::bad_alloc, RuntimeError with what() for any other std::exception,
// SystemError for anything else. Call only from inside a catch block.
inline void PyShCxx_SetErrorFromCurrent() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
}

// body(), or `failure` with the matching Python error set when body() throws.
template <typename R, typename Body>
R PyShCxx_Guard(R failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        PyShCxx_SetErrorFromCurrent();
        return failure;
    }
}
