"""Static-field and mixed-method descriptors, made through the module's own
constructors on a small owner class."""
import ctypes
import unittest

import quorin.ormelplexo as m
from support import module_symbol

GETTER = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_void_p, ctypes.c_void_p)
CFUNC = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_void_p, ctypes.c_void_p)
METH_VARARGS = 0x0001


class PyGetSetDef(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("get", GETTER), ("set", ctypes.c_void_p),
                ("doc", ctypes.c_char_p), ("closure", ctypes.c_void_p)]


class PyMethodDef(ctypes.Structure):
    _fields_ = [("ml_name", ctypes.c_char_p), ("ml_meth", CFUNC), ("ml_flags", ctypes.c_int),
                ("ml_doc", ctypes.c_char_p)]


_keep = []  # definitions must outlive the descriptors that point at them
calls = []


def static_field(owner, name, doc=None):
    def get(self_ptr, closure):
        calls.append(self_ptr)
        return "value of " + name
    getter = GETTER(get)
    d = PyGetSetDef(name.encode(), getter, None, doc.encode() if doc is not None else None, None)
    _keep.extend([getter, d])
    new = module_symbol("PyShDescr_NewStaticField", ctypes.py_object, ctypes.py_object, ctypes.c_void_p)
    return new(owner, ctypes.addressof(d))


def mixed_method(owner, name, doc=None):
    def static_impl(self_ptr, args_ptr):
        return ("static", self_ptr)

    def instance_impl(self_ptr, args_ptr):
        return ("instance", ctypes.cast(self_ptr, ctypes.py_object).value)
    s_fn, i_fn = CFUNC(static_impl), CFUNC(instance_impl)
    s_def = PyMethodDef(name.encode(), s_fn, METH_VARARGS, None)
    i_def = PyMethodDef(name.encode(), i_fn, METH_VARARGS, doc.encode() if doc is not None else None)
    _keep.extend([s_fn, i_fn, s_def, i_def])
    new = module_symbol("PyShDescr_NewMixedMethod", ctypes.py_object, ctypes.py_object, ctypes.c_void_p,
                        ctypes.c_void_p)
    return new(owner, ctypes.addressof(s_def), ctypes.addressof(i_def))


class Owner:
    pass


class Other:
    pass


Owner.level = static_field(Owner, "level", "The level.")
Owner.bare = static_field(Owner, "bare", "")
Owner.nodoc = static_field(Owner, "nodoc")
Owner.both = mixed_method(Owner, "both", "Both forms.")


class StaticField(unittest.TestCase):
    def test_class_and_instance_read_the_same_getter_without_object(self):
        del calls[:]
        self.assertEqual(Owner.level, "value of level")
        self.assertEqual(Owner().level, "value of level")
        descr = Owner.__dict__["level"]
        self.assertEqual(descr.__get__(Owner()), "value of level")  # no type: type(obj)
        self.assertEqual(calls, [None, None, None])

    def test_needs_a_type(self):
        descr = Owner.__dict__["level"]
        with self.assertRaisesRegex(TypeError, r"^descriptor 'level' needs a type, not 'int', as arg 2$"):
            descr.__get__(None, 5)

    def test_repr_and_doc(self):
        descr = Owner.__dict__["level"]
        self.assertIs(type(descr), m._FieldDescrType)
        self.assertEqual(repr(descr), "<attribute 'level' of 'Owner' objects>")
        self.assertEqual(descr.__doc__, "The level.")
        self.assertIsNone(Owner.__dict__["bare"].__doc__)
        self.assertIsNone(Owner.__dict__["nodoc"].__doc__)

    def test_not_assignable_through_descriptor_and_not_constructible(self):
        with self.assertRaises(TypeError):
            m._FieldDescrType()
        with self.assertRaises(TypeError):
            type("Sub", (m._FieldDescrType,), {})


class MixedMethod(unittest.TestCase):
    def test_static_and_bound_forms(self):
        self.assertEqual(Owner.both(), ("static", None))
        obj = Owner()
        self.assertEqual(obj.both(), ("instance", obj))

    def test_unrelated_instance(self):
        descr = Owner.__dict__["both"]
        with self.assertRaisesRegex(TypeError, r"^descriptor 'both' for 'Owner' objects doesn't apply to a "
                                               r"'Other' object$"):
            descr.__get__(Other(), Other)
        with self.assertRaisesRegex(TypeError, r"^descriptor 'both' needs a type, not 'str', as arg 2$"):
            descr.__get__(None, "x")

    def test_repr_and_doc(self):
        descr = Owner.__dict__["both"]
        self.assertIs(type(descr), m._MixMethodDescrType)
        self.assertEqual(repr(descr), "<method 'both' of 'Owner' objects>")
        self.assertEqual(descr.__doc__, "Both forms.")


if __name__ == "__main__":
    unittest.main()
