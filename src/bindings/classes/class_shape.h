// bindings/classes/class_shape.h: the shape every wrapped class type shares:
// the static type object, tp_new with the gate, the argument and result
// converters, the cast families of the shapes and the import-time step that
// puts static-field descriptors into the type's dictionary.
//
// The generator writes, per class type, a definition (bindings.gen.h):
//
//   struct Class_30392A49_TesselWorkbookSettings {
//       using Proxy = PyHost_cs_30392A49_TesselWorkbookSettings;   // entries in bind order
//       using Gate = ValidityGate<proxy_is_not_valid<Proxy>>;
//       static constexpr const char* kRefusal = "TesselWorkbookSettings value";
//       static PyTypeObject* type() noexcept { return &wrpPy_tyds_30392A49_TesselWorkbookSettings; }
//       ... keyword lists, property names
//   };
//
// and, in its generated source, its type object from a ClassTypeSpec, its method
// and property tables (rows pointing at instances of class_calls.h and of
// the cast family below), and one-line exported converters:
//
//   int wrpPy_conv_py_to_clr_<tag>_<Type>(PyObject* o, void** out) { return class_argument<Def>(o, out); }
//   PyObject* wrpPy_conv_clr_to_py_<tag>_<Type>(void* h) { return class_result<Def>(h); }
//
// The sealed shape's casts are those of the class protocols
// (interop/protocols/protocol_type.h) on the type's own proxy.
#pragma once
#include <Python.h>

#include <cstdint>
#include <utility>

#include "bindings/binding_proxy.h"
#include "interop/errors.h"
#include "interop/handles.h"
#include "interop/interop.h"
#include "interop/owned_handle.h"
#include "interop/protocols/protocol_type.h"
#include "interop/protocols/protocols.h"
#include "interop/wrapper_base.h"

// ------------------------------------------------------------ type object

struct ClassTypeSpec {
    const char* full_name;  // "quorin.ormelplexo.<Type>"
    PyMethodDef* methods;
    PyGetSetDef* getset = nullptr;  // instance properties, when there are any
    initproc init = nullptr;        // NULL: construction refused (no public constructor)
    newfunc tp_new = nullptr;
};

// The static type: PySealTpObject instances, the wrapper slots (release,
// managed text, hash and equality), default flags only (not subclassable, not
// tracked), the type's own tp_new and tp_init.
PyTypeObject class_type(const ClassTypeSpec& spec);

// ------------------------------------------------------------ sealed shape

// A class type seen through the protocol templates: the type's own proxy holds
// the cast entries itself (the class form for sealed types, which take the
// object's handle; the interface form, which take a VariantArg). Cast results
// are wrapped by Wrap with the type itself as the declared type.
template <class Def, ProtocolKind Kind, PyObject* (*Wrap)(void*, PyTypeObject*) = fn_conv_clr_sealtp_to_py_sealtp>
struct ClassTraits {
    struct Proxy {
        struct Casts {
            template <class... A>
            int32_t btp_TypeOf(A... a) const {
                return entries()->btp_TypeOf(a...);
            }
            template <class... A>
            int32_t btp_CastTo(A... a) const {
                return entries()->btp_CastTo(a...);
            }
            template <class... A>
            int32_t btp_ReInterpretObj(A... a) const {
                return entries()->btp_ReInterpretObj(a...);
            }
            template <class... A>
            int32_t btp_CastAs(A... a) const {
                return entries()->btp_CastAs(a...);
            }
            template <class... A>
            int32_t btp_IsAssignable(A... a) const {
                return entries()->btp_IsAssignable(a...);
            }
        };
        Casts cast;
        static const Proxy* get_instance() noexcept {
            static const Proxy view{};
            return &view;
        }
        static const typename Def::Proxy* entries() { return Def::Proxy::get_instance(); }
    };
    static constexpr ProtocolKind kKind = Kind;
    static constexpr const char* kRefusal = Def::kRefusal;
    static PyTypeObject* type() { return Def::type(); }
    static bool invalidate() { return Def::Gate::invalidate(); }
    static PyObject* wrap(void* handle) { return Wrap(handle, Def::type()); }
};

template <class Def>
using SealedClass = ClassTraits<Def, ProtocolKind::Class>;

// tp_new: the gate, then an instance with a null handle (arguments ignored).
template <class Def>
PyObject* class_tp_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    return protocol_tp_new<SealedClass<Def>>(type, args, kwds);
}

// The cast family rows of the sealed shape, in table order.
template <class Def>
struct SealedCastRows {
    using Casts = ProtocolCasts<SealedClass<Def>>;
    static constexpr PyMethodDef type_of{"_type_of", Casts::type_of, METH_NOARGS | METH_STATIC, nullptr};
    static constexpr PyMethodDef cast_to{"_cast_to", Casts::cast_to, METH_O | METH_STATIC, nullptr};
    static constexpr PyMethodDef cast_from{"_cast_from", Casts::cast_from, METH_O, nullptr};
    static constexpr PyMethodDef reinterpret_obj{"_reinterpret_obj", Casts::reinterpret_obj, METH_O | METH_STATIC,
                                                 nullptr};
    static constexpr PyMethodDef cast_as{"_cast_as", Casts::cast_as, METH_O | METH_STATIC, nullptr};
    static constexpr PyMethodDef is_assignable{"_is_assignable", Casts::is_assignable, METH_O | METH_STATIC, nullptr};
    static constexpr PyMethodDef get_type{"get_type", wrapClrObject_get_type, METH_NOARGS, nullptr};
    static constexpr PyMethodDef asserttp{"_qrnsc2p_asserttp", wrapPySealTp_qrnsc2p_asserttp, METH_NOARGS | METH_CLASS,
                                          nullptr};
};

// The eight rows, for a method table initialiser.
#define QRN_SEALED_CAST_ROWS(Def)                                                                              \
    SealedCastRows<Def>::type_of, SealedCastRows<Def>::cast_to, SealedCastRows<Def>::cast_from,              \
        SealedCastRows<Def>::reinterpret_obj, SealedCastRows<Def>::cast_as, SealedCastRows<Def>::is_assignable, \
        SealedCastRows<Def>::get_type, SealedCastRows<Def>::asserttp

// ------------------------------------------------------------ interface shape

// The safe-target object of quorin.holdrin for an extra-binding handle
// (new reference; the handle is given back when none can be made), or NULL
// with the pending error, which also gives the handle back.
PyObject* class_extra_binding(OwnedHandle handle, PyTypeObject* type);

// The casts take a VariantArg (the kind-reporting probe), _reinterpret_obj is
// refused without the gate, and the type's extra binding comes back as a
// safe-target object. The Python-implementable types use these rows with
// their own Traits (cast results as bound instances).
template <class Def, class Traits = ClassTraits<Def, ProtocolKind::Interface>>
struct InterfaceCastRows {
    using Casts = ProtocolCasts<Traits>;
    static PyObject* gettpextrabind(PyObject*, PyObject*) {
        if (Def::Gate::invalidate()) return nullptr;
        OwnedHandle handle = OwnedHandle::steal(Def::Proxy::get_instance()->btp_GetTpExtraBind());
        return class_extra_binding(std::move(handle), Def::type());
    }
    static constexpr PyMethodDef type_of{"_type_of", Casts::type_of, METH_NOARGS | METH_STATIC, nullptr};
    static constexpr PyMethodDef cast_to{"_cast_to", Casts::cast_to, METH_O | METH_STATIC, nullptr};
    static constexpr PyMethodDef cast_from{"_cast_from", Casts::cast_from, METH_O, nullptr};
    static constexpr PyMethodDef reinterpret_obj{"_reinterpret_obj", Casts::reinterpret_obj, METH_O | METH_STATIC,
                                                 nullptr};
    static constexpr PyMethodDef cast_as{"_cast_as", Casts::cast_as, METH_O | METH_STATIC, nullptr};
    static constexpr PyMethodDef is_assignable{"_is_assignable", Casts::is_assignable, METH_O | METH_STATIC, nullptr};
    static constexpr PyMethodDef gettpextrabind_row{"_qrnsc2p_gettpextrabind", gettpextrabind,
                                                    METH_NOARGS | METH_STATIC, nullptr};
};

#define QRN_INTERFACE_CAST_ROWS(Def)                                                                          \
    InterfaceCastRows<Def>::type_of, InterfaceCastRows<Def>::cast_to, InterfaceCastRows<Def>::cast_from,      \
        InterfaceCastRows<Def>::reinterpret_obj, InterfaceCastRows<Def>::cast_as,                            \
        InterfaceCastRows<Def>::is_assignable, SealedCastRows<Def>::get_type, SealedCastRows<Def>::asserttp, \
        InterfaceCastRows<Def>::gettpextrabind_row

// ------------------------------------------------------------ static-only shape

// A type with static members only binds btp_TypeOf alone: _type_of asks the
// managed side (behind the gate); the other casts answer without it.
template <class Def>
struct StaticOnlyCastRows {
    using Casts = ProtocolCasts<SealedClass<Def>>;
    static PyObject* no_cast(PyObject*, PyObject*) { return Casts::failed_cast(); }
    static PyObject* never_assignable(PyObject*, PyObject*) { Py_RETURN_FALSE; }
    static PyObject* refuse_reinterpret(PyObject*, PyObject* obj) {
        PyErr_Format(PyExc_TypeError, "cannot convert from  '%.100s' to '%.100s'", Py_TYPE(obj)->tp_name,
                     Def::type()->tp_name);
        return nullptr;
    }
    static constexpr PyMethodDef type_of{"_type_of", Casts::type_of, METH_NOARGS | METH_STATIC, nullptr};
    static constexpr PyMethodDef cast_to{"_cast_to", no_cast, METH_O | METH_STATIC, nullptr};
    static constexpr PyMethodDef cast_from{"_cast_from", no_cast, METH_O, nullptr};
    static constexpr PyMethodDef reinterpret_obj{"_reinterpret_obj", refuse_reinterpret, METH_O | METH_STATIC,
                                                 nullptr};
    static constexpr PyMethodDef cast_as{"_cast_as", no_cast, METH_O | METH_STATIC, nullptr};
    static constexpr PyMethodDef is_assignable{"_is_assignable", never_assignable, METH_O | METH_STATIC, nullptr};
};

#define QRN_STATIC_ONLY_CAST_ROWS(Def)                                                                        \
    StaticOnlyCastRows<Def>::type_of, StaticOnlyCastRows<Def>::cast_to, StaticOnlyCastRows<Def>::cast_from,   \
        StaticOnlyCastRows<Def>::reinterpret_obj, StaticOnlyCastRows<Def>::cast_as,                          \
        StaticOnlyCastRows<Def>::is_assignable, SealedCastRows<Def>::get_type, SealedCastRows<Def>::asserttp

// ------------------------------------------------------------ converters

// Argument converter, class flavour: None gives a null handle; an instance of
// the type or a subtype its handle (no gate); another object carrying a
// managed reference handle the gate and then the managed assignability check;
// anything else TypeError "can't build <Type> value from '%s'". An error the
// managed check left pending stands.
template <class Def>
int class_argument(PyObject* obj, void** out) {
    if (obj == Py_None) {
        *out = nullptr;
        return 1;
    }
    if (PyObject_TypeCheck(obj, Def::type())) {
        *out = reinterpret_cast<PySealTpObject*>(obj)->handle;
        return 1;
    }
    void* handle = nullptr;
    if (fn_conv_py_obj_to_clr_refobj_not_null_handle(obj, &handle)) {
        if (Def::Gate::invalidate()) return 0;
        const int32_t assignable = Def::Proxy::get_instance()->btp_IsAssignable(handle);
        if (PyErr_Occurred()) return 0;
        if (assignable) {
            *out = handle;
            return 1;
        }
    }
    return PyShlErr_CantBuild(Def::kRefusal, obj);
}

// Argument converter, interface flavour: None gives tag 0 and a null handle;
// an object carrying a managed handle (of any kind, its own instances too)
// the gate and then the managed assignability check on that VariantArg;
// anything else TypeError "can't build <Type> value from '%s'".
template <class Def>
int interface_argument(PyObject* obj, VariantArg* out) {
    VariantArg value{0, 0, nullptr};
    if (obj == Py_None) {
        *out = value;
        return 1;
    }
    if (fn_conv_py_obj_to_clr_gen_not_null_handle(obj, &value)) {
        if (Def::Gate::invalidate()) return 0;
        const int32_t assignable = Def::Proxy::get_instance()->btp_IsAssignable(&value);
        if (PyErr_Occurred()) return 0;
        if (assignable) {
            *out = value;
            return 1;
        }
    }
    return PyShlErr_CantBuild(Def::kRefusal, obj);
}

// Result converter: a new instance of exactly the declared type holding the
// handle (made through tp_new, so the gate runs); None for a null handle; the
// handle is given back when no object can be made.
template <class Def>
PyObject* class_result(void* handle) {
    return fn_conv_clr_sealtp_to_py_sealtp(handle, Def::type());
}

// ------------------------------------------------------------ disposable types

// __enter__ and __exit__ of the IDisposable protocol, first in the method
// table of a type whose managed class is disposable.
#define QRN_DISPOSABLE_ROWS                                                    \
    PyMethodDef{"__enter__", wrpPye_bltp_idisposable_enter, METH_NOARGS, nullptr}, \
        PyMethodDef{"__exit__", wrpPye_bltp_idisposable_exit, METH_VARARGS, nullptr}

// ------------------------------------------------------------ static members

// The import-time step of a type with static properties: one static-field
// descriptor per row of `fields` (NULL-name terminated), stored in the type's
// dictionary under the row's name. 0, or -1 with ImportError -1020 naming the
// type and the property.
int class_static_fields(PyTypeObject* type, PyGetSetDef* fields);
