"""Wiring shared by the protocol wrapper tests: managed fixtures, the module's
exported protocol converters, the per-service call log and the handle inside a
wrapper object."""
import contextlib
import ctypes

import quorin.ormelplexo  # noqa: F401  (starts the runtime and registers the callbacks)
from support import VariantArg, hook, managed_function, module_symbol

P = ctypes.c_void_p
OBJ = ctypes.py_object
I32 = ctypes.c_int32

# Protocol argument and result tags.
TAG_HANDLE, TAG_BOXED, TAG_PYTHON, TAG_SEQUENCE, TAG_OWNED = 0, 1, 2, 3, 6

_new_list = managed_function("StandIn.Testing.ListFixtures", "NewList", P, ctypes.c_char_p, ctypes.c_char_p)
_start_log = managed_function("StandIn.Testing.ListFixtures", "StartCallLog", None, ctypes.c_char_p)
_stop_log = managed_function("StandIn.Testing.ListFixtures", "StopCallLog", None, ctypes.c_char_p)
_read_log = managed_function("StandIn.Testing.ListFixtures", "CallLog", OBJ, ctypes.c_char_p)
# How many logged calls got past the log's off flag so far (all services).
call_log_passed = managed_function("StandIn.Testing.ListFixtures", "CallLogPassed", ctypes.c_int64)


def _item_text(value):
    if value is None:
        return "null"
    return str(value)


def new_list_handle(items=(), kind="List<object>"):
    """A fresh handle of a managed list of `kind` ("List<object>", "object[]",
    "int[]", "string[]", "ArrayList") holding `items` (ints, strings, None, bools)."""
    return _new_list(kind.encode(), "|".join(_item_text(v) for v in items).encode())


def collection_fixture(method, *argtypes):
    """A method of StandIn.Testing.CollectionFixtures answering a fresh handle."""
    return managed_function("StandIn.Testing.CollectionFixtures", method, P, *argtypes)


def converter_to_py(word):
    return module_symbol("wrpPye_conv_clr_to_py_" + word, OBJ, ctypes.POINTER(VariantArg))


def converter_to_clr(word):
    return module_symbol("wrpPye_conv_py_to_clr_" + word, ctypes.c_int, OBJ, ctypes.POINTER(VariantArg))


def from_result(word, tag, payload):
    """The result converter of protocol `word` on {tag, payload}."""
    value = VariantArg(tag, 0, payload)
    return converter_to_py(word)(ctypes.byref(value))


def wrap(word, handle):
    """A wrapper of protocol `word` owning `handle` (tag 0)."""
    return from_result(word, TAG_HANDLE, handle)


def to_argument(word, obj):
    """(tag, payload) the argument converter of `word` writes for `obj`; its
    refusal raises."""
    out = VariantArg(-7, 0, None)
    assert converter_to_clr(word)(obj, ctypes.byref(out)) == 1
    return out.tag, out.payload


def handle_of(wrapper):
    """The managed handle a protocol wrapper holds (None for NULL)."""
    return ctypes.c_void_p.from_address(id(wrapper) + 2 * ctypes.sizeof(ctypes.c_void_p)).value


@contextlib.contextmanager
def call_log(service):
    """Collects the entries of `service` ("SiApiCntCollection", ...) that run in
    the block; yields a function answering the lines so far. The log is off
    outside such blocks: a test that reads it turns it on with this."""
    name = service.encode()
    _start_log(name)
    try:
        yield lambda: [line for line in _read_log(name).split("\n") if line]
    finally:
        _stop_log(name)


new_disposable_handle = hook("NewDisposableHandle", P)
new_faulting_handle = hook("NewFaultingHandle", P, ctypes.c_char_p)
new_string_handle = hook("NewStringHandle", P, ctypes.c_char_p)
dispose_count = hook("DisposeCount", ctypes.c_int, P)
