using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// A callback into Python failed and left its Python error pending. The
    /// entry that called it returns at once (0 / null) and does not report a
    /// managed exception, which would replace the Python error.
    /// </summary>
    public sealed class PythonErrorPending : Exception
    {
        public PythonErrorPending()
            : base("A Python error is pending.")
        {
        }
    }

    /// <summary>
    /// A byte-buffer view filled by buffer slot 2: once <see cref="Acquired"/>
    /// is set the view must be released with buffer slot 3, also after a failure.
    /// 32 bytes.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct PyBytesArg
    {
        public int Acquired;
        public IntPtr View;
        public IntPtr Data;
        public int Length;
    }

    /// <summary>A version number: <see cref="Count"/> -1 for None, else 2 to 4 elements.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct PySysVersionArg
    {
        public int Count;
        public int Major;
        public int Minor;
        public int Build;
        public int Revision;
    }

    /// <summary>
    /// The one form in which a DateTime crosses between the module and managed
    /// code, both ways: its date data, the ticks since 0001-01-01 in bits 0 to
    /// 61 and the kind in bits 62 and 63 (0 unspecified, 1 UTC, 2 local; 3 is
    /// .NET's own mark of a local time in the repeated hour of a clock change,
    /// read as local).
    /// </summary>
    public static class DateData
    {
        private const int KindShift = 62;
        private const long TicksMask = (1L << KindShift) - 1;

        /// <summary>
        /// The DateTime of <paramref name="dateData"/>, its kind kept. Ticks
        /// beyond DateTime.MaxValue are an ArgumentOutOfRangeException (the
        /// module's converter never makes them).
        /// </summary>
        public static DateTime ToDateTime(long dateData)
        {
            long ticks = dateData & TicksMask;
            if (ticks > DateTime.MaxValue.Ticks)
            {
                throw new ArgumentOutOfRangeException(nameof(dateData), dateData,
                    "The date data holds " + ticks + " ticks, beyond DateTime.MaxValue.");
            }
            DateTimeKind kind = (int)((ulong)dateData >> KindShift) switch
            {
                0 => DateTimeKind.Unspecified,
                1 => DateTimeKind.Utc,
                _ => DateTimeKind.Local,
            };
            return new DateTime(ticks, kind);
        }

        /// <summary>The date data of <paramref name="value"/>.</summary>
        public static long Of(DateTime value) => (long)((ulong)value.Ticks | ((ulong)value.Kind << KindShift));
    }

    /// <summary>
    /// Typed access to the read, write and buffer callbacks of the module. A
    /// read or write callback that fails leaves its Python error pending and
    /// becomes a <see cref="PythonErrorPending"/>; a slot the module has not
    /// registered is a <see cref="NotSupportedException"/>.
    /// </summary>
    internal static unsafe class Marshaller
    {
        /// <summary>
        /// A slot of a static callback table. A value kind whose callback the
        /// module has not registered cannot be served: NotSupportedException.
        /// </summary>
        public static IntPtr Slot(Registry.StaticTable table, int slot)
        {
            IntPtr fn = Registry.StaticTables == null ? IntPtr.Zero : Registry.StaticSlot(table, slot);
            if (fn == IntPtr.Zero)
            {
                throw new NotSupportedException(
                    "Slot " + slot + " of the " + table + " callback table is not registered.");
            }
            return fn;
        }

        /// <summary>The result of a write callback: a new reference, or a pending Python error.</summary>
        private static IntPtr Built(IntPtr obj) => obj != IntPtr.Zero ? obj : throw new PythonErrorPending();

        // ---- reading Python values -----------------------------------------

        /// <summary>The text of a Python str, read through its storage view (lone surrogates kept).</summary>
        public static string ReadStr(IntPtr obj)
        {
            PyStringArg view = default;
            if (Callbacks.Read.fn_read_py_string(obj, &view) == 0)
            {
                throw new PythonErrorPending();
            }
            return StringFromView(&view) ?? throw new InvalidOperationException("The string view has no length.");
        }

        /// <summary>
        /// The text of a string view in its own width: Latin-1, UCS-2 or UCS-4
        /// code points; code points beyond the Basic Multilingual Plane become
        /// surrogate pairs, lone surrogates stay as they are. Null for length -1.
        /// </summary>
        public static string? StringFromView(PyStringArg* view)
        {
            int length = view->Length;
            if (length == -1)
            {
                return null;
            }
            if (length < 0)
            {
                throw new ArgumentOutOfRangeException(nameof(view), "The string view has the length " + length + ".");
            }
            if (length == 0)
            {
                return string.Empty;
            }
            switch (view->Width)
            {
                case 1:
                    return Encoding.Latin1.GetString((byte*)view->Data, length);
                case 2:
                    return new string((char*)view->Data, 0, length);
                case 4:
                    {
                        uint* p = (uint*)view->Data;
                        int units = length;
                        for (int i = 0; i < length; i++)
                        {
                            if (p[i] > 0xFFFF)
                            {
                                units++;
                            }
                        }
                        var text = new char[units];
                        int j = 0;
                        for (int i = 0; i < length; i++)
                        {
                            uint cp = p[i];
                            if (cp > 0xFFFF)
                            {
                                cp -= 0x10000;
                                text[j++] = (char)(0xD800 + (cp >> 10));
                                text[j++] = (char)(0xDC00 + (cp & 0x3FF));
                            }
                            else
                            {
                                text[j++] = (char)cp;
                            }
                        }
                        return new string(text);
                    }
                default:
                    throw new ArgumentException("Unknown string width " + view->Width + ".", nameof(view));
            }
        }

        /// <summary>A copy of the bytes of a bytes-like object; the view is released in every case.</summary>
        public static byte[] ReadBytes(IntPtr obj)
        {
            nuint size = Callbacks.Buffer.fn_get_sizeof_py_byffer();
            var create = Callbacks.Buffer.fn_create_py_byffer;
            var read = Callbacks.Buffer.fn_read_py_buffer;
            var release = Callbacks.Buffer.fn_release_py_buffer;
            IntPtr view = (IntPtr)NativeMemory.Alloc(size);
            try
            {
                PyBytesArg arg = default;
                arg.View = create(view);
                try
                {
                    if (read(obj, &arg) == 0)
                    {
                        throw new PythonErrorPending();
                    }
                    return new ReadOnlySpan<byte>((void*)arg.Data, arg.Length).ToArray();
                }
                finally
                {
                    if (arg.Acquired != 0)
                    {
                        release(view);
                    }
                }
            }
            finally
            {
                NativeMemory.Free((void*)view);
            }
        }

        public static bool ReadTruth(IntPtr obj)
        {
            int truth = Callbacks.Read.fn_read_py_bool(obj);
            return truth >= 0 ? truth != 0 : throw new PythonErrorPending();
        }

        /// <summary>An integer as the narrowest of Int32, Int64 and UInt64 that holds it.</summary>
        public static object ReadInteger(IntPtr obj)
        {
            long value;
            int kind = Callbacks.Read.fn_read_py_vers_long(obj, &value);
            return kind switch
            {
                1 => (object)(int)value,
                2 => (object)value,
                3 => (object)(ulong)value,
                0 => throw new PythonErrorPending(),
                _ => throw new InvalidOperationException("Read slot 2 answered the unknown kind " + kind + "."),
            };
        }

        public static double ReadFloat(IntPtr obj)
        {
            double value;
            if (Callbacks.Read.fn_read_py_double(obj, &value) == 0)
            {
                throw new PythonErrorPending();
            }
            return value;
        }

        /// <summary>
        /// A decimal through <paramref name="read"/>, the read callback of a
        /// Decimal or of a decimal tuple.
        /// </summary>
        public static decimal ReadDecimalWords(IntPtr obj, delegate* unmanaged<IntPtr, uint*, int> read)
        {
            uint* words = stackalloc uint[4];
            if (read(obj, words) == 0)
            {
                throw new PythonErrorPending();
            }
            return DecimalFromWords(words);
        }

        /// <summary>The decimal of the words lo, mid, hi, flags (the GetBits order).</summary>
        public static decimal DecimalFromWords(uint* words)
        {
            return new decimal(new[] { (int)words[0], (int)words[1], (int)words[2], (int)words[3] });
        }

        /// <summary>
        /// A date-time or time through <paramref name="read"/>, the read callback
        /// of a datetime or of a time: naive values become an unspecified-kind
        /// DateTime, aware ones a DateTimeOffset (a time lies on 0001-01-01).
        /// </summary>
        public static object ReadDateTimeOrOffset(IntPtr obj, delegate* unmanaged<IntPtr, long*, int> read)
        {
            long* ticks = stackalloc long[2];
            int kind = read(obj, ticks);
            return kind switch
            {
                // Boxed apiece: DateTime converts to DateTimeOffset implicitly.
                1 => (object)new DateTime(ticks[0], DateTimeKind.Unspecified),
                2 => (object)new DateTimeOffset(ticks[0], TimeSpan.FromTicks(ticks[1])),
                0 => throw new PythonErrorPending(),
                _ => throw new InvalidOperationException("The date-time read callback answered the unknown kind " + kind + "."),
            };
        }

        /// <summary>
        /// Ticks through <paramref name="read"/>, a read callback that answers 1
        /// on success (the date and the timedelta callbacks).
        /// </summary>
        public static long ReadTicks(IntPtr obj, delegate* unmanaged<IntPtr, long*, int> read)
        {
            long ticks;
            if (read(obj, &ticks) == 0)
            {
                throw new PythonErrorPending();
            }
            return ticks;
        }

        public static Guid ReadUuid(IntPtr obj)
        {
            byte* bytes = stackalloc byte[16];
            if (Callbacks.Read.fn_read_py_guid(obj, bytes) == 0)
            {
                throw new PythonErrorPending();
            }
            return new Guid(new ReadOnlySpan<byte>(bytes, 16));
        }

        // ---- building Python values ----------------------------------------

        public static IntPtr NewNone()
        {
            IntPtr none = Registry.PyNone();
            Registry.XIncRef(none);
            return none;
        }

        public static IntPtr NewBool(bool value) =>
            Built(Callbacks.Write.fn_write_py_bool(value ? 1 : 0));

        public static IntPtr NewInt32(int value) =>
            Built(Callbacks.Write.fn_write_py_long(value));

        public static IntPtr NewUInt32(uint value) =>
            Built(Callbacks.Write.fn_write_py_ulong(value));

        public static IntPtr NewInt64(long value) =>
            Built(Callbacks.Write.fn_write_py_longlong(value));

        public static IntPtr NewUInt64(ulong value) =>
            Built(Callbacks.Write.fn_write_py_ulonglong(value));

        public static IntPtr NewFloat(double value) =>
            Built(Callbacks.Write.fn_write_py_double(value));

        public static IntPtr NewDecimal(decimal value)
        {
            Span<int> bits = stackalloc int[4];
            decimal.GetBits(value, bits);
            fixed (int* words = bits)
            {
                return Built(Callbacks.Write.fn_write_py_decimal((uint*)words));
            }
        }

        /// <summary>
        /// A DateTime as its date data and, for the local kind, the local UTC
        /// offset at that time.
        /// </summary>
        public static IntPtr NewDateTime(DateTime value)
        {
            long offset = value.Kind == DateTimeKind.Local ? TimeZoneInfo.Local.GetUtcOffset(value).Ticks : 0;
            return Built(Callbacks.Write.fn_write_py_date_time(DateData.Of(value), offset));
        }

        public static IntPtr NewDateTimeOffset(DateTimeOffset value) =>
            Built(Callbacks.Write.fn_write_py_date_time_offset(value.Ticks, value.Offset.Ticks));

        public static IntPtr NewTimeDelta(TimeSpan value) =>
            Built(Callbacks.Write.fn_write_py_datetimedelta(value.Ticks));

        /// <summary>A uuid.UUID of the Guid's memory form (the bytes_le order).</summary>
        public static IntPtr NewUuid(Guid value)
        {
            byte* bytes = stackalloc byte[16];
            if (!value.TryWriteBytes(new Span<byte>(bytes, 16)))
            {
                throw new InvalidOperationException("A Guid did not fit 16 bytes.");
            }
            return Built(Callbacks.Write.fn_write_py_guid(bytes));
        }

        public static IntPtr NewChar(char value) =>
            Built(Callbacks.Write.fn_write_py_char(value));

        /// <summary>A tuple of the version's 2, 3 or 4 defined elements; None for null.</summary>
        public static IntPtr NewVersion(Version? value)
        {
            PySysVersionArg arg = default;
            arg.Count = -1;
            if (value is not null)
            {
                arg.Count = value.Build < 0 ? 2 : value.Revision < 0 ? 3 : 4;
                arg.Major = value.Major;
                arg.Minor = value.Minor;
                arg.Build = value.Build;
                arg.Revision = value.Revision;
            }
            return Built(Callbacks.Write.fn_write_py_sysversion(&arg));
        }

        /// <summary>A str through the string builder (strict: a lone surrogate is a Python error).</summary>
        public static IntPtr NewStr(string value)
        {
            if (Callbacks.Single.fn_conv_clr_string_to_py_string == null)
            {
                throw new NotSupportedException("The string builder is not registered.");
            }
            return Built(Registry.NewStr(value));
        }

        /// <summary>A bytearray holding a copy of the bytes.</summary>
        public static IntPtr NewByteArray(byte[] value)
        {
            if (Callbacks.Single.fn_conv_clr_bytes_to_py_bytes == null)
            {
                throw new NotSupportedException("The bytes builder is not registered.");
            }
            return Built(Registry.NewByteArray(value));
        }

        /// <summary>
        /// A Python object (quorin.mirelle.Object) owning a fresh handle of
        /// <paramref name="value"/>; the module gives the handle back when it
        /// cannot make the object.
        /// </summary>
        public static IntPtr NewSysObject(object value)
        {
            var write = Callbacks.Write.fn_write_py_sysobj;
            return Built(write(Handles.New(value)));
        }
    }
}
