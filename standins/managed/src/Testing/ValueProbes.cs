using System;
using System.Globalization;
using System.Linq;
using System.Runtime.InteropServices;
using Quorin.Shimlab.Interop;

namespace StandIn.Testing
{
    /// <summary>
    /// Probes of the value marshaller, for tests only: what .NET received from
    /// a variant or an argument record, .NET values built from raw input and
    /// handed to Python, and echoes of Python values through a real .NET value.
    /// Every probe catches everything; a Python error left by a callback stays
    /// pending, any other failure is reported as a managed exception.
    ///
    /// A description is "&lt;.NET type full name&gt;|&lt;detail&gt;" ("null" for null):
    /// String: its UTF-16 units as 4-digit upper-case hex, space-separated;
    /// Byte[]: lower-case hex; Char: its unit as 4-digit hex; Decimal: invariant
    /// text, then "|" and GetBits joined by ","; DateTime: ticks "|" kind;
    /// DateTimeOffset: ticks "|" offset ticks; TimeSpan: ticks; Double and
    /// Single: round-trip text; anything else: its invariant text.
    /// </summary>
    public static unsafe class ValueProbes
    {
        /// <summary>Describes the .NET value <c>Variants.ToObject</c> makes of the variant.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr DescribeVariant(VariantArg* value)
        {
            return ProbeGuard.Run(() => Marshaller.NewStr(Describe(Variants.ToObject(value))));
        }

        /// <summary>The variant through a real .NET value and back: ToObject, then ToPython.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr EchoVariant(VariantArg* value)
        {
            return ProbeGuard.Run(() => Variants.ToPython(Variants.ToObject(value)));
        }

        /// <summary>
        /// A .NET value of the named kind made from the UTF-8 <paramref name="text"/>,
        /// handed to Python through <c>Variants.ToPython</c>. Kinds: null, bool, sbyte,
        /// byte, int16, uint16, int32, uint32, int64, uint64, nint, nuint, single,
        /// double, decimal (invariant texts); char (the unit in decimal); string (UTF-16
        /// units in hex, space-separated); bytes (hex); guid; version; datetime
        /// ("ticks:kind"); dto ("ticks:offset ticks"); timespan (ticks); enum (a
        /// System.DayOfWeek name); object (a new System.Object).
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr Build(byte* kind, byte* text)
        {
            return ProbeGuard.Run(() =>
            {
                string k = Marshal.PtrToStringUTF8((IntPtr)kind) ?? throw new ArgumentNullException(nameof(kind));
                string t = Marshal.PtrToStringUTF8((IntPtr)text) ?? string.Empty;
                return Variants.ToPython(Make(k, t));
            });
        }

        /// <summary>Describes a string view record as .NET reads it (null for length -1).</summary>
        [UnmanagedCallersOnly]
        public static IntPtr DescribeString(PyStringArg* view)
        {
            return ProbeGuard.Run(() => Marshaller.NewStr(Describe(Marshaller.StringFromView(view))));
        }

        /// <summary>Describes the bytes of a buffer view record (data, length) as a byte[].</summary>
        [UnmanagedCallersOnly]
        public static IntPtr DescribeBytes(PyBytesArg* view)
        {
            return ProbeGuard.Run(() =>
            {
                var bytes = new ReadOnlySpan<byte>((void*)view->Data, view->Length).ToArray();
                return Marshaller.NewStr(Describe(bytes));
            });
        }

        /// <summary>Describes a version record as the System.Version it makes (null for count -1).</summary>
        [UnmanagedCallersOnly]
        public static IntPtr DescribeVersion(PySysVersionArg* version)
        {
            return ProbeGuard.Run(() =>
            {
                Version? v = version->Count switch
                {
                    -1 => null,
                    2 => new Version(version->Major, version->Minor),
                    3 => new Version(version->Major, version->Minor, version->Build),
                    4 => new Version(version->Major, version->Minor, version->Build, version->Revision),
                    _ => throw new ArgumentException("A version record with " + version->Count + " elements."),
                };
                return Marshaller.NewStr(Describe(v));
            });
        }

        /// <summary>Describes 16 bytes as the System.Guid whose memory form they are.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr DescribeGuid(byte* bytes)
        {
            return ProbeGuard.Run(() => Marshaller.NewStr(Describe(new Guid(new ReadOnlySpan<byte>(bytes, 16)))));
        }

        /// <summary>Describes a UTF-16 unit as the System.Char it is.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr DescribeChar(ushort unit)
        {
            return ProbeGuard.Run(() => Marshaller.NewStr(Describe((char)unit)));
        }

        /// <summary>1 when the two handles hold the very same object, else 0.</summary>
        [UnmanagedCallersOnly]
        public static int SameTarget(IntPtr first, IntPtr second)
        {
            try
            {
                return ReferenceEquals(Handles.Target(first), Handles.Target(second)) ? 1 : 0;
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -1;
            }
        }

        // ---- helpers ---------------------------------------------------------

        private static string Describe(object? value)
        {
            if (value is null)
            {
                return "null";
            }
            string detail = value switch
            {
                string s => string.Join(" ", s.Select(c => ((int)c).ToString("X4", CultureInfo.InvariantCulture))),
                byte[] b => Convert.ToHexString(b).ToLowerInvariant(),
                char c => ((int)c).ToString("X4", CultureInfo.InvariantCulture),
                decimal m => m.ToString(CultureInfo.InvariantCulture) + "|" +
                    string.Join(",", decimal.GetBits(m).Select(w => ((uint)w).ToString(CultureInfo.InvariantCulture))),
                DateTime dt => dt.Ticks.ToString(CultureInfo.InvariantCulture) + "|" + dt.Kind,
                DateTimeOffset dto => dto.Ticks.ToString(CultureInfo.InvariantCulture) + "|" +
                    dto.Offset.Ticks.ToString(CultureInfo.InvariantCulture),
                TimeSpan ts => ts.Ticks.ToString(CultureInfo.InvariantCulture),
                double d => d.ToString("R", CultureInfo.InvariantCulture),
                float f => f.ToString("R", CultureInfo.InvariantCulture),
                _ => Convert.ToString(value, CultureInfo.InvariantCulture) ?? string.Empty,
            };
            return value.GetType().FullName + "|" + detail;
        }

        private static object? Make(string kind, string text)
        {
            CultureInfo inv = CultureInfo.InvariantCulture;
            switch (kind)
            {
                case "null": return null;
                case "bool": return bool.Parse(text);
                case "sbyte": return sbyte.Parse(text, inv);
                case "byte": return byte.Parse(text, inv);
                case "int16": return short.Parse(text, inv);
                case "uint16": return ushort.Parse(text, inv);
                case "int32": return int.Parse(text, inv);
                case "uint32": return uint.Parse(text, inv);
                case "int64": return long.Parse(text, inv);
                case "uint64": return ulong.Parse(text, inv);
                case "nint": return nint.Parse(text, inv);
                case "nuint": return nuint.Parse(text, inv);
                case "single": return float.Parse(text, NumberStyles.Float, inv);
                case "double": return double.Parse(text, NumberStyles.Float, inv);
                case "decimal": return decimal.Parse(text, NumberStyles.Float, inv);
                case "char": return (char)ushort.Parse(text, inv);
                case "string":
                    return new string(text.Split(' ', StringSplitOptions.RemoveEmptyEntries)
                        .Select(u => (char)ushort.Parse(u, NumberStyles.HexNumber, inv)).ToArray());
                case "bytes": return Convert.FromHexString(text);
                case "guid": return Guid.Parse(text);
                case "version": return Version.Parse(text);
                case "datetime":
                    {
                        string[] parts = text.Split(':');
                        return new DateTime(long.Parse(parts[0], inv), (DateTimeKind)int.Parse(parts[1], inv));
                    }
                case "dto":
                    {
                        string[] parts = text.Split(':');
                        return new DateTimeOffset(long.Parse(parts[0], inv), TimeSpan.FromTicks(long.Parse(parts[1], inv)));
                    }
                case "timespan": return TimeSpan.FromTicks(long.Parse(text, inv));
                case "enum": return Enum.Parse<DayOfWeek>(text);
                case "object": return new object();
                default: throw new ArgumentException("Unknown value kind '" + kind + "'.", nameof(kind));
            }
        }
    }
}
