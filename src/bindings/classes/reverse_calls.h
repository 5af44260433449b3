// bindings/classes/reverse_calls.h: the reverse calls, through which managed
// code calls the methods of a Python implementation of CoWorkUserProvider or
// IWarningCallback (the table m_all_regltp_pytocsfx, callback_tables.gen.cpp).
//
// The calls themselves are generated from the Python-implementable class rows
// of the catalogue (reverse_calls.gen.h declares them, reverse_calls.gen.cpp
// defines each as one line over a template here, chosen by the method's
// kinds); the templates are the behaviour.
//
// Managed code calls them inside a managed call that Python started, on that
// thread, with the very object it was given. Each answers 1 on success and 0
// with the Python exception left pending; the managed caller takes it with
// fn_catch_and_clear_py_error. Every object written to a keep slot or to the
// out pair is a new reference that the caller owns from then on, also after a
// failure; a string view stays valid only while its keep object lives. The
// method is looked up by its interned name on every call, so a subclass's
// override runs and a subclass without one reaches the base method's
// NotImplementedError.
#pragma once
#include "interop/callback_scope.h"
#include "interop/interop.h"
#include "interop/owned_handle.h"
#include "reverse_calls.gen.h"

namespace reverse_call {

// Guards the pointers managed code passes; false with SystemError.
bool arguments_given(PyObject* impl, const void* out);

}  // namespace reverse_call

// A method without arguments whose answer goes through the argument converter
// `Convert` of its managed result kind (the row's reverse_out): the answer is
// written to the keep slot first, then converted into *out.
template <class Out, int (*Convert)(PyObject*, Out*)>
struct ReverseValue {
    static int call(PyObject* impl, PyObject* name, Out* out, PyObject** keep) {
        if (!reverse_call::arguments_given(impl, out) || !keep) return 0;
        PythonCallScope callback;
        if (!callback.allowed()) return 0;
        PyObject* result = PyObject_CallMethodObjArgs(impl, name, nullptr);
        if (!result) return 0;
        *keep = result;
        return Convert(result, out) == 1 ? 1 : 0;
    }
};

// A method taking one instance of a wrapped class, made from the handle that
// managed code hands over by the class's result converter `Wrap`; its answer
// is handed over unconverted. out[0]: the instance (None for a null handle);
// out[1]: what the method returned.
template <PyObject* (*Wrap)(void*)>
struct ReverseWithHandle {
    static int call(PyObject* impl, PyObject* name, void* handle, PyObject** out) {
        // The handle is handed over: it goes into the instance, or back.
        OwnedHandle owned = OwnedHandle::steal(handle);
        if (!reverse_call::arguments_given(impl, out)) return 0;
        PythonCallScope callback;
        if (!callback.allowed()) return 0;
        PyObject* argument = Wrap(owned.release());
        if (!argument) return 0;
        out[0] = argument;
        PyObject* result = PyObject_CallMethodObjArgs(impl, name, argument, nullptr);
        if (!result) return 0;
        out[1] = result;
        return 1;
    }
};
