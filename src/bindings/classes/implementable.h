// bindings/classes/implementable.h: the shape of the library types Python code
// subclasses (CoWorkUserProvider, IWarningCallback): heap types made from a
// spec at every import, on the derivable base (interop/derivable_base.h).
//
// The generator writes, per type, a definition (bindings.gen.h):
//
//   struct Impl_0F7060BE_IWarningCallback {
//       using Proxy = PyHost_cs_0F7060BE_IWarningCallback;
//       using Gate = ValidityGate<proxy_is_not_valid<Proxy>>;
//       static constexpr const char* kName = "IWarningCallback";
//       static constexpr const char* kFullName = "quorin.ormelplexo.IWarningCallback";
//       static constexpr const char* kRefusal = "IWarningCallback value";
//       static PyTypeObject* type() noexcept { return wrpPy_tyds_0F7060BE_IWarningCallback; }
//       ... keyword lists, abstract-method texts
//   };
//
// and, in its generated source, its abstract methods (AbstractMethod), method and
// getset tables, slot table and spec, and one-line exported converters.
//
// "Exact" means the object's type (or the class argument) is the base type
// itself; anything else is a Python subclass. Bound instances (a managed
// object seen from Python) are exact instances made by the derivable factory;
// subclass instances are the Python implementations.
#pragma once
#include <Python.h>

#include <cstdint>
#include <tuple>
#include <utility>

#include "bindings/binding_proxy.h"
#include "bindings/classes/call_kinds.h"
#include "bindings/classes/class_calls.h"
#include "bindings/classes/class_shape.h"
#include "interop/derivable_base.h"
#include "interop/errors.h"
#include "interop/handles.h"
#include "interop/interop.h"
#include "interop/managed_call.h"
#include "interop/owned_handle.h"
#include "interop/reflection.h"
#include "interop/wrapper_base.h"
#include "module/capsule.h"

namespace implementable {

constexpr int32_t kTagHandle = 0;
constexpr int32_t kTagPython = 2;

// NotImplementedError of a method reached on an exact instance that is unbound.
extern const char* const kNotBound;

// NotImplementedError `text`; NULL.
PyObject* not_implemented(const char* text);

}  // namespace implementable

template <class Def>
struct ImplementableType {
    static bool is_exact(PyObject* obj) { return Py_TYPE(obj) == Def::type(); }

    // The bound handle, for the methods that forward to managed code. A
    // handle is only ever used through a usable proxy: the binding is decided
    // by an attribute Python code can write on any instance, so an instance of
    // a type whose binding failed could carry a handle copied from elsewhere.
    static bool bound(PyObject* self, void** handle) {
        *handle = nullptr;
        return fn_get_clr_obj_handle_from_attr(self, handle) != 0;
    }

    // ---------------------------------------------------------- slots

    static PyObject* tp_repr(PyObject* self) {
        if (is_exact(self)) return wrapPyDerivlTp_tp_str(self);
        return PyShRightmostSuper_Repr(Def::type(), self);
    }

    static Py_hash_t tp_hash(PyObject* self) {
        if (is_exact(self)) return wrapPyDerivlTp_tp_hash(self);
        return PyShRightmostSuper_Hash(Def::type(), self);
    }

    static PyObject* tp_richcompare(PyObject* self, PyObject* other, int op) {
        if (is_exact(self)) return wrapPyDerivlTp_tp_richcompare(self, other, op);
        return PyShRightmostSuper_RichCompare(Def::type(), self, other, op);
    }

    // The base type cannot be instantiated; a subclass passes along its order.
    static int tp_init(PyObject* self, PyObject* args, PyObject* kwds) {
        if (is_exact(self)) {
            PyErr_Format(PyExc_TypeError,
                         "Can't directly instantiate the '%.100s' abstract class. '%.100s' must be subclassed.",
                         Def::kFullName, Def::kFullName);
            return -1;
        }
        return PyShRightmostSuper_Init(Def::type(), self, args, kwds);
    }

    // The gate for the base type only: subclassing works without the managed side.
    static PyObject* tp_new(PyTypeObject* type, PyObject*, PyObject*) {
        if (type == Def::type() && Def::Gate::invalidate()) return nullptr;
        PyObject* obj = type->tp_alloc(type, 0);
        if (!obj) return nullptr;
        PyShDerivlTp_InitInstance(obj);
        return obj;
    }

    static int set_dict(PyObject* self, PyObject* value, void* closure) {
        if (is_exact(self)) {
            PyErr_SetString(PyExc_AttributeError, "the __dict__ attribute is read-only");
            return -1;
        }
        return PyShDerivlTp_SetDict(self, value, closure);
    }

    // ---------------------------------------------------------- casts

    // The interface-shape casts (class_shape.h) with results as bound instances.
    using CastTraits = ClassTraits<Def, ProtocolKind::Interface, fn_conv_clr_derivltp_to_py_derivltp>;
    using Casts = InterfaceCastRows<Def, CastTraits>;

    static PyObject* get_type(PyObject* self, PyObject*) {
        if (!is_exact(self))
            return implementable::not_implemented("get_type method should be implemented in subclasses");
        ManagedCallScope scope;
        void* handle;
        if (!bound(self, &handle)) return implementable::not_implemented(implementable::kNotBound);
        if (Def::Gate::invalidate()) return nullptr;
        OwnedHandle type_handle;
        Def::Proxy::get_instance()->btp_GetType(handle, type_handle.out());
        return handed_out(std::move(type_handle), wrpPye_tran_clr_to_py_FFFFFFF_Type);
    }

    static PyObject* asserttp(PyObject* cls, PyObject*) {
        return PyBool_FromLong(cls == reinterpret_cast<PyObject*>(Def::type()));
    }

    // ---------------------------------------------------------- converters

    // Argument: None a null handle; an instance its bound handle (tag 0) or,
    // unbound, itself (tag 2, borrowed for the call); another object that
    // carries a managed handle, once the gate passed and the managed side
    // answered that it may stand for the type. Writes *out only on success.
    static int argument(PyObject* value, VariantArg* out) {
        if (value == Py_None) {
            *out = VariantArg{implementable::kTagHandle, 0, nullptr};
            return 1;
        }
        PyTypeObject* base = Def::type();
        const int instance = base ? PyObject_IsInstance(value, reinterpret_cast<PyObject*>(base)) : 0;
        if (instance < 0) PyErr_Clear();
        if (instance > 0) {
            void* handle;
            *out = bound(value, &handle) ? VariantArg{implementable::kTagHandle, 0, handle}
                                         : VariantArg{implementable::kTagPython, 0, value};
            return 1;
        }
        VariantArg arg{implementable::kTagHandle, 0, nullptr};
        if (fn_conv_py_obj_to_clr_gen_not_null_handle(value, &arg)) {
            if (Def::Gate::invalidate()) return 0;
            const int32_t assignable = Def::Proxy::get_instance()->btp_IsAssignable(&arg);
            if (PyErr_Occurred()) return 0;
            if (assignable) {
                *out = arg;
                return 1;
            }
        }
        return PyShlErr_CantBuild(Def::kRefusal, value);
    }

    // Result: tag 2 gives back the very Python object handed over; a handle a
    // new bound instance (None for NULL).
    static PyObject* result(const VariantArg* value) {
        return fn_conv_clr_twinorgntp_to_py_twinorgntp(value, Def::type());
    }
};

// An abstract method of the shape: bound, it forwards to managed code (the
// overload O with the bound handle first); unbound, it raises
// NotImplementedError, with `Abstract` on a subclass. Arguments are parsed
// only once the handle was found.
template <class Def, class O, const char* Abstract>
struct AbstractMethod {
    static constexpr bool kHasParameters = std::tuple_size<typename O::Slots>::value != 0;
    static constexpr int kFlags = kHasParameters ? (METH_VARARGS | METH_KEYWORDS) : METH_NOARGS;

    static PyObject* call(PyObject* self, PyObject* args, PyObject* kwds) {
        ManagedCallScope scope;  // keeps the bound handle's owner until the call returned
        void* handle;
        if (!ImplementableType<Def>::bound(self, &handle))
            return implementable::not_implemented(ImplementableType<Def>::is_exact(self) ? implementable::kNotBound
                                                                                        : Abstract);
        if (Def::Gate::invalidate()) return nullptr;
        typename O::Slots slots = O::preset();
        if (kHasParameters && !O::parse(args, kwds, slots)) return nullptr;
        return O::invoke_on(handle, self, slots);
    }

    static PyObject* call_noargs(PyObject* self, PyObject*) { return call(self, nullptr, nullptr); }
};

// The cast family rows of the shape, in table order: the interface shape's,
// with the shape's own get_type and _qrnsc2p_asserttp.
template <class Def>
struct ImplementableCastRows {
    using T = ImplementableType<Def>;
    using Casts = typename T::Casts;
    static constexpr PyMethodDef get_type{"get_type", T::get_type, METH_NOARGS, nullptr};
    static constexpr PyMethodDef asserttp{"_qrnsc2p_asserttp", T::asserttp, METH_NOARGS | METH_CLASS, nullptr};
};

// The nine rows, for a method table initialiser.
#define QRN_IMPLEMENTABLE_CAST_ROWS(Def)                                                                          \
    ImplementableCastRows<Def>::Casts::type_of, ImplementableCastRows<Def>::Casts::cast_to,                      \
        ImplementableCastRows<Def>::Casts::cast_from, ImplementableCastRows<Def>::Casts::reinterpret_obj,        \
        ImplementableCastRows<Def>::Casts::cast_as, ImplementableCastRows<Def>::Casts::is_assignable,            \
        ImplementableCastRows<Def>::get_type, ImplementableCastRows<Def>::asserttp,                              \
        ImplementableCastRows<Def>::Casts::gettpextrabind_row

// The slot table rows in spec order, the members row last where the build has
// one, then the end row.
#define QRN_IMPLEMENTABLE_SLOTS(Def, methods, getset)                                              \
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapPyDerivlTp_tp_dealloc)},                          \
        {Py_tp_repr, reinterpret_cast<void*>(ImplementableType<Def>::tp_repr)},                   \
        {Py_tp_hash, reinterpret_cast<void*>(ImplementableType<Def>::tp_hash)},                   \
        {Py_tp_traverse, reinterpret_cast<void*>(wrapPyDerivlTp_tp_traverse)},                    \
        {Py_tp_clear, reinterpret_cast<void*>(wrapPyDerivlTp_tp_clear)},                          \
        {Py_tp_richcompare, reinterpret_cast<void*>(ImplementableType<Def>::tp_richcompare)},     \
        {Py_tp_methods, methods}, {Py_tp_getset, getset},                                         \
        {Py_tp_init, reinterpret_cast<void*>(ImplementableType<Def>::tp_init)},                   \
        {Py_tp_new, reinterpret_cast<void*>(ImplementableType<Def>::tp_new)},                     \
        QRN_DERIVABLE_MEMBERS_SLOT {0, nullptr}
