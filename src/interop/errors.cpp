/*
 * Converts errors in both directions and raises the chained set-up errors. on_clr_exception turns
 * a managed exception's type and message into a Python RuntimeError. fn_catch_and_clear_py_error
 * takes the pending Python exception, clears it, and renders it as text for managed code, first
 * with the traceback module and, when that cannot or does not work, by hand. The PyShlErr_ raisers
 * format ImportError or TypeError messages and, through raise, hang any already pending exception
 * on the new one as its cause and context.
 */
#include "interop/errors.h"

#include <cstdarg>

#include "interop/convert/text.h"
#include "interop/managed_call.h"
#include "interop/pyref.h"
#include "module/identifiers.h"

// ---------------------------------------------------------------------------
// Managed exceptions into Python

QRN_EXPORT void on_clr_exception(PyObject* first, PyObject* second) {
    // Both references are consumed; a non-str part is shown as the unknown-text identifier,
    // because %U accepts only str.
    PyObject* type_part = first && PyUnicode_Check(first) ? first : PyWrpIdTraceBack_Unknown;
    PyObject* message_part = second && PyUnicode_Check(second) ? second : PyWrpIdTraceBack_Unknown;
    PyErr_Format(PyExc_RuntimeError, "Proxy error(%U): %U", type_part, message_part);
    Py_XDECREF(first);
    Py_XDECREF(second);
}

// ---------------------------------------------------------------------------
// Python exceptions out to managed code, as text

namespace {

// The standard library's listing of the exception; NULL with an error on failure.
PyObject* format_with_traceback(const PendingError& err) {
    PyRef module = PyRef::steal(PyImport_ImportModule("traceback"));
    if (!module) return nullptr;
    // With a traceback the call is format_exception(type, value, tb); without one,
    // format_exception_only(type, value). Both return a list of lines.
    PyObject* name = err.traceback ? PyWrpIdTraceBack_FormatException
                                   : PyWrpIdTraceBack_FormatExceptionOnly;
    PyRef format = PyRef::steal(PyObject_GetAttr(module.get(), name));
    if (!format) return nullptr;
    if (!PyCallable_Check(format.get())) {
        PyErr_Format(PyExc_TypeError, "Attribute must be a callable object, not '%.200s'",
                     Py_TYPE(format.get())->tp_name);
        return nullptr;
    }
    PyRef lines = PyRef::steal(
        err.traceback ? PyObject_CallFunctionObjArgs(format.get(), err.type.get(), err.value.get(),
                                                     err.traceback.get(), nullptr)
                      : PyObject_CallFunctionObjArgs(format.get(), err.type.get(), err.value.get(),
                                                     nullptr));
    if (!lines) return nullptr;
    // The lines already end in newlines, so they are joined with nothing between them.
    return PyUnicode_Join(PyWrpIdStr_Empty, lines.get());
}

// "<qualified name>: <message>" made without the traceback module.
PyObject* format_by_hand(const PendingError& err) {
    PyRef name = PyRef::steal(PyObject_GetAttr(err.type.get(), PyWrpIdType_QualName));
    // A missing or non-str __qualname__ falls back to str(type).
    if (!name || !PyUnicode_Check(name.get())) {
        PyErr_Clear();
        name = PyRef::steal(PyObject_Str(err.type.get()));
        if (!name) return nullptr;
    }
    // With no value the text is just "Name:".
    if (!err.value) return PyUnicode_FromFormat("%U:", name.get());
    PyRef message = PyRef::steal(PyObject_Str(err.value.get()));
    if (!message) return nullptr;
    return PyUnicode_FromFormat("%U: %U", name.get(), message.get());
}

// Whether an exception of `type` says the interpreter ran out of room (its
// recursion limit, memory) rather than that some code failed.
bool out_of_room(PyObject* type) {
    return PyErr_GivenExceptionMatches(type, PyExc_RecursionError) ||
           PyErr_GivenExceptionMatches(type, PyExc_MemoryError);
}

}  // namespace

QRN_EXPORT int fn_catch_and_clear_py_error(PyObject** keep, PyStringArg* out) {
    // Returns -1 when nothing is pending, leaving *keep and *out untouched.
    if (!PyErr_Occurred()) return -1;
    // Fetching clears the exception, and it is not restored: it ends up only as text.
    PendingError err = PendingError::fetch();

    PyRef text;
    PendingError set_aside;
    // Deep in a recursion there may be no room for the traceback module's
    // Python code: the text is then made by hand at once.
    if (err.value && ManagedCallScope::stack_allows_formatting()) {
        text.reset(format_with_traceback(err));
        // The listing's own error is held here so the interpreter is clear for the hand-made
        // attempt.
        if (!text) set_aside = PendingError::fetch();
    }
    if (!text) {
        text.reset(format_by_hand(err));
        // A listing that failed for want of room (the recursion limit, memory)
        // is what the hand-made text is for: only another failure is reported.
        if (text && set_aside && !out_of_room(set_aside.type.get())) set_aside.restore();
        // When the fallback failed too, its error stays and the first is dropped.
    }

    // Returns 0 only when text was converted; the view points into the string, whose reference
    // goes to the caller through *keep.
    int result = -1;
    PyStringArg view{-1, 0, nullptr};
    if (text && fn_conv_py_string_to_clr_string_value(text.get(), &view)) {
        *out = view;
        *keep = text.release();
        result = 0;
    }
    // Errors of the formatting never stay pending.
    if (PyErr_Occurred()) PyErr_WriteUnraisable(PyWrpIdTraceBack_FormatExceptionWarning);
    return result;
}

// ---------------------------------------------------------------------------
// Object API for managed code

QRN_EXPORT PyObject* fn_get_py_none(void) { return Py_None; }
// The X variants accept NULL and do nothing for it.
QRN_EXPORT void fn_xinc_ref(PyObject* o) { Py_XINCREF(o); }
QRN_EXPORT void fn_xdec_ref(PyObject* o) { Py_XDECREF(o); }
// A new reference, or NULL with an error pending.
QRN_EXPORT PyObject* fn_intern_from_string(const char* text) { return PyUnicode_InternFromString(text); }

// ---------------------------------------------------------------------------
// Set-up errors

namespace {

void chain_format_v(PyObject* exception_type, const char* format, va_list args) {
    // Fetching clears the old exception, so the new one can be formatted on an empty indicator.
    PendingError old = PendingError::fetch();
    PyObject* old_value = old.value.release();  // its traceback is already attached
    PyErr_FormatV(exception_type, format, args);
    if (!old_value) return;
    PendingError fresh = PendingError::fetch();
    // The two setters each steal a reference, hence the extra INCREF: both cause and context point
    // at the old value.
    if (fresh.value) {
        Py_INCREF(old_value);
        PyException_SetCause(fresh.value.get(), old_value);    // steals
        PyException_SetContext(fresh.value.get(), old_value);  // steals
    } else {
        // If formatting produced no exception value, the old one is simply dropped.
        Py_DECREF(old_value);
    }
    fresh.restore();
}

void raise_v(PyObject* exception_type, const char* format, va_list args) {
    // With nothing pending there is nothing to chain, so the message is raised plain.
    if (PyErr_Occurred())
        chain_format_v(exception_type, format, args);
    else
        PyErr_FormatV(exception_type, format, args);
}

void raise(PyObject* exception_type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    raise_v(exception_type, format, args);
    va_end(args);
}

}  // namespace

void PyShlErr_ChainFormat(PyObject* exception_type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    chain_format_v(exception_type, format, args);
    va_end(args);
}

void PyShlErr_ChainOrFormat(PyObject* exception_type, const char* text) {
    // Passed through "%s", so a '%' inside the text is printed literally instead of being read as
    // a format directive.
    raise(exception_type, "%s", text);
}

bool PyShlErr_PendingIsFatal() {
    PyObject* type = PyErr_Occurred();
    // KeyboardInterrupt matches BaseException but not Exception, so it counts as fatal; ValueError
    // does not.
    return type && (out_of_room(type) || !PyErr_GivenExceptionMatches(type, PyExc_Exception));
}

int PyShlErr_CantBuild(const char* target, PyObject* obj) {
    // The TypeError is raised here and the 0 is returned to signal the failure.
    PyErr_Format(PyExc_TypeError, "can't build %s from '%s'", target, Py_TYPE(obj)->tp_name);
    return 0;
}

void PyShlErr_ModulePyInitError(const char* module, int code) {
    // The code travels only inside the message; the exception is an ImportError chained onto any
    // pending error.
    raise(PyExc_ImportError, "One or more errors occurred while loading the module '%s' (%i)", module, code);
}

void PyShlErr_ModuleInitializationInternalError(int code) {
    raise(PyExc_ImportError, "Module initialization internal error (%i)", code);
}

void PyShlErr_ModuleInitializationInternalError(int code, const char* name) {
    raise(PyExc_ImportError, "Module initialization internal error (%i) <%s>", code, name);
}

void PyShlErr_ModuleInitializationInternalError(int code, const char* scope, const char* name) {
    raise(PyExc_ImportError, "Module initialization internal error (%i) <%s,%s>", code, scope, name);
}

void PyShlErr_TypeInitializationInternalError(int code, const char* name) {
    raise(PyExc_ImportError, "Type initialization internal error (%i) <%s>", code, name);
}

void PyShlErr_TypeInitializationInternalError(int code, const char* scope, const char* name) {
    raise(PyExc_ImportError, "Type initialization internal error (%i) <%s,%s>", code, scope, name);
}

void PyShlErr_CapsuleImportError(const char* capsule) {
    raise(PyExc_ImportError, "can't import capsule '%s'", capsule);
}

void PyShlErr_DependencyImportError(PyObject* module) {
    // %U requires module to be a str object.
    raise(PyExc_ImportError,
          "Unable to import module dependencies. Cannot import the %U module. "
          "The module not found or errors occurred while initializing it.",
          module);
}

void PyShlErr_UnableToImportModule(PyObject* module) {
    raise(PyExc_ImportError,
          "Unable to import the specified module %U. The module not found or errors occurred "
          "while initializing it.",
          module);
}

void PyShlErr_UnableToImportFunction(PyObject* function, PyObject* module) {
    raise(PyExc_ImportError,
          "Unable to import the specified function %U from the module %U. The function not found.",
          function, module);
}

void PyShlErr_UnableToImportType(PyObject* type, PyObject* module) {
    raise(PyExc_ImportError,
          "Unable to import the specified type %U from the module %U. The type not found or errors "
          "occurred while initializing it.",
          type, module);
}

void PyShlErr_UnableToImportNestedType(const char* container, PyObject* nested) {
    raise(PyExc_ImportError, "%s does not contain nested type %U", container, nested);
}

void PyShlErr_EnumTypeInitialization(const char* message, const char* enum_name) {
    // The TypeError set here becomes the cause and context of the ImportError raised next.
    PyErr_SetString(PyExc_TypeError, message);
    PyShlErr_ChainFormat(PyExc_ImportError, "enum type '%s' is not initialized", enum_name);
}
