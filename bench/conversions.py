"""Cost of the value conversions, per call, in nanoseconds.

Each converter is called through ctypes on the loaded module; the cost of the
same ctypes call shape to a converter that does almost nothing (the handle
converter given None) is measured the same way and subtracted, so the figures
are close to the conversions' own.

    tools/pyrun default bench/conversions.py [--repeat N]
"""
import argparse
import ctypes
import datetime
import decimal
import os
import sys
import timeit
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python"))

import quorin.ormelplexo  # noqa: E402,F401  (starts the runtime)
from support import VariantArg, module_symbol  # noqa: E402

OBJ, P, C_INT = ctypes.py_object, ctypes.c_void_p, ctypes.c_int


class PyStringArg(ctypes.Structure):
    _fields_ = [("length", ctypes.c_int32), ("kind", ctypes.c_uint32), ("data", P)]


def converter(name, out):
    fn = module_symbol(name, C_INT, OBJ, P)
    ref = ctypes.addressof(out)
    return lambda value: fn(value, ref)


def cases():
    words = (ctypes.c_uint32 * 4)()
    i64 = (ctypes.c_int64 * 2)()
    guid = (ctypes.c_uint8 * 16)()
    view = PyStringArg()
    variant = VariantArg()
    i32 = ctypes.c_int32()
    build_decimal = module_symbol("fn_conv_clr_decimal_to_py_decimal", OBJ, P)
    build_string = module_symbol("fn_conv_clr_string_to_py_string", OBJ, P, ctypes.c_int32)
    text = "managed text \u00e9\u4e2d" * 8
    utf16 = ctypes.create_string_buffer(text.encode("utf-16-le"))
    decimal_words = (ctypes.c_uint32 * 4)(123456789, 987654, 0, 6 << 16)
    return [
        ("int -> Int32", converter("fn_conv_py_long_to_clr_int32", i32), 123456),
        ("str -> String view", converter("fn_conv_py_string_to_clr_string", view), text),
        ("Decimal -> Decimal", converter("fn_conv_py_decimal_to_clr_decimal", words),
         decimal.Decimal("-12345.678901234567890123")),
        ("datetime -> DateTime", converter("fn_conv_py_datetime_to_clr_datetime", i64),
         datetime.datetime(2024, 5, 17, 13, 45, 12, 345678)),
        ("aware datetime -> DateTime", converter("fn_conv_py_datetime_to_clr_datetime", i64),
         datetime.datetime(2024, 5, 17, 13, 45, tzinfo=datetime.timezone(datetime.timedelta(hours=2)))),
        ("timedelta -> TimeSpan", converter("fn_conv_py_datetimedelta_to_clr_timespan", i64),
         datetime.timedelta(days=3, seconds=7, microseconds=11)),
        ("UUID -> Guid", converter("fn_conv_py_uuid_to_clr_guid", guid), uuid.UUID(int=0x0123456789ABCDEF)),
        ("Decimal -> variant", converter("fn_conv_py_variant_to_clr_variant", variant), decimal.Decimal(1)),
        ("datetime -> variant", converter("fn_conv_py_variant_to_clr_variant", variant),
         datetime.datetime(2024, 1, 1)),
        ("Decimal <- Decimal", lambda _: build_decimal(ctypes.addressof(decimal_words)), None),
        ("str <- String", lambda _: build_string(ctypes.addressof(utf16), len(text)), None),
    ]


def per_call_ns(fn, value, repeat, number):
    return min(timeit.repeat(lambda: fn(value), repeat=repeat, number=number)) / number * 1e9


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--number", type=int, default=20000)
    args = parser.parse_args()

    empty = converter("fn_conv_py_obj_to_clr_gen_handle", VariantArg())
    baseline = per_call_ns(empty, None, args.repeat, args.number)
    print("Python %d.%d, ctypes call baseline %.0f ns (subtracted)" % (sys.version_info[:2] + (baseline,)))
    for name, fn, value in cases():
        cost = per_call_ns(fn, value, args.repeat, args.number) - baseline
        print("  %-28s %8.0f ns" % (name, cost))


if __name__ == "__main__":
    main()
