// bindings/enums/enum_binding.h: the one template every wrapped .NET enum
// instantiates.
//
// The generator writes, per enum, the proxy's entry table and a definition
// (bindings.gen.h):
//
//   struct Enum_123B2CE6_CoWorkUserPermission {
//       using Proxy = PyHost_cs_123B2CE6_CoWorkUserPermission;   // seven type helpers
//       using Gate = ValidityGate<proxy_is_not_valid<Proxy>>;
//       static constexpr const char* kName = "CoWorkUserPermission";
//       static constexpr const char* kRefusal = "CoWorkUserPermission value";
//       static constexpr EnumMember kMembers[] = {{"READ_ONLY", 0}, ...};
//       static PyTypeObject* type() noexcept { return wrpPy_tyds_123B2CE6_CoWorkUserPermission; }
//   };
//
// and exports one-line forwarders (enums.gen.cpp):
//
//   wrpPy_eypi_<tag>_<Enum>()                 -> EnumBinding<Def>::build()
//   wrpPy_conv_py_to_clr_<tag>_<Enum>(o, out) -> EnumBinding<Def>::to_clr(o, out)
//   wrpPy_conv_clr_to_py_<tag>_<Enum>(v)      -> EnumBinding<Def>::to_py(v)
//
// The class is an enum.IntEnum made at import from the member rows; nine
// helper methods go into its dictionary. Only the seven that call managed
// code pass the gate, and the first of them binds the proxy. The class, its
// members and both converters need no managed code.
#pragma once
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "bindings/binding_proxy.h"
#include "interop/errors.h"
#include "interop/handles.h"
#include "interop/owned_handle.h"
#include "interop/pyref.h"
#include "interop/reflection.h"
#include "interop/wrapper_base.h"

// One member row: NAME and value, in declared order.
struct EnumMember {
    const char* name;
    int32_t value;
};

// How a helper record becomes a descriptor of the class dictionary.
enum class EnumHelperDescriptor {
    ClassMethod,  // PyDescr_NewClassMethod: the function receives the class
    Method,       // PyDescr_NewMethod: the function receives the member
};

// The nine helpers in dictionary order, and how each is wrapped.
constexpr size_t kEnumHelperCount = 9;
extern const EnumHelperDescriptor kEnumHelperDescriptors[kEnumHelperCount];

// The IntEnum subclass `name` with `members` (in order) and the nine helper
// records stored in its dictionary; a new reference, or NULL with an error.
PyObject* qrn_build_enum_class(const char* name, const EnumMember* members, size_t count, PyMethodDef* helpers);

// Calling the enum class with `value`: the member (new reference), or NULL
// with the enum's own ValueError. `cls` NULL: the enum was never registered.
PyObject* qrn_enum_member(PyTypeObject* cls, const char* name, long value);

// The cast result of quorin.holdrin for (status, value); value may be NULL
// and is not consumed.
PyObject* qrn_enum_cast_result(int32_t status, PyObject* value);

// get_type() on a member of a subclass.
PyObject* qrn_enum_get_type_in_subclass();

// _reinterpret_obj() given something that is no .NET Object.
PyObject* qrn_enum_not_an_object(PyObject* obj);

template <class Def>
struct EnumBinding {
    using Proxy = typename Def::Proxy;

    // ---- import

    static PyObject* build() {
        return qrn_build_enum_class(Def::kName, Def::kMembers, std::size(Def::kMembers), helpers());
    }

    // ---- converters (no gate, no managed call)

    // "O&" converter: members of this enum (or of a subclass) only.
    static int to_clr(PyObject* value, int* out) {
        PyTypeObject* cls = Def::type();
        PyTypeObject* type = Py_TYPE(value);
        if (cls && (type == cls || PyType_IsSubtype(type, cls))) {
            const long v = PyLong_AsLong(value);
            if (v == -1 && PyErr_Occurred()) return 0;
            *out = static_cast<int>(static_cast<int32_t>(v));
            return 1;
        }
        return PyShlErr_CantBuild(Def::kRefusal, value);
    }

    static PyObject* to_py(int value) { return qrn_enum_member(Def::type(), Def::kName, value); }

    // ---- helper methods

    // _type_of(): the enum's System.Type.
    static PyObject* type_of(PyObject*, PyObject*) {
        if (Def::Gate::invalidate()) return nullptr;
        OwnedHandle type;
        Proxy::get_instance()->btp_TypeOf(type.out());
        return handed_out(std::move(type), wrpPye_tran_clr_to_py_FFFFFFF_Type);
    }

    // _cast_to(obj): an object without a managed handle is no cast; None
    // reaches the managed side with a null handle.
    static PyObject* cast_to(PyObject*, PyObject* obj) {
        if (Def::Gate::invalidate()) return nullptr;
        VariantArg arg{0, 0, nullptr};
        if (!fn_conv_py_obj_to_clr_gen_handle(obj, &arg)) return qrn_enum_cast_result(0, nullptr);
        int32_t value = 0;
        const int32_t status = Proxy::get_instance()->btp_CastTo(&arg, &value);
        return finish_cast(status, value);
    }

    // _cast_from(obj): never a cast.
    static PyObject* cast_from(PyObject*, PyObject*) { return qrn_enum_cast_result(0, nullptr); }

    // _reinterpret_obj(obj): the member of the .NET object's value.
    static PyObject* reinterpret_obj(PyObject*, PyObject* obj) {
        if (Def::Gate::invalidate()) return nullptr;
        void* handle = nullptr;
        if (!wrpPye_tran_py_to_clr_FFFFFFF_Object(obj, &handle)) return qrn_enum_not_an_object(obj);
        int32_t value = 0;
        Proxy::get_instance()->btp_ReInterpretObj(handle, &value);
        if (PyErr_Occurred()) return nullptr;
        return to_py(value);
    }

    // _as_uni_enum(): the member as a System.Enum.
    static PyObject* as_uni_enum(PyObject* self, PyObject*) {
        if (Def::Gate::invalidate()) return nullptr;
        const long value = PyLong_AsLong(self);
        if (value == -1 && PyErr_Occurred()) return nullptr;
        OwnedHandle boxed;
        Proxy::get_instance()->btp_AsUniEnum(static_cast<int32_t>(value), boxed.out());
        return handed_out(std::move(boxed), wrpPye_tran_clr_to_py_FFFFFFF_Enum);
    }

    // _cast_as(obj): None and objects without a reference handle are no cast.
    static PyObject* cast_as(PyObject*, PyObject* obj) {
        if (Def::Gate::invalidate()) return nullptr;
        void* handle = nullptr;
        if (!fn_conv_py_obj_to_clr_refobj_not_null_handle(obj, &handle)) return qrn_enum_cast_result(0, nullptr);
        int32_t value = 0;
        const int32_t status = Proxy::get_instance()->btp_CastAs(handle, &value);
        return finish_cast(status, value);
    }

    // _is_assignable(obj): False for an object without a reference handle. A
    // managed failure is the caller's error, never a truth value.
    static PyObject* is_assignable(PyObject*, PyObject* obj) {
        if (Def::Gate::invalidate()) return nullptr;
        void* handle = nullptr;
        if (!fn_conv_py_obj_to_clr_refobj_not_null_handle(obj, &handle)) Py_RETURN_FALSE;
        const int32_t answer = Proxy::get_instance()->btp_IsAssignable(handle);
        if (PyErr_Occurred()) return nullptr;
        return PyBool_FromLong(answer != 0);
    }

    // get_type(): the System.Type of the member's value; members of a
    // subclass are refused before the gate.
    static PyObject* get_type(PyObject* self, PyObject*) {
        if (Py_TYPE(self) != Def::type()) return qrn_enum_get_type_in_subclass();
        if (Def::Gate::invalidate()) return nullptr;
        const long value = PyLong_AsLong(self);
        if (value == -1 && PyErr_Occurred()) return nullptr;
        OwnedHandle type;
        Proxy::get_instance()->btp_GetType(static_cast<int32_t>(value), type.out());
        return handed_out(std::move(type), wrpPye_tran_clr_to_py_FFFFFFF_Type);
    }

    // _qrnsc2p_asserttp(): Ellipsis for the enum class itself, else False.
    static PyObject* asserttp(PyObject* cls, PyObject*) {
        PyObject* answer = cls == reinterpret_cast<PyObject*>(Def::type()) ? Py_Ellipsis : Py_False;
        Py_INCREF(answer);
        return answer;
    }

    // The nine records, in dictionary order (kEnumHelperDescriptors says how
    // each is wrapped). They live for the process: descriptors point to them.
    static PyMethodDef* helpers() {
        static PyMethodDef rows[kEnumHelperCount + 1] = {
            {"_type_of", type_of, METH_STATIC | METH_NOARGS, nullptr},
            {"_cast_to", cast_to, METH_STATIC | METH_O, nullptr},
            {"_cast_from", cast_from, METH_O, nullptr},
            {"_reinterpret_obj", reinterpret_obj, METH_STATIC | METH_O, nullptr},
            {"_as_uni_enum", as_uni_enum, METH_NOARGS, nullptr},
            {"_cast_as", cast_as, METH_STATIC | METH_O, nullptr},
            {"_is_assignable", is_assignable, METH_STATIC | METH_O, nullptr},
            {"get_type", get_type, METH_NOARGS, nullptr},
            {"_qrnsc2p_asserttp", asserttp, METH_CLASS | METH_NOARGS, nullptr},
            {nullptr, nullptr, 0, nullptr},
        };
        return rows;
    }

private:
    // After a cast entry: a pending error fails (whatever the status), status
    // 0 is no cast, any other status carries the member of `value`.
    static PyObject* finish_cast(int32_t status, int32_t value) {
        if (PyErr_Occurred()) return nullptr;
        if (status == 0) return qrn_enum_cast_result(0, nullptr);
        PyRef member = PyRef::steal(to_py(value));
        if (!member) return nullptr;
        return qrn_enum_cast_result(status, member.get());
    }
};
