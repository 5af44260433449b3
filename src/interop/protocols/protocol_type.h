// interop/protocols/protocol_type.h: what every protocol wrapper type of
// _shimlab._interop shares: the static type shape, the creation slot with its
// gate, the cast family and the argument/result converters. A protocol writes
// one traits struct and instantiates these:
//
//   struct IColProtocol {
//       using Proxy = PyHost_ph_ICol;
//       static constexpr ProtocolKind kKind = ProtocolKind::Interface;  // or Class
//       static PyTypeObject* type() { return &wrpPye_tyds_IColWrapper; }
//       static bool invalidate() { return wrpPye_uafn_icol_invalidate(); }
//       // "can't build <kRefusal> from '<type name>'"
//       static constexpr const char* kRefusal = "List value";
//       // The Python shapes the argument converter accepts: tag 2 or 3, 0 for none.
//       static int32_t python_shape(PyObject* obj) { return shape_sized_iterable(obj); }
//   };
//
//   // in the .cpp (exported names, method rows, type object):
//   QRN_DEFINE_PROTOCOL_TYPE(icol, IColProtocol)   // tp_new and the cast family
//   QRN_DEFINE_PROTOCOL_CONVERTERS(icollection, IColProtocol)   // the two converters
//   static PyMethodDef methods[] = {{"count", ...}, QRN_CAST_FAMILY_METHODS(icol), {nullptr}};
//   PyTypeObject wrpPye_tyds_IColWrapper = protocol_type({"_IColWrapper",
//       wrpPye_tpsb_icol_tp_new, methods, getset, &as_sequence, nullptr, wrpPye_bltp_iterable_iter});
//
// QRN_DEFINE_PROTOCOL_TYPE(word, Traits) defines the exported functions
// wrpPye_tpsb_<word>_tp_new, wrpPye_bltp_<word>_{type_of,cast_to,cast_from,
// reinterpret_obj,cast_as} and wrpPygn_bltp_<word>_is_assignable;
// QRN_DEFINE_PROTOCOL_CONVERTERS(conv, Traits) wrpPye_conv_py_to_clr_<conv>
// and wrpPye_conv_clr_to_py_<conv>. The stream
// type, whose __enter__/__exit__ sit between get_type and _type_of, writes
// QRN_CAST_FAMILY_HEAD, its two rows, then QRN_CAST_FAMILY_TAIL(stream).
//
// Instances: PySealTpObject (handle, kind). Only tp_new makes them, and
// tp_new runs the gate, so slots and methods of an existing object call the
// proxy without a gate of their own.
#pragma once
#include <Python.h>

#include <cstdint>
#include <type_traits>
#include <utility>

#include "interop/convert/args.h"
#include "interop/errors.h"
#include "interop/handles.h"
#include "interop/interop.h"
#include "interop/owned_handle.h"
#include "interop/protocols/protocol_proxy.h"
#include "interop/reflection.h"
#include "interop/wrapper_base.h"
#include "module/capsule.h"

enum class ProtocolKind { Interface, Class };

constexpr int32_t kProtocolTagHandle = 0;    // a managed handle (NULL for None)
constexpr int32_t kProtocolTagPython = 2;    // the Python object, borrowed for the call
constexpr int32_t kProtocolTagSequence = 3;  // a Python sequence that is not a list

// ------------------------------------------------------------ type shape

// The parts of a protocol type that differ per protocol.
struct ProtocolTypeSpec {
    const char* short_name;  // attribute of _interop, e.g. "_IColWrapper"
    newfunc tp_new;
    PyMethodDef* methods;
    PyGetSetDef* getset = nullptr;
    PySequenceMethods* as_sequence = nullptr;
    PyMappingMethods* as_mapping = nullptr;
    getiterfunc iter = nullptr;
    iternextfunc iternext = nullptr;
    Py_ssize_t basicsize = sizeof(PySealTpObject);
    PyBufferProcs* as_buffer = nullptr;
    const char* full_name = nullptr;  // default: "quorin.ormelplexo._shimlab._interop." + short_name
};

// The flags of every protocol type: the version tag alone where the
// interpreter still has it, none later. Never subclassable, never tracked.
#if PY_VERSION_HEX < 0x030A0000
constexpr unsigned long kProtocolTypeFlags = Py_TPFLAGS_HAVE_VERSION_TAG;
#else
constexpr unsigned long kProtocolTypeFlags = 0;
#endif

// The static type object of a protocol. The name must be a string literal
// (the type keeps the pointer); full_name defaults to the _interop name.
PyTypeObject protocol_type(const ProtocolTypeSpec& spec);

// ------------------------------------------------------------ Python shapes

// The shape tests of the argument converters: tag 2 or 3, 0 for "not this shape".
inline int32_t shape_none(PyObject*) { return 0; }
inline int32_t shape_iterator(PyObject* obj) { return PyIter_Check(obj) ? kProtocolTagPython : 0; }
inline int32_t shape_iterable(PyObject* obj) { return PyShlObject_HasIter(obj) ? kProtocolTagPython : 0; }
inline int32_t shape_sized_iterable(PyObject* obj) {
    return PyShlObject_HasLength(obj) && PyShlObject_HasIter(obj) ? kProtocolTagPython : 0;
}
// A list or list subclass: 2; another sequence whose type has a length slot: 3.
inline int32_t shape_list_or_sequence(PyObject* obj) {
    if (PyList_Check(obj)) return kProtocolTagPython;
    PySequenceMethods* seq = Py_TYPE(obj)->tp_as_sequence;
    if (PySequence_Check(obj) && seq && seq->sq_length) return kProtocolTagSequence;
    return 0;
}

// ------------------------------------------------------------ creation

// tp_new of every protocol type: the gate, then an instance with no handle.
template <class P>
PyObject* protocol_tp_new(PyTypeObject* type, PyObject*, PyObject*) {
    if (P::invalidate()) return nullptr;
    PyObject* obj = type->tp_alloc(type, 0);
    if (!obj) return nullptr;
    reinterpret_cast<PySealTpObject*>(obj)->handle = nullptr;
    return obj;
}

// A wrapper of P for a handle the caller owns (NULL: None). The handle goes
// into the new object, or back to the managed side when it cannot be made.
template <class P>
PyObject* protocol_wrap(void* handle) {
    return fn_conv_clr_sealtp_to_py_sealtp(handle, P::type());
}

// ------------------------------------------------------------ converters

// "O&" converter, Python to managed. Writes *out only on success.
template <class P>
int protocol_argument(PyObject* obj, VariantArg* out) {
    VariantArg value{kProtocolTagHandle, 0, nullptr};
    if (obj == Py_None) {
        *out = value;
        return 1;
    }
    PyTypeObject* own = P::type();
    const bool is_own = P::kKind == ProtocolKind::Interface ? Py_TYPE(obj) == own : PyObject_TypeCheck(obj, own);
    if (is_own) {
        value.payload = reinterpret_cast<PySealTpObject*>(obj)->handle;
        *out = value;
        return 1;
    }
    bool carries_handle;
    if constexpr (P::kKind == ProtocolKind::Interface) {
        carries_handle = fn_conv_py_obj_to_clr_gen_not_null_handle(obj, &value) != 0;
    } else {
        carries_handle = fn_conv_py_obj_to_clr_refobj_not_null_handle(obj, &value.payload) != 0;
    }
    if (carries_handle) {
        if (P::invalidate()) return 0;
        int32_t assignable;
        if constexpr (P::kKind == ProtocolKind::Interface) {
            assignable = P::Proxy::get_instance()->cast.btp_IsAssignable(&value);
        } else {
            assignable = P::Proxy::get_instance()->cast.btp_IsAssignable(value.payload);
        }
        if (PyErr_Occurred()) return 0;
        if (!assignable) return PyShlErr_CantBuild(P::kRefusal, obj);
        if constexpr (P::kKind == ProtocolKind::Class) value.tag = kProtocolTagHandle;
        *out = value;
        return 1;
    }
    if (const int32_t tag = P::python_shape(obj)) {
        *out = VariantArg{tag, 0, obj};
        return 1;
    }
    // A shape test that imports its types (the stream's) may fail: that error stands.
    if (PyErr_Occurred()) return 0;
    return PyShlErr_CantBuild(P::kRefusal, obj);
}

// Managed to Python: tag 6 handed over, tag 2 lent back (a reference added),
// any other tag a handle the new wrapper takes over (NULL: None).
template <class P>
PyObject* protocol_result(const VariantArg* value) {
    return fn_conv_clr_icnpt_to_py_icnpt(value, P::type());
}

// ------------------------------------------------------------ cast family

// How a cast wraps the handle it got: P::wrap when the traits have one (the
// Python-implementable types make bound instances), else a wrapper of P.
template <class P, class = void>
struct CastWrap {
    static PyObject* wrap(void* handle) { return protocol_wrap<P>(handle); }
};
template <class P>
struct CastWrap<P, std::void_t<decltype(&P::wrap)>> {
    static PyObject* wrap(void* handle) { return P::wrap(handle); }
};

template <class P>
struct ProtocolCasts {
    static constexpr bool kInterface = P::kKind == ProtocolKind::Interface;

    static PyObject* cast_result(int32_t status, PyObject* value) {
        if (!PyShCastOpResult_New) {
            PyErr_SetString(PyExc_SystemError, "the cast-result constructor is not available");
            return nullptr;
        }
        return PyShCastOpResult_New(status, value);
    }
    static PyObject* failed_cast() { return cast_result(0, nullptr); }

    // After a cast entry: status 0 is "no cast"; a pending error fails; any
    // other status carries `out` (NULL: None) as the value. A wrap that fails
    // without an error gives the status without a value.
    static PyObject* finish_cast(int32_t status, OwnedHandle out) {
        if (PyErr_Occurred()) return nullptr;
        if (status == 0) return failed_cast();
        PyObject* wrapped = CastWrap<P>::wrap(out.release());
        if (!wrapped) return PyErr_Occurred() ? nullptr : cast_result(status, nullptr);
        PyObject* result = cast_result(status, wrapped);
        Py_DECREF(wrapped);
        return result;
    }

    // _type_of(): the protocol's System.Type.
    static PyObject* type_of(PyObject*, PyObject*) {
        if (P::invalidate()) return nullptr;
        OwnedHandle type_handle;
        P::Proxy::get_instance()->cast.btp_TypeOf(type_handle.out());
        return handed_out(std::move(type_handle), wrpPye_tran_clr_to_py_FFFFFFF_Type);
    }

    // _cast_to(obj): None asks managed code with a NULL handle.
    static PyObject* cast_to(PyObject*, PyObject* obj) {
        if (P::invalidate()) return nullptr;
        VariantArg value{kProtocolTagHandle, 0, nullptr};
        if (!fn_conv_py_obj_to_clr_gen_handle(obj, &value)) return failed_cast();
        OwnedHandle out;
        const int32_t status = P::Proxy::get_instance()->cast.btp_CastTo(&value, out.out());
        return finish_cast(status, std::move(out));
    }

    // _cast_from(obj): never a cast; no managed call.
    static PyObject* cast_from(PyObject*, PyObject*) { return failed_cast(); }

    // _is_assignable(obj): False for an object without a managed handle.
    static PyObject* is_assignable(PyObject*, PyObject* obj) {
        if (P::invalidate()) return nullptr;
        int32_t answer;
        if constexpr (kInterface) {
            VariantArg value{kProtocolTagHandle, 0, nullptr};
            if (!fn_conv_py_obj_to_clr_gen_not_null_handle(obj, &value)) Py_RETURN_FALSE;
            answer = P::Proxy::get_instance()->cast.btp_IsAssignable(&value);
        } else {
            void* handle = nullptr;
            if (!fn_conv_py_obj_to_clr_refobj_not_null_handle(obj, &handle)) Py_RETURN_FALSE;
            answer = P::Proxy::get_instance()->cast.btp_IsAssignable(handle);
        }
        if (PyErr_Occurred()) return nullptr;
        return PyBool_FromLong(answer != 0);
    }

    // _reinterpret_obj(obj): refused by the interface protocols (no gate, no
    // managed call); the class protocols take a quorin.mirelle Object or None.
    static PyObject* reinterpret_obj(PyObject*, PyObject* obj) {
        if constexpr (kInterface) {
            PyErr_Format(PyExc_TypeError, "cannot convert from  '%.100s' to '%.100s'", Py_TYPE(obj)->tp_name,
                         P::type()->tp_name);
            return nullptr;
        } else {
            if (P::invalidate()) return nullptr;
            void* handle = nullptr;
            if (!wrpPye_tran_py_to_clr_FFFFFFF_Object(obj, &handle)) {
                PyErr_Clear();
                PyErr_Format(PyExc_TypeError, "_reinterpret_obj() expects a .Net Object argument, got a %.100s object",
                             Py_TYPE(obj)->tp_name);
                return nullptr;
            }
            OwnedHandle out;
            P::Proxy::get_instance()->cast.btp_ReInterpretObj(handle, out.out());
            return handed_out(std::move(out), CastWrap<P>::wrap);
        }
    }

    // _cast_as(obj): an object without a handle (None too) is no cast.
    static PyObject* cast_as(PyObject*, PyObject* obj) {
        if (P::invalidate()) return nullptr;
        OwnedHandle out;
        int32_t status;
        if constexpr (kInterface) {
            VariantArg value{kProtocolTagHandle, 0, nullptr};
            if (!fn_conv_py_obj_to_clr_gen_not_null_handle(obj, &value)) return failed_cast();
            status = P::Proxy::get_instance()->cast.btp_CastAs(&value, out.out());
        } else {
            void* handle = nullptr;
            if (!fn_conv_py_obj_to_clr_refobj_not_null_handle(obj, &handle)) return failed_cast();
            status = P::Proxy::get_instance()->cast.btp_CastAs(handle, out.out());
        }
        return finish_cast(status, std::move(out));
    }
};

#define QRN_DEFINE_PROTOCOL_TYPE(word, Traits)                                                                   \
    QRN_EXPORT PyObject* wrpPye_tpsb_##word##_tp_new(PyTypeObject* t, PyObject* a, PyObject* k) {              \
        return protocol_tp_new<Traits>(t, a, k);                                                               \
    }                                                                                                          \
    QRN_EXPORT PyObject* wrpPye_bltp_##word##_type_of(PyObject* s, PyObject* a) {                              \
        return ProtocolCasts<Traits>::type_of(s, a);                                                           \
    }                                                                                                          \
    QRN_EXPORT PyObject* wrpPye_bltp_##word##_cast_to(PyObject* s, PyObject* o) {                              \
        return ProtocolCasts<Traits>::cast_to(s, o);                                                           \
    }                                                                                                          \
    QRN_EXPORT PyObject* wrpPye_bltp_##word##_cast_from(PyObject* s, PyObject* o) {                            \
        return ProtocolCasts<Traits>::cast_from(s, o);                                                         \
    }                                                                                                          \
    QRN_EXPORT PyObject* wrpPygn_bltp_##word##_is_assignable(PyObject* s, PyObject* o) {                       \
        return ProtocolCasts<Traits>::is_assignable(s, o);                                                     \
    }                                                                                                          \
    QRN_EXPORT PyObject* wrpPye_bltp_##word##_reinterpret_obj(PyObject* s, PyObject* o) {                      \
        return ProtocolCasts<Traits>::reinterpret_obj(s, o);                                                   \
    }                                                                                                          \
    QRN_EXPORT PyObject* wrpPye_bltp_##word##_cast_as(PyObject* s, PyObject* o) {                              \
        return ProtocolCasts<Traits>::cast_as(s, o);                                                           \
    }

// The protocol's two converters: wrpPye_conv_py_to_clr_<conv> (an "O&"
// argument converter) and wrpPye_conv_clr_to_py_<conv> (a result).
#define QRN_DEFINE_PROTOCOL_CONVERTERS(conv, Traits)                                                              \
    QRN_EXPORT int wrpPye_conv_py_to_clr_##conv(PyObject* obj, VariantArg* out) {                              \
        return protocol_argument<Traits>(obj, out);                                                            \
    }                                                                                                          \
    QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_##conv(const VariantArg* value) {                               \
        return protocol_result<Traits>(value);                                                                 \
    }

// The method rows of the cast family, in table order.
#define QRN_CAST_FAMILY_HEAD {"get_type", wrapClrObject_get_type, METH_NOARGS, nullptr}
#define QRN_CAST_FAMILY_TAIL(word)                                                                              \
    {"_type_of", wrpPye_bltp_##word##_type_of, METH_NOARGS | METH_STATIC, nullptr},                            \
        {"_cast_to", wrpPye_bltp_##word##_cast_to, METH_O | METH_STATIC, nullptr},                             \
        {"_cast_from", wrpPye_bltp_##word##_cast_from, METH_O, nullptr},                                       \
        {"_is_assignable", wrpPygn_bltp_##word##_is_assignable, METH_O | METH_STATIC, nullptr},                \
        {"_reinterpret_obj", wrpPye_bltp_##word##_reinterpret_obj, METH_O | METH_STATIC, nullptr},             \
        {"_cast_as", wrpPye_bltp_##word##_cast_as, METH_O | METH_STATIC, nullptr},                             \
        {"_qrnsc2p_asserttp", wrapPySealTp_qrnsc2p_asserttp, METH_NOARGS | METH_CLASS, nullptr}
#define QRN_CAST_FAMILY_METHODS(word) QRN_CAST_FAMILY_HEAD, QRN_CAST_FAMILY_TAIL(word)
