// bindings/classes/reverse_calls.cpp: the four reverse calls. The method is
// looked up by its interned name on every call, so a subclass's override runs
// and a subclass without one reaches the base method's NotImplementedError.
#include "bindings/classes/reverse_calls.h"

#include "bindings.gen.h"
#include "interop/convert/numeric.h"
#include "interop/convert/text.h"
#include "interop/owned_handle.h"
#include "module/identifiers.h"

namespace {

// Guards the pointers managed code passes; false with SystemError.
bool arguments_given(PyObject* impl, const void* out) {
    if (impl && out) return true;
    PyErr_SetString(PyExc_SystemError, "a reverse call was given a NULL pointer");
    return false;
}

// A method without arguments whose result goes through the argument converter
// of its managed result kind: the result is written to the keep slot first,
// then converted into *out.
template <class Out, int (*Convert)(PyObject*, Out*)>
int call_and_convert(PyObject* impl, PyObject* name, Out* out, PyObject** keep) {
    if (!arguments_given(impl, out) || !keep) return 0;
    PyObject* result = PyObject_CallMethodObjArgs(impl, name, nullptr);
    if (!result) return 0;
    *keep = result;
    return Convert(result, out) == 1 ? 1 : 0;
}

}  // namespace

QRN_EXPORT int rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_current_user_name(PyObject* impl, PyStringArg* out,
                                                                                PyObject** keep) {
    return call_and_convert<PyStringArg, fn_conv_py_string_to_clr_string>(impl, PyWrpIdUcsO_AB9379AD, out, keep);
}

QRN_EXPORT int rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_current_user_id(PyObject* impl, int64_t* out,
                                                                              PyObject** keep) {
    return call_and_convert<int64_t, fn_conv_py_long_to_clr_int64>(impl, PyWrpIdUcsO_F15C890A, out, keep);
}

QRN_EXPORT int rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_permission(PyObject* impl, int32_t* out,
                                                                         PyObject** keep) {
    return call_and_convert<int32_t, wrpPy_conv_py_to_clr_123B2CE6_CoWorkUserPermission>(impl, PyWrpIdUcsO_87C5D79A,
                                                                                           out, keep);
}

QRN_EXPORT int rwpPy_mtfn_0F7060BE_IWarningCallback_000_warning(PyObject* impl, void* info, PyObject** out) {
    // The info handle is handed over: it goes into the info object, or back.
    OwnedHandle owned = OwnedHandle::steal(info);
    if (!arguments_given(impl, out)) return 0;
    PyObject* info_object = wrpPy_conv_clr_to_py_7170DBA3_TesselWarningInfo(owned.release());
    if (!info_object) return 0;
    out[0] = info_object;
    PyObject* result = PyObject_CallMethodObjArgs(impl, PyWrpIdUcsO_FF7287D9, info_object, nullptr);
    if (!result) return 0;
    out[1] = result;
    return 1;
}
