// bindings/classes/class_calls.cpp: the parts of the calling conventions that
// do not depend on the member: refusals of the overload chain and of property
// deletion.
#include "bindings/classes/class_calls.h"

namespace class_calls {

PyObject* take_refusal() {
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* value = PyErr_GetRaisedException();
#else
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type) PyErr_NormalizeException(&type, &value, &traceback);
    if (value && traceback) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
#endif
    if (value) return value;
    // A refusal without an exception still needs a text.
    PyErr_SetString(PyExc_SystemError, "the argument parser refused without an exception");
    return take_refusal();
}

PyObject* refuse_all(PyRef* refusals, size_t count) {
    PyRef texts = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(count)));
    if (!texts) return nullptr;
    for (size_t i = 0; i < count; ++i) {
        PyObject* text = PyObject_Str(refusals[i].get());
        if (!text) return nullptr;
        PyList_SET_ITEM(texts.get(), static_cast<Py_ssize_t>(i), text);
        refusals[i].reset();
    }
    PyErr_SetObject(PyExc_TypeError, texts.get());
    return nullptr;
}

int refuse_deletion(PyObject* self, const char* property) {
    PyErr_Format(PyExc_AttributeError, "'%.100s' object does not support deletion of '%s' property",
                 Py_TYPE(self)->tp_name, property);
    return -1;
}

}  // namespace class_calls
