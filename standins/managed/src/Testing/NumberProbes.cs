using System;
using System.Globalization;
using System.Runtime.InteropServices;
using Quorin.Shimlab.Interop;

namespace StandIn.Testing
{
    /// <summary>
    /// Probes of the number conversions: what .NET reads from the values the
    /// module's converters and read callbacks produce, and .NET values handed
    /// to Python through the write callbacks. Values are named by their
    /// <see cref="TypeCode"/>; a Boolean crosses as an int32 (0 or 1), a
    /// Decimal as its four GetBits words. Descriptions are new Python strs
    /// "&lt;full type name&gt;:&lt;invariant text&gt;", a Decimal's followed by
    /// "|lo,mid,hi,flags" (the words as unsigned numbers). Every probe catches
    /// everything and reports it; a read callback's failure leaves its Python
    /// error pending and the probe answers null at once.
    /// </summary>
    public static unsafe class NumberProbes
    {
        /// <summary>The value of type <paramref name="typeCode"/> stored at <paramref name="data"/>, described.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr Describe(int typeCode, void* data)
        {
            return ProbeGuard.Run(() => Registry.NewStr(DescribeValue(Load((TypeCode)typeCode, data))));
        }

        /// <summary>The value of type <paramref name="typeCode"/> stored at <paramref name="data"/>, built for Python by its write callback.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr Write(int typeCode, void* data)
        {
            return ProbeGuard.Run(() => ToPython(Load((TypeCode)typeCode, data)));
        }

        /// <summary>decimal.Parse of the UTF-8 text (NumberStyles.Float, invariant), described.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr ParseDecimal(byte* utf8)
        {
            return ProbeGuard.Run(() => Registry.NewStr(DescribeValue(Parse(utf8))));
        }

        /// <summary>decimal.Parse of the UTF-8 text, built for Python by write slot 7.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr ParseDecimalToPython(byte* utf8)
        {
            return ProbeGuard.Run(() => ToPython(Parse(utf8)));
        }

        /// <summary>Read slot 1 on <paramref name="obj"/>: its answer as is (1, 0 or -1).</summary>
        [UnmanagedCallersOnly]
        public static int ReadBool(IntPtr obj)
        {
            try
            {
                return Callbacks.Read.fn_read_py_bool(obj);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -2;
            }
        }

        /// <summary>
        /// Read slot 2 on <paramref name="obj"/>: "&lt;kind&gt;|" and the value as
        /// the .NET type of that kind (1 Int32, 2 Int64, 3 UInt64), described.
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr ReadLong(IntPtr obj)
        {
            return ProbeGuard.Run(() =>
            {
                long value = 0;
                int kind = Callbacks.Read.fn_read_py_vers_long(obj, &value);
                if (kind == 0)
                {
                    return IntPtr.Zero;
                }
                object number = kind switch
                {
                    1 => checked((int)value),
                    2 => value,
                    3 => (ulong)value,
                    _ => throw new InvalidOperationException("Read slot 2 answered kind " + kind + "."),
                };
                return Registry.NewStr(kind + "|" + DescribeValue(number));
            });
        }

        /// <summary>Read slot 3 on <paramref name="obj"/>, the .NET double handed back through write slot 6.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr EchoDouble(IntPtr obj)
        {
            return ProbeGuard.Run(() =>
            {
                double value = 0;
                if (Callbacks.Read.fn_read_py_double(obj, &value) == 0)
                {
                    return IntPtr.Zero;
                }
                return ToPython(value);
            });
        }

        /// <summary>Read slot 4 on <paramref name="obj"/>, the .NET decimal described.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr ReadDecimal(IntPtr obj)
        {
            return ProbeGuard.Run(() =>
            {
                decimal? value = ReadDecimalThrough(Callbacks.Read.fn_read_py_decimal, obj);
                return value is null ? IntPtr.Zero : Registry.NewStr(DescribeValue(value.Value));
            });
        }

        /// <summary>Read slot 5 on <paramref name="obj"/>, the .NET decimal described.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr ReadDecimalTuple(IntPtr obj)
        {
            return ProbeGuard.Run(() =>
            {
                decimal? value = ReadDecimalThrough(Callbacks.Read.fn_read_py_decimal_tuple, obj);
                return value is null ? IntPtr.Zero : Registry.NewStr(DescribeValue(value.Value));
            });
        }

        /// <summary>Read slot 4 on <paramref name="obj"/>, the .NET decimal handed back through write slot 7.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr EchoDecimal(IntPtr obj)
        {
            return ProbeGuard.Run(() =>
            {
                decimal? value = ReadDecimalThrough(Callbacks.Read.fn_read_py_decimal, obj);
                return value is null ? IntPtr.Zero : ToPython(value.Value);
            });
        }

        // ---- helpers ------------------------------------------------------

        private static decimal? ReadDecimalThrough(delegate* unmanaged<IntPtr, uint*, int> read, IntPtr obj)
        {
            uint* words = stackalloc uint[4];
            if (read(obj, words) == 0)
            {
                return null;
            }
            return FromWords(words);
        }

        /// <summary>The .NET decimal of four GetBits words; .NET checks the flags.</summary>
        private static decimal FromWords(uint* words)
        {
            return new decimal(new ReadOnlySpan<int>(words, 4));
        }

        private static decimal Parse(byte* utf8)
        {
            string text = Marshal.PtrToStringUTF8((IntPtr)utf8) ?? throw new ArgumentNullException(nameof(utf8));
            return decimal.Parse(text, NumberStyles.Float, CultureInfo.InvariantCulture);
        }

        private static object Load(TypeCode code, void* data)
        {
            if (data == null)
            {
                throw new ArgumentNullException(nameof(data));
            }
            return code switch
            {
                TypeCode.Boolean => *(int*)data != 0,
                TypeCode.SByte => *(sbyte*)data,
                TypeCode.Byte => *(byte*)data,
                TypeCode.Int16 => *(short*)data,
                TypeCode.UInt16 => *(ushort*)data,
                TypeCode.Int32 => *(int*)data,
                TypeCode.UInt32 => *(uint*)data,
                TypeCode.Int64 => *(long*)data,
                TypeCode.UInt64 => *(ulong*)data,
                TypeCode.Single => *(float*)data,
                TypeCode.Double => *(double*)data,
                TypeCode.Decimal => FromWords((uint*)data),
                _ => throw new ArgumentOutOfRangeException(nameof(code), "No number of type code " + code + "."),
            };
        }

        private static string DescribeValue(object value)
        {
            string text = value switch
            {
                float f => f.ToString("R", CultureInfo.InvariantCulture),
                double d => d.ToString("R", CultureInfo.InvariantCulture),
                IFormattable formattable => formattable.ToString(null, CultureInfo.InvariantCulture),
                _ => value.ToString() ?? string.Empty,
            };
            text = value.GetType().FullName + ":" + text;
            if (value is decimal m)
            {
                int[] bits = decimal.GetBits(m);
                text += "|" + (uint)bits[0] + "," + (uint)bits[1] + "," + (uint)bits[2] + "," + (uint)bits[3];
            }
            return text;
        }

        /// <summary>A new Python object for a .NET number, through the write slot of its type.</summary>
        private static IntPtr ToPython(object value)
        {
            switch (value)
            {
                case bool b:
                    return Callbacks.Write.fn_write_py_bool(b ? 1 : 0);
                case sbyte or short or int:
                    return Callbacks.Write.fn_write_py_long(Convert.ToInt32(value, CultureInfo.InvariantCulture));
                case byte or ushort or uint:
                    return Callbacks.Write.fn_write_py_ulong(Convert.ToUInt32(value, CultureInfo.InvariantCulture));
                case long l:
                    return Callbacks.Write.fn_write_py_longlong(l);
                case ulong u:
                    return Callbacks.Write.fn_write_py_ulonglong(u);
                case float f:
                    return Callbacks.Write.fn_write_py_double(f);
                case double d:
                    return Callbacks.Write.fn_write_py_double(d);
                case decimal m:
                    int* bits = stackalloc int[4];
                    decimal.GetBits(m, new Span<int>(bits, 4));
                    return Callbacks.Write.fn_write_py_decimal((uint*)bits);
                default:
                    throw new ArgumentException("No write slot for " + value.GetType().FullName + ".", nameof(value));
            }
        }
    }
}
