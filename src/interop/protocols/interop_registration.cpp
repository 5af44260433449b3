// interop/protocols/interop_registration.cpp: readies the eleven types of
// _shimlab._interop and adds them to the submodule, in this order.
#include "interop/errors.h"
#include "interop/protocols/protocols.h"
#include "module/identifiers.h"
#include "module/imports.h"

namespace {

// The negative codes passed to PyShlErr_TypeInitializationInternalError name the step that failed:
// readying, the host marker, the handle marker, or adding to the module.
enum RegistrationCode {
    kAddType = -1014,
    kReadyType = -1015,
    kHostMarker = -1016,
    kHandleMarker = -1022,
};

struct InteropType {
    PyTypeObject* type;
    const char* short_name;
    bool markers;  // _quorin_clr_host and _qrnsc2p_handle in the type's dictionary
};

// Registration walks this array front to back, so this order is the order in which types are
// readied and added; _ShlBufferView is the only row without markers.
const InteropType kInteropTypes[] = {
    {&wrpPye_tyds_IDisposableWrapper, "_IDisposableWrapper", true},
    {&wrpPye_tyds_IterWrapper, "_IterWrapper", true},
    {&wrpPye_tyds_IterableWrapper, "_IterableWrapper", true},
    {&wrpPye_tyds_IColWrapper, "_IColWrapper", true},
    {&wrpPye_tyds_IListWrapper, "_IListWrapper", true},
    {&wrpPye_tyds_RoColBaseWrapper, "_RoColBaseWrapper", true},
    {&wrpPye_tyds_ColBaseWrapper, "_ColBaseWrapper", true},
    {&wrpPye_tyds_ArrayWrapper, "_ArrayWrapper", true},
    {&wrpPye_tyds_ArrListWrapper, "_ArrListWrapper", true},
    {&wrpPye_tyds_ShlBufferView, "_ShlBufferView", false},
    {&wrpPye_tyds_StreamWrapper, "_StreamWrapper", true},
};

// 0, or -1 with the ImportError of the failed step.
int register_type(PyObject* module, const InteropType& row) {
    PyTypeObject* type = row.type;
    if (PyType_Ready(type) < 0) {
        PyShlErr_TypeInitializationInternalError(kReadyType, type->tp_name);
        return -1;
    }
    // The markers go in only after PyType_Ready succeeds; the handle marker is set with
    // PyObject_GenericSetAttr and holds Ellipsis.
    if (row.markers) {
        if (!fn_set_obj_type_host_markattr(type)) {
            PyShlErr_TypeInitializationInternalError(kHostMarker, type->tp_name);
            return -1;
        }
        if (PyObject_GenericSetAttr(reinterpret_cast<PyObject*>(type), PyWrpIdMarkattr_Handle, Py_Ellipsis) != 0) {
            PyShlErr_TypeInitializationInternalError(kHandleMarker, type->tp_name);
            return -1;
        }
    }
    // PyModule_AddObject steals the reference only on success, so the reference added here is
    // dropped by hand when the add fails.
    Py_INCREF(type);
    if (PyModule_AddObject(module, row.short_name, reinterpret_cast<PyObject*>(type)) < 0) {
        Py_DECREF(type);
        PyShlErr_TypeInitializationInternalError(kAddType, "quorin.ormelplexo._shimlab._interop", type->tp_name);
        return -1;
    }
    return 0;
}

}  // namespace

QRN_EXPORT int wrpPyj_mlof_FFFFFFFF_interop_wrappers(PyObject* interop_module) {
    // Stops at the first type that fails: types before it stay added to the module, and later rows
    // are not attempted.
    for (const InteropType& row : kInteropTypes)
        if (register_type(interop_module, row) < 0) return -1;
    return 0;
}
