// bindings/classes/color_reference.cpp: the drawing module's Color
// (quorin.pinterra.Color, a boxed managed System.Drawing.Color) as an argument
// and a result of the class bindings. The module has no Python type of its
// own for it: the type is imported by name at every conversion, and a small
// proxy asks the managed side whether another handle-carrying object may
// stand for a colour.
#include "bindings.gen.h"
#include "bindings/classes/generic_types.h"
#include "interop/errors.h"
#include "interop/handles.h"
#include "interop/owned_handle.h"
#include "interop/pyref.h"
#include "interop/wrapper_base.h"
#include "module/identifiers.h"
#include "module/imports.h"

namespace {

constexpr int32_t kTagValueHandle = 1;

// The proxy and gate are generated from the catalogue's Color row
// (bindings.gen.h: Ref_18668428_Color).
using ColorGate = Ref_18668428_Color::Gate;

// quorin.pinterra.Color, a new reference; NULL with the import's error.
PyObject* import_color_type() { return PyShImport_ImportType(PyWrpIdUcsO_09723943, PyWrpIdUcsO_18668428); }

}  // namespace

QRN_EXPORT int wrpPy_iconvqref_py_to_clr_18668428_Color(PyObject* color_type, PyObject* obj, VariantArg* out) {
    if (Py_TYPE(obj) == reinterpret_cast<PyTypeObject*>(color_type)) {
        *out = VariantArg{kTagValueHandle, 0, reinterpret_cast<PySealTpObject*>(obj)->handle};
        return 1;
    }
    VariantArg value{0, 0, nullptr};
    if (fn_conv_py_obj_to_clr_gen_not_null_handle(obj, &value)) {
        if (ColorGate::invalidate()) return 0;
        const int32_t assignable = PyHost_cs_18668428_Color::get_instance()->btp_IsAssignable(&value);
        // An error the managed check left pending stands.
        if (PyErr_Occurred()) return 0;
        if (assignable) {
            *out = value;
            return 1;
        }
    }
    return PyShlErr_CantBuild("Color value", obj);
}

QRN_EXPORT int wrpPy_convqref_py_to_clr_18668428_Color(PyObject* obj, VariantArg* out) {
    PyRef color_type = PyRef::steal(import_color_type());
    if (!color_type) return 0;
    return wrpPy_iconvqref_py_to_clr_18668428_Color(color_type.get(), obj, out);
}

QRN_EXPORT PyObject* wrpPy_convqref_clr_to_py_18668428_Color(void* handle) {
    OwnedHandle owned = OwnedHandle::steal(handle);
    PyRef color_type = PyRef::steal(import_color_type());
    if (!color_type) return nullptr;
    return fn_conv_clr_sealtp_to_py_sealtp(owned.release(), reinterpret_cast<PyTypeObject*>(color_type.get()));
}
