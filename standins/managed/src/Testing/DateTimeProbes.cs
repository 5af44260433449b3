using System;
using System.Globalization;
using System.Runtime.InteropServices;
using Quorin.Shimlab.Interop;

namespace StandIn.Testing
{
    /// <summary>
    /// Probes of the date and time conversions. A DateTime crosses as its date
    /// data (ticks in bits 0-61, kind in bits 62-63), a DateTimeOffset as wall
    /// ticks and offset ticks, a TimeSpan as ticks. Descriptions are new Python
    /// strs built from real .NET values, fields joined by '|':
    /// DateTime "ticks|kind|o-text", DateTimeOffset "ticks|offset ticks|o-text",
    /// TimeSpan "ticks|c-text". Every probe catches everything and reports it;
    /// a read callback's failure leaves its Python error pending and the probe
    /// answers null at once.
    /// </summary>
    public static unsafe class DateTimeProbes
    {

        /// <summary>The DateTime of <paramref name="dateData"/> as every managed receiver decodes it, described.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr DescribeDateData(long dateData)
        {
            return ProbeGuard.Run(() => Registry.NewStr(Describe(DateData.ToDateTime(dateData))));
        }

        /// <summary>new DateTimeOffset(wallTicks, offset), described.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr DescribeDateTimeOffset(long wallTicks, long offsetTicks)
        {
            return ProbeGuard.Run(() => Registry.NewStr(Describe(new DateTimeOffset(wallTicks, new TimeSpan(offsetTicks)))));
        }

        /// <summary>new TimeSpan(ticks), described.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr DescribeTimeSpan(long ticks)
        {
            return ProbeGuard.Run(() => Registry.NewStr(Describe(new TimeSpan(ticks))));
        }

        /// <summary>
        /// Read slot 6: "DateTime|" and the unspecified DateTime of a naive value,
        /// or "DateTimeOffset|" and the DateTimeOffset of an aware one.
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr ReadDateTime(IntPtr obj)
        {
            return ProbeGuard.Run(() =>
            {
                return ReadDateTimeValue(obj) switch
                {
                    DateTime dt => Registry.NewStr("DateTime|" + Describe(dt)),
                    DateTimeOffset dto => Registry.NewStr("DateTimeOffset|" + Describe(dto)),
                    _ => throw new InvalidOperationException("unreachable"),
                };
            });
        }

        /// <summary>Read slot 7: the unspecified DateTime of the date's midnight, described.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr ReadDate(IntPtr obj)
        {
            return ProbeGuard.Run(() =>
            {
                long ticks = 0;
                if (Callbacks.Read.fn_read_py_vers_date(obj, &ticks) == 0)
                {
                    return IntPtr.Zero;
                }
                return Registry.NewStr(Describe(new DateTime(ticks, DateTimeKind.Unspecified)));
            });
        }

        /// <summary>
        /// Read slot 8: "&lt;answer&gt;|" and the time of day as a TimeSpan, then for
        /// an aware time "|" and the offset as a TimeSpan.
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr ReadTime(IntPtr obj)
        {
            return ProbeGuard.Run(() =>
            {
                long* values = stackalloc long[2];
                int answer = Callbacks.Read.fn_read_py_vers_time(obj, values);
                return answer switch
                {
                    0 => IntPtr.Zero,
                    1 => Registry.NewStr("1|" + Describe(new TimeSpan(values[0]))),
                    2 => Registry.NewStr("2|" + Describe(new TimeSpan(values[0])) + "|" + Describe(new TimeSpan(values[1]))),
                    _ => throw new InvalidOperationException("Read slot 8 answered " + answer + "."),
                };
            });
        }

        /// <summary>Read slot 9: the TimeSpan, described.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr ReadTimeSpan(IntPtr obj)
        {
            return ProbeGuard.Run(() =>
            {
                return Registry.NewStr(Describe(ReadTimeSpanValue(obj)));
            });
        }

        /// <summary>
        /// Builds new DateTime(ticks, kind) and hands its date data to write slot 8,
        /// with TimeZoneInfo.Local's offset at that time for the local kind.
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr WriteDateTime(long ticks, int kind)
        {
            return ProbeGuard.Run(() => Marshaller.NewDateTime(new DateTime(ticks, (DateTimeKind)kind)));
        }

        /// <summary>new DateTime(utcTicks, Utc).ToLocalTime() through write slot 8.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr WriteUtcAsLocal(long utcTicks)
        {
            return ProbeGuard.Run(() => Marshaller.NewDateTime(new DateTime(utcTicks, DateTimeKind.Utc).ToLocalTime()));
        }

        /// <summary>new DateTimeOffset(wallTicks, offset) through write slot 9.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr WriteDateTimeOffset(long wallTicks, long offsetTicks)
        {
            return ProbeGuard.Run(() => Marshaller.NewDateTimeOffset(new DateTimeOffset(wallTicks, new TimeSpan(offsetTicks))));
        }

        /// <summary>new TimeSpan(ticks) through write slot 10.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr WriteTimeSpan(long ticks)
        {
            return ProbeGuard.Run(() => Marshaller.NewTimeDelta(new TimeSpan(ticks)));
        }

        /// <summary>
        /// Write slot 11 with the UTF-8 name as a .NET string (null: name length -1)
        /// and the offset of new TimeSpan(offsetTicks).
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr WriteTimeZone(byte* utf8Name, long offsetTicks)
        {
            return ProbeGuard.Run(() =>
            {
                string? name = Marshal.PtrToStringUTF8((IntPtr)utf8Name);
                var fn = Callbacks.Write.fn_write_py_timezone;
                long offset = new TimeSpan(offsetTicks).Ticks;
                fixed (char* p = name)
                {
                    return fn(p, name is null ? -1 : name.Length, offset);
                }
            });
        }

        /// <summary>Read slot 6 and back through write slot 8 (naive) or 9 (aware).</summary>
        [UnmanagedCallersOnly]
        public static IntPtr EchoDateTime(IntPtr obj)
        {
            return ProbeGuard.Run(() =>
            {
                return ReadDateTimeValue(obj) switch
                {
                    DateTime dt => Marshaller.NewDateTime(dt),
                    DateTimeOffset dto => Marshaller.NewDateTimeOffset(dto),
                    _ => throw new InvalidOperationException("unreachable"),
                };
            });
        }

        /// <summary>Read slot 9 and back through write slot 10.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr EchoTimeSpan(IntPtr obj)
        {
            return ProbeGuard.Run(() =>
            {
                return Marshaller.NewTimeDelta(ReadTimeSpanValue(obj));
            });
        }

        // ---- helpers ------------------------------------------------------

        // A read that fails throws PythonErrorPending: the guard answers null and leaves the Python error.

        /// <summary>A DateTime or DateTimeOffset read through slot 6, as the marshaller reads it.</summary>
        private static object ReadDateTimeValue(IntPtr obj) =>
            Marshaller.ReadDateTimeOrOffset(obj, Callbacks.Read.fn_read_py_vers_datetime);

        /// <summary>A TimeSpan read through slot 9, as the marshaller reads it.</summary>
        private static TimeSpan ReadTimeSpanValue(IntPtr obj) =>
            TimeSpan.FromTicks(Marshaller.ReadTicks(obj, Callbacks.Read.fn_read_py_datetimedelta));

        private static string Describe(DateTime value)
        {
            return value.Ticks + "|" + value.Kind + "|" + value.ToString("o", CultureInfo.InvariantCulture);
        }

        private static string Describe(DateTimeOffset value)
        {
            return value.Ticks + "|" + value.Offset.Ticks + "|" + value.ToString("o", CultureInfo.InvariantCulture);
        }

        private static string Describe(TimeSpan value)
        {
            return value.Ticks + "|" + value.ToString("c", CultureInfo.InvariantCulture);
        }
    }
}
