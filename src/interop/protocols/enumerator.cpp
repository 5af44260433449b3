// interop/protocols/enumerator.cpp: _IterWrapper (a managed IEnumerator as a
// Python iterator) and _IterableWrapper (a managed IEnumerable as a Python
// iterable). The enumerable's tp_iter is also the iteration slot of every
// collection type.
#include "interop/owned_handle.h"
#include "interop/protocols/host_state.h"
#include "interop/protocols/protocol_type.h"
#include "interop/protocols/protocols.h"

namespace {

struct IterProtocol {
    using Proxy = PyHost_ph_Iter;
    static constexpr ProtocolKind kKind = ProtocolKind::Interface;
    static constexpr const char* kRefusal = "IEnumerator value";
    static PyTypeObject* type() { return &wrpPye_tyds_IterWrapper; }
    static bool invalidate() { return wrpPye_uafn_iter_invalidate(); }
    static int32_t python_shape(PyObject* obj) { return shape_iterator(obj); }
};

struct IterableProtocol {
    using Proxy = PyHost_ph_Iterable;
    static constexpr ProtocolKind kKind = ProtocolKind::Interface;
    static constexpr const char* kRefusal = "IEnumerable value";
    static PyTypeObject* type() { return &wrpPye_tyds_IterableWrapper; }
    static bool invalidate() { return wrpPye_uafn_iterable_invalidate(); }
    static int32_t python_shape(PyObject* obj) { return shape_iterable(obj); }
};

void* handle_of(PyObject* self) { return reinterpret_cast<PySealTpObject*>(self)->handle; }

}  // namespace

QRN_DEFINE_PROTOCOL_TYPE(iter, IterProtocol)
QRN_DEFINE_PROTOCOL_TYPE(iterable, IterableProtocol)

QRN_DEFINE_PROTOCOL_CONVERTERS(iter, IterProtocol)
QRN_DEFINE_PROTOCOL_CONVERTERS(iterable, IterableProtocol)

QRN_EXPORT PyObject* wrpPye_bltp_iter_iter(PyObject* self) {
    Py_INCREF(self);
    return self;
}

// The state of the enumeration lives in the managed enumerator: after the end,
// every further step asks it again.
QRN_EXPORT PyObject* wrpPye_bltp_iter_iternext(PyObject* self) {
    PyObject* item = nullptr;
    const int32_t status = PyHost_ph_Iter::get_instance()->move_next(handle_of(self), &item);
    return enumerator_step_answer(status, item);
}

PyObject* enumerator_step_answer(int32_t status, PyObject* item) {
    if (PyErr_Occurred()) {
        Py_XDECREF(item);
        return nullptr;
    }
    if (status == 0) {
        if (!item) PyErr_SetString(PyExc_RuntimeError, "the managed enumerator answered no element");
        return item;
    }
    Py_XDECREF(item);
    if (status == 1) {
        PyErr_SetNone(PyExc_StopIteration);
    } else {
        PyErr_Format(PyExc_RuntimeError, "the managed enumerator answered the unknown status %d", status);
    }
    return nullptr;
}

// A collection backed by a Python object answers that object's iterator (tag
// 2, borrowed); otherwise a managed enumerator handle becomes an _IterWrapper
// (its gate runs; the handle is given back if that fails).
QRN_EXPORT PyObject* wrpPye_bltp_iterable_iter(PyObject* self) {
    OwnedValue out;
    const int32_t status = PyHost_ph_Iterable::get_instance()->get_enumerator(handle_of(self), out.out());
    if (status < 0 || PyErr_Occurred()) {
        if (!PyErr_Occurred())
            PyErr_Format(PyExc_RuntimeError, "the managed enumerable answered the status %d", status);
        return nullptr;
    }
    const VariantArg value = out.release();
    if (value.tag == kProtocolTagPython) {
        PyObject* iterator = static_cast<PyObject*>(value.payload);
        if (!iterator) Py_RETURN_NONE;
        Py_INCREF(iterator);
        return iterator;
    }
    return protocol_wrap<IterProtocol>(value.payload);
}

namespace {

PyMethodDef iter_methods[] = {
    QRN_CAST_FAMILY_METHODS(iter),
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef iterable_methods[] = {
    QRN_CAST_FAMILY_METHODS(iterable),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject wrpPye_tyds_IterWrapper = protocol_type({"_IterWrapper", wrpPye_tpsb_iter_tp_new, iter_methods, nullptr,
                                                      nullptr, nullptr, wrpPye_bltp_iter_iter, wrpPye_bltp_iter_iternext});
PyTypeObject wrpPye_tyds_IterableWrapper = protocol_type(
    {"_IterableWrapper", wrpPye_tpsb_iterable_tp_new, iterable_methods, nullptr,
     nullptr, nullptr, wrpPye_bltp_iterable_iter});
