using System;

namespace Quorin.Shimlab.Interop
{
    /// <summary>The tags of a <see cref="VariantArg"/> that stands for a System.Object value.</summary>
    public static class VariantTag
    {
        /// <summary>A managed reference object (payload: its handle; null for None).</summary>
        public const int Object = 0;
        /// <summary>A managed boxed value type (payload: its handle).</summary>
        public const int Boxed = 1;
        // Python values lent for the call (payload: the PyObject*).
        public const int String = 2;
        public const int Bytes = 3;
        public const int Bool = 4;
        public const int Integer = 5;
        public const int Float = 6;
        public const int Decimal = 7;
        public const int DecimalTuple = 8;
        public const int DateTime = 9;
        public const int Date = 10;
        public const int Time = 11;
        public const int TimeDelta = 12;
        public const int Uuid = 13;
        public const int List = 14;
        public const int Tuple = 15;
    }

    /// <summary>
    /// The one marshaller between Python values and .NET values that every
    /// entry uses: a <see cref="VariantArg"/> the module made of a Python value
    /// becomes a .NET value through the module's read and buffer callbacks, and
    /// a .NET value becomes a new Python object through its write callbacks.
    /// A callback that fails leaves its Python error pending and surfaces as
    /// <see cref="PythonErrorPending"/>; entries pass every exception to
    /// <see cref="Registry.ReportException"/>, which keeps that Python error.
    /// </summary>
    internal static unsafe class Variants
    {
        /// <summary>
        /// The .NET value a variant argument stands for:
        /// <list type="table">
        /// <item>0, 1: the object behind the handle (null for a null payload)</item>
        /// <item>2 str: System.String, each code point as it is stored (lone surrogates kept)</item>
        /// <item>3 bytes-like: a copy as byte[]</item>
        /// <item>4 bool: System.Boolean (the truth value)</item>
        /// <item>5 int: Int32, Int64 or UInt64, the narrowest that holds it</item>
        /// <item>6 float: System.Double</item>
        /// <item>7 Decimal, 8 DecimalTuple: System.Decimal</item>
        /// <item>9 datetime: naive, DateTime of unspecified kind; aware, DateTimeOffset</item>
        /// <item>10 date: DateTime at midnight, unspecified kind</item>
        /// <item>11 time: as 9, on 0001-01-01 (an aware time whose UTC instant falls
        /// before that day is refused by DateTimeOffset)</item>
        /// <item>12 timedelta: System.TimeSpan</item>
        /// <item>13 UUID: System.Guid</item>
        /// <item>14 list: a List&lt;object&gt; copy, 15 tuple: an object[] copy, each element
        /// converted like this (read through the list and sequence callbacks)</item>
        /// </list>
        /// </summary>
        public static object? ToObject(VariantArg* value)
        {
            if (value == null)
            {
                throw new ArgumentNullException(nameof(value), "The variant argument pointer is null.");
            }
            int tag = value->Tag;
            IntPtr payload = value->Payload;
            if (tag == VariantTag.Object || tag == VariantTag.Boxed)
            {
                return Handles.Target(payload);
            }
            if (tag < VariantTag.String || tag > VariantTag.Tuple)
            {
                throw new NotSupportedException("A variant argument with tag " + tag + " is not supported.");
            }
            if (payload == IntPtr.Zero)
            {
                throw new ArgumentException("The variant argument with tag " + tag + " has no Python object.", nameof(value));
            }
            switch (tag)
            {
                case VariantTag.String:
                    return Marshaller.ReadStr(payload);
                case VariantTag.Bytes:
                    return Marshaller.ReadBytes(payload);
                case VariantTag.Bool:
                    return Marshaller.ReadTruth(payload);
                case VariantTag.Integer:
                    return Marshaller.ReadInteger(payload);
                case VariantTag.Float:
                    return Marshaller.ReadFloat(payload);
                case VariantTag.Decimal:
                    return Marshaller.ReadDecimalWords(payload, Callbacks.Read.fn_read_py_decimal);
                case VariantTag.DecimalTuple:
                    return Marshaller.ReadDecimalWords(payload, Callbacks.Read.fn_read_py_decimal_tuple);
                case VariantTag.DateTime:
                    return Marshaller.ReadDateTimeOrOffset(payload, Callbacks.Read.fn_read_py_vers_datetime);
                case VariantTag.Date:
                    return new DateTime(Marshaller.ReadTicks(payload, Callbacks.Read.fn_read_py_vers_date), DateTimeKind.Unspecified);
                case VariantTag.Time:
                    return Marshaller.ReadDateTimeOrOffset(payload, Callbacks.Read.fn_read_py_vers_time);
                case VariantTag.TimeDelta:
                    return TimeSpan.FromTicks(Marshaller.ReadTicks(payload, Callbacks.Read.fn_read_py_datetimedelta));
                case VariantTag.Uuid:
                    return Marshaller.ReadUuid(payload);
                case VariantTag.List:
                    return PyCollections.CopyList(payload);
                default:
                    return PyCollections.CopySequence(payload);
            }
        }

        /// <summary>
        /// A new reference to the Python object for <paramref name="value"/>:
        /// null is None; bool, every integer width, float, double, decimal,
        /// DateTime (with the local offset for the local kind), DateTimeOffset,
        /// TimeSpan, Guid, char, Version, string and byte[] (a bytearray) are
        /// built by the write callbacks and builders; any other object becomes a
        /// quorin.mirelle.Object owning a fresh handle.
        /// </summary>
        /// <exception cref="PythonErrorPending">a builder failed; its Python error is pending</exception>
        public static IntPtr ToPython(object? value)
        {
            // The types are disjoint, so the order is free: the common
            // element types are tested first.
            switch (value)
            {
                case null:
                    return Marshaller.NewNone();
                case int i32:
                    return Marshaller.NewInt32(i32);
                case string text:
                    return Marshaller.NewStr(text);
                case bool b:
                    return Marshaller.NewBool(b);
                case sbyte i8:
                    return Marshaller.NewInt32(i8);
                case short i16:
                    return Marshaller.NewInt32(i16);
                case long i64:
                    return Marshaller.NewInt64(i64);
                case nint n:
                    return Marshaller.NewInt64(n);
                case byte u8:
                    return Marshaller.NewUInt32(u8);
                case ushort u16:
                    return Marshaller.NewUInt32(u16);
                case uint u32:
                    return Marshaller.NewUInt32(u32);
                case ulong u64:
                    return Marshaller.NewUInt64(u64);
                case nuint un:
                    return Marshaller.NewUInt64(un);
                case float f:
                    return Marshaller.NewFloat(f);
                case double d:
                    return Marshaller.NewFloat(d);
                case decimal m:
                    return Marshaller.NewDecimal(m);
                case DateTime dt:
                    return Marshaller.NewDateTime(dt);
                case DateTimeOffset dto:
                    return Marshaller.NewDateTimeOffset(dto);
                case TimeSpan ts:
                    return Marshaller.NewTimeDelta(ts);
                case Guid g:
                    return Marshaller.NewUuid(g);
                case char c:
                    return Marshaller.NewChar(c);
                case Version v:
                    return Marshaller.NewVersion(v);
                case byte[] bytes:
                    return Marshaller.NewByteArray(bytes);
                default:
                    return Marshaller.NewSysObject(value);
            }
        }
    }
}
