"""Wiring shared by the wrapper-base and reflection tests: the managed object
probes, the module's exported factories and converters, and a test case base
that checks the managed live-handle and double-free counters."""
import contextlib
import ctypes
import re
import sys

import quorin.ormelplexo  # noqa: F401  (starts the runtime and registers the callbacks)
from support import HandleBaseline, VariantArg, hook, managed_function, module_symbol

P = ctypes.c_void_p
OBJ = ctypes.py_object
I32 = ctypes.c_int32

# Faults of a controlled object (ControlledFaults).
TEXT_FAULT, HASH_FAULT, EQUALITY_FAULT = 1, 2, 4
ALL_FAULTS = TEXT_FAULT | HASH_FAULT | EQUALITY_FAULT


def variant(tag, payload):
    return VariantArg(tag, 0, payload)


def probe(method, restype, *argtypes):
    return managed_function("StandIn.Testing.ObjectProbes", method, restype, *argtypes)


def _text(value):
    return None if value is None else value.encode()


_new_item = probe("NewItem", P, ctypes.c_char_p, I32, I32, I32)
_new_value = probe("NewValue", P, ctypes.c_char_p, I32, I32, I32)
_new_type = probe("NewType", P, ctypes.c_char_p)
new_enum_handle = probe("NewEnum", P, I32)
describe = probe("DescribeHandle", OBJ, P)
_seen_by = probe("SeenBy", OBJ, P)
_record_equals = probe("RecordEquals", None, P, ctypes.c_int)
write_object = probe("WriteObject", OBJ, P)
new_boxed_int_handle = hook("NewBoxedInt32Handle", P, I32)
live_handles = hook("LiveHandles", I32)
double_frees = hook("DoubleFrees", I32)

seal_factory = module_symbol("fn_conv_clr_sealtp_to_py_sealtp", OBJ, P, OBJ)
derivable_factory = module_symbol("fn_conv_clr_derivltp_to_py_derivltp", OBJ, P, OBJ)
type_to_py = module_symbol("wrpPye_tran_clr_to_py_FFFFFFF_Type", OBJ, P)
object_to_py = module_symbol("wrpPye_tran_clr_to_py_FFFFFFF_Object", OBJ, P)
enum_to_py = module_symbol("wrpPye_tran_clr_to_py_FFFFFFF_Enum", OBJ, P)
gen_handle = module_symbol("fn_conv_py_obj_to_clr_gen_handle", ctypes.c_int, OBJ, ctypes.POINTER(VariantArg))
gen_not_null_handle = module_symbol("fn_conv_py_obj_to_clr_gen_not_null_handle", ctypes.c_int, OBJ,
                                    ctypes.POINTER(VariantArg))
refobj_handle = module_symbol("fn_conv_py_obj_to_clr_refobj_not_null_handle", ctypes.c_int, OBJ,
                              ctypes.POINTER(P))
attr_handle = module_symbol("fn_get_clr_obj_handle_from_attr", ctypes.c_int, OBJ, ctypes.POINTER(P))


def new_item_handle(text="item", hash_code=0, group=0, faults=0):
    """A fresh handle of a StandIn.Testing.ControlledItem."""
    return _new_item(_text(text), hash_code, group, faults)


def new_value_handle(text="value", hash_code=0, group=0, faults=0):
    """A fresh handle of a boxed StandIn.Testing.ControlledValue."""
    return _new_value(_text(text), hash_code, group, faults)


def new_type_handle(name):
    return _new_type(name.encode())


def seen_by(obj):
    """What the ControlledItem behind a wrapper was handed by Equals while its
    record was on ("" while it is off)."""
    return _seen_by(obj._handle)


@contextlib.contextmanager
def recording_equals(obj):
    """Turns on (emptied) the record of what the ControlledItem behind a
    wrapper is handed by Equals for the block; off again after it."""
    _record_equals(obj._handle, 1)
    try:
        yield
    finally:
        _record_equals(obj._handle, 0)


def take(out):
    """The object a probe wrote into a py_object out parameter, its reference taken over."""
    value = out.value
    ctypes.pythonapi.Py_DecRef.argtypes = [OBJ]
    ctypes.pythonapi.Py_DecRef(out)
    return value


def new_reference(obj):
    """One more reference to obj, to hand over as a tag-6 payload."""
    ctypes.pythonapi.Py_IncRef.argtypes = [OBJ]
    ctypes.pythonapi.Py_IncRef(obj)
    return id(obj)


@contextlib.contextmanager
def module_replaced(name, replacement):
    """sys.modules[name] is `replacement` (None makes the import fail) inside the block."""
    saved = sys.modules.get(name)
    sys.modules[name] = replacement
    try:
        yield
    finally:
        sys.modules[name] = saved


class HandleTestCase(HandleBaseline):
    """A handle-balanced test case with the checks the wrapper tests share."""

    def assertRaisesText(self, exc_type, text):
        """assertRaises whose exception text must be exactly `text`."""
        return self.assertRaisesRegex(exc_type, "^%s$" % re.escape(text))


def _safe_target_constructor():
    import quorin.ormelplexo as module
    pointer = ctypes.c_void_p.in_dll(ctypes.PyDLL(module.__file__), "PyShSafeTargetHandle_New").value
    return ctypes.PYFUNCTYPE(OBJ, P, P)(pointer)


_safe_target_new = _safe_target_constructor()


def safe_target(handle, owner=None):
    """A quorin.holdrin safe-target object that owns `handle` (the module's capsule function)."""
    return _safe_target_new(handle, None if owner is None else id(owner))
