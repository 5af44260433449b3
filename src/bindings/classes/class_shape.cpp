// bindings/classes/class_shape.cpp: the parts of the class shape that do not
// depend on the type: the type object and the static-field step.
#include "bindings/classes/class_shape.h"

#include "interop/descriptors.h"
#include "interop/owned_handle.h"
#include "interop/pyref.h"

namespace {

constexpr int kTypeDictionaryStore = -1020;

}  // namespace

PyTypeObject class_type(const ClassTypeSpec& spec) {
    ProtocolTypeSpec shape{};
    shape.short_name = spec.full_name;
    shape.full_name = spec.full_name;
    shape.tp_new = spec.tp_new;
    shape.methods = spec.methods;
    shape.getset = spec.getset;
    PyTypeObject type = protocol_type(shape);
    // Class types show the managed object's text; protocol types keep the default.
    type.tp_repr = wrapClrObject_tp_str;
    if (spec.init) type.tp_init = spec.init;
    return type;
}

int class_static_fields(PyTypeObject* type, PyGetSetDef* fields) {
    for (PyGetSetDef* row = fields; row && row->name; ++row) {
        PyRef descr = PyRef::steal(PyShDescr_NewStaticField(type, row));
        int rc = -1;
        if (descr) {
            rc = PyDict_SetItemString(type->tp_dict, row->name, descr.get());
            // The type caches attribute lookups: it must learn of every store.
            PyType_Modified(type);
        }
        if (rc < 0) {
            PyShlErr_TypeInitializationInternalError(kTypeDictionaryStore, type->tp_name, row->name);
            return -1;
        }
    }
    return 0;
}

PyObject* class_extra_binding(OwnedHandle handle, PyTypeObject* type) {
    if (PyErr_Occurred()) return nullptr;
    return PyShWrp_SafeTarget(std::move(handle), type);
}
