"""The value conversions between Python and .NET. No Python-visible operation
reaches them on their own yet, so each converter is called through ctypes on
the loaded module; every figure is also printed as a ratio to the same ctypes
call shape made to a function that does nothing (quorin._qrn_benchfloor).

    tools/pyrun default bench/bench_conversions.py
"""
import ctypes
import datetime
import decimal
import os
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python"))

import quorin._qrn_benchfloor as benchfloor  # noqa: E402
import quorin.ormelplexo  # noqa: E402,F401  (starts the runtime)
from harness import Bench  # noqa: E402
from support import VariantArg, module_symbol  # noqa: E402

OBJ, P, C_INT, I32 = ctypes.py_object, ctypes.c_void_p, ctypes.c_int, ctypes.c_int32


class PyStringArg(ctypes.Structure):
    _fields_ = [("length", ctypes.c_int32), ("kind", ctypes.c_uint32), ("data", P)]


def floor_symbol(name, restype, *argtypes):
    fn = getattr(ctypes.PyDLL(benchfloor.__file__), name)
    fn.restype, fn.argtypes = restype, list(argtypes)
    return fn


# The three call shapes, as (module function) -> (no-op function of the same shape).
CONVERTER = (C_INT, OBJ, P)         # int f(PyObject* value, void* out)
BUILDER = (OBJ, P)                  # PyObject* f(const void* data)
SIZED_BUILDER = (OBJ, P, I32)       # PyObject* f(const void* data, int32_t count)
NOOP = {CONVERTER: "qrn_bench_noop_converter", BUILDER: "qrn_bench_noop_builder",
        SIZED_BUILDER: "qrn_bench_noop_sized_builder"}


def cases():
    """(name, module function name, shape, arguments)."""
    text = "managed text \u00e9\u4e2d" * 8
    utf16 = ctypes.create_string_buffer(text.encode("utf-16-le"))
    latin1_text = "managed text \u00e9\u00e0" * 8
    latin1_utf16 = ctypes.create_string_buffer(latin1_text.encode("utf-16-le"))
    ascii_text = "managed text ab" * 8
    ascii_utf16 = ctypes.create_string_buffer(ascii_text.encode("utf-16-le"))
    decimal_words = (ctypes.c_uint32 * 4)(123456789, 987654, 0, 6 << 16)
    outs = {"i32": ctypes.c_int32(), "view": PyStringArg(), "words": (ctypes.c_uint32 * 4)(),
            "i64": (ctypes.c_int64 * 2)(), "guid": (ctypes.c_uint8 * 16)(), "variant": VariantArg()}
    out = {key: ctypes.addressof(value) for key, value in outs.items()}
    return outs, [
        ("int -> Int32", "fn_conv_py_long_to_clr_int32", CONVERTER, (123456, out["i32"])),
        ("str -> String view", "fn_conv_py_string_to_clr_string", CONVERTER, (text, out["view"])),
        ("Decimal -> Decimal", "fn_conv_py_decimal_to_clr_decimal", CONVERTER,
         (decimal.Decimal("-12345.678901234567890123"), out["words"])),
        ("datetime -> DateTime", "fn_conv_py_datetime_to_clr_datetime", CONVERTER,
         (datetime.datetime(2024, 5, 17, 13, 45, 12, 345678), out["i64"])),
        ("aware datetime -> DateTime", "fn_conv_py_datetime_to_clr_datetime", CONVERTER,
         (datetime.datetime(2024, 5, 17, 13, 45, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
          out["i64"])),
        ("timedelta -> TimeSpan", "fn_conv_py_datetimedelta_to_clr_timespan", CONVERTER,
         (datetime.timedelta(days=3, seconds=7, microseconds=11), out["i64"])),
        ("UUID -> Guid", "fn_conv_py_uuid_to_clr_guid", CONVERTER, (uuid.UUID(int=0x0123456789ABCDEF), out["guid"])),
        ("Decimal -> variant", "fn_conv_py_variant_to_clr_variant", CONVERTER, (decimal.Decimal(1), out["variant"])),
        ("datetime -> variant", "fn_conv_py_variant_to_clr_variant", CONVERTER,
         (datetime.datetime(2024, 1, 1), out["variant"])),
        ("Decimal <- Decimal", "fn_conv_clr_decimal_to_py_decimal", BUILDER, (ctypes.addressof(decimal_words),)),
        ("str <- String (120 chars, CJK)", "fn_conv_clr_string_to_py_string", SIZED_BUILDER,
         (ctypes.addressof(utf16), len(text))),
        ("str <- String (120 chars, Latin-1)", "fn_conv_clr_string_to_py_string", SIZED_BUILDER,
         (ctypes.addressof(latin1_utf16), len(latin1_text))),
        ("str <- String (120 chars, ASCII)", "fn_conv_clr_string_to_py_string", SIZED_BUILDER,
         (ctypes.addressof(ascii_utf16), len(ascii_text))),
    ], (utf16, latin1_utf16, ascii_utf16, decimal_words)


def main():
    bench = Bench("value conversions, called through ctypes", reference="ctypes no-op")
    outs, rows, keep = cases()
    for name, function, shape, args in rows:
        ns = {"fn": module_symbol(function, *shape), "noop": floor_symbol(NOOP[shape], *shape), "args": args}
        bench.case(name, "fn(*args)", ns, reference="noop(*args)", reference_name=NOOP[shape])
    del outs, keep


if __name__ == "__main__":
    main()
