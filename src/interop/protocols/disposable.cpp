// interop/protocols/disposable.cpp: _IDisposableWrapper, a managed IDisposable
// as a Python context manager. The __enter__/__exit__ pair also serves the
// stream wrapper and the class bindings.
#include "host/services.h"
#include "interop/protocols/host_state.h"
#include "interop/protocols/protocol_type.h"
#include "interop/protocols/protocols.h"

namespace {

struct DisposableProtocol {
    using Proxy = PyHost_ph_Disposable;
    static constexpr ProtocolKind kKind = ProtocolKind::Interface;
    static constexpr const char* kRefusal = "IDisposable value";
    static PyTypeObject* type() { return &wrpPye_tyds_IDisposableWrapper; }
    static bool invalidate() { return wrpPye_uafn_idisposable_invalidate(); }
    static int32_t python_shape(PyObject* obj) { return shape_none(obj); }
};

}  // namespace

QRN_DEFINE_PROTOCOL_TYPE(idisposable, DisposableProtocol)

QRN_DEFINE_PROTOCOL_CONVERTERS(idisposable, DisposableProtocol)

QRN_EXPORT PyObject* wrpPye_bltp_idisposable_enter(PyObject* self, PyObject*) {
    Py_INCREF(self);
    return self;
}

// Disposes on every exit; the exception of the with-body (if any) is not
// looked at and propagates, since None is a false answer.
QRN_EXPORT PyObject* wrpPye_bltp_idisposable_exit(PyObject* self, PyObject*) {
    {
        ManagedCallScope scope;
        if (!scope.stack_allows_managed_call()) return nullptr;
        ObjectHost::get_instance()->dispose(reinterpret_cast<PySealTpObject*>(self)->handle);
    }
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

namespace {

PyMethodDef methods[] = {
    {"__enter__", wrpPye_bltp_idisposable_enter, METH_NOARGS, nullptr},
    {"__exit__", wrpPye_bltp_idisposable_exit, METH_VARARGS, nullptr},
    QRN_CAST_FAMILY_METHODS(idisposable),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject wrpPye_tyds_IDisposableWrapper =
    protocol_type({"_IDisposableWrapper", wrpPye_tpsb_idisposable_tp_new, methods});
