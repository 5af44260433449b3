using System;
using System.Globalization;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using Quorin.Shimlab.Interop;

namespace StandIn.Testing
{
    /// <summary>
    /// Managed code using a Python file object as a <see cref="Stream"/>
    /// through the raw I/O callbacks (<see cref="PyFileStream"/>). Every probe
    /// borrows the file object for the call and disposes its adapter before
    /// returning; failures are reported through the exception callback.
    /// </summary>
    public static unsafe class PyFileProbes
    {
        /// <summary>
        /// Reads the Python file <paramref name="source"/> into a MemoryStream
        /// with reads of <paramref name="chunk"/> bytes, then writes it to the
        /// Python file <paramref name="target"/> in writes of <paramref name="chunk"/>
        /// bytes. The number of bytes copied; -1 on failure (reported).
        /// </summary>
        [UnmanagedCallersOnly]
        public static long RoundTrip(IntPtr source, IntPtr target, int chunk)
        {
            try
            {
                var memory = new MemoryStream();
                using (var from = new PyFileStream(source))
                {
                    Copy(from, memory, chunk);
                }
                memory.Position = 0;
                using (var to = new PyFileStream(target))
                {
                    Copy(memory, to, chunk);
                }
                return memory.Length;
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -1;
            }
        }

        /// <summary>Everything left in the Python file, read in chunks, as a new bytearray; null on failure.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr ReadAll(IntPtr file, int chunk)
        {
            return ProbeGuard.Run(() =>
            {
                var memory = new MemoryStream();
                using (var from = new PyFileStream(file))
                {
                    Copy(from, memory, chunk);
                }
                return Marshaller.NewByteArray(memory.ToArray());
            });
        }

        /// <summary>
        /// Copies the rest of the Python file into a new MemoryStream with reads
        /// of <paramref name="chunk"/> bytes; the count, or -1 on failure.
        /// </summary>
        [UnmanagedCallersOnly]
        public static long CopyToMemory(IntPtr file, int chunk)
        {
            try
            {
                var memory = new MemoryStream();
                using (var from = new PyFileStream(file))
                {
                    Copy(from, memory, chunk);
                }
                return memory.Length;
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -1;
            }
        }

        /// <summary>
        /// Managed code alone doing what <see cref="CopyToMemory"/> does: the
        /// managed stream behind <paramref name="handle"/> from its start copied
        /// into a new MemoryStream with reads of <paramref name="chunk"/> bytes;
        /// the count, or -1 on failure.
        /// </summary>
        [UnmanagedCallersOnly]
        public static long CopyManaged(IntPtr handle, int chunk)
        {
            try
            {
                Stream source = Handles.Require<Stream>(handle);
                source.Position = 0;
                var memory = new MemoryStream();
                Copy(source, memory, chunk);
                return memory.Length;
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -1;
            }
        }

        /// <summary>
        /// Everything a stream argument (as the stream converter wrote it)
        /// holds from its position on, read in chunks, as a new bytearray; an
        /// adapter made for a Python file object is disposed before returning.
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr ReadStreamArgument(VariantArg* value, int chunk)
        {
            return ProbeGuard.Run(() =>
            {
                Stream? stream = PyFileStream.FromArgument(value, out bool adapter);
                var memory = new MemoryStream();
                try
                {
                    if (stream is not null)
                    {
                        Copy(stream, memory, chunk);
                    }
                }
                finally
                {
                    if (adapter)
                    {
                        stream!.Dispose();
                    }
                }
                return Marshaller.NewByteArray(memory.ToArray());
            });
        }

        /// <summary>Lent blocks abandoned so far because a file object kept a view of one.</summary>
        [UnmanagedCallersOnly]
        public static int AbandonedBlocks()
        {
            return PyFileStream.AbandonedBlocks;
        }

        /// <summary>The function registered in slot <paramref name="slot"/> of the raw I/O table; null on failure.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr RawIOSlot(int slot)
        {
            return ProbeGuard.Run(() => Registry.StaticSlot(Registry.StaticTable.RawIO, slot));
        }

        /// <summary>
        /// Calls slot <paramref name="slot"/> of the raw I/O table as managed code
        /// does and takes any Python error it left: a new str "&lt;answer&gt;\n&lt;error
        /// text&gt;" (the text empty when none was pending). Arguments by slot:
        /// 0 write (file, buffer, a), 1 write_byte (file, a), 2 read (file, buffer, a),
        /// 3 readbyte, 4 seek (file, a, b), 5 truncate (file, a), 6 flush, 7 close
        /// (answer 0), 8 readable, 9 writable, 10 seekable, 11 tell, 12 length.
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr CallSlot(int slot, IntPtr file, long a, long b, byte* buffer)
        {
            return ProbeGuard.Run(() =>
            {
                long answer = slot switch
                {
                    0 => Callbacks.RawIO.fn_clbk_rawio_write(file, buffer, (int)a),
                    1 => Callbacks.RawIO.fn_clbk_rawio_write_byte(file, (int)a),
                    2 => Callbacks.RawIO.fn_clbk_rawio_read(file, buffer, (int)a),
                    3 => Callbacks.RawIO.fn_clbk_rawio_readbyte(file),
                    4 => Callbacks.RawIO.fn_clbk_rawio_seek(file, a, (int)b),
                    5 => Callbacks.RawIO.fn_clbk_rawio_truncate(file, a),
                    6 => Callbacks.RawIO.fn_clbk_rawio_flush(file),
                    7 => Close(file),
                    8 => Callbacks.RawIO.fn_clbk_rawio_readable(file),
                    9 => Callbacks.RawIO.fn_clbk_rawio_writable(file),
                    10 => Callbacks.RawIO.fn_clbk_rawio_seekable(file),
                    11 => Callbacks.RawIO.fn_clbk_rawio_tell(file),
                    12 => Callbacks.RawIO.fn_clbk_rawio_length(file),
                    _ => throw new ArgumentOutOfRangeException(nameof(slot), "The raw I/O table has slots 0 to 12."),
                };
                string? error = PyFileStream.TakePythonError();
                return Marshaller.NewStr(answer.ToString(CultureInfo.InvariantCulture) + "\n" + error);
            });
        }

        private static long Close(IntPtr file)
        {
            Callbacks.RawIO.fn_clbk_rawio_close(file);
            return 0;
        }

        /// <summary>
        /// Runs a script of stream operations on an adapter over the Python file
        /// and answers one line per operation, joined with "\n", as a new str.
        /// Operations, separated by ";": canread, canwrite, canseek, length,
        /// position, position=N, seek N ORIGIN (0 begin, 1 current, 2 end),
        /// read N (the bytes read, ASCII with \xNN escapes), readbyte,
        /// write TEXT (ASCII), writebyte N, setlength N, flush, dispose.
        /// A line is the operation's answer ("ok" for none) or
        /// "!&lt;exception type name&gt;: &lt;message on one line&gt;". The adapter is
        /// disposed at the end (leaveOpen 0: disposing closes the file).
        /// Null when the probe itself fails (reported).
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr Run(IntPtr file, byte* script, int leaveOpen)
        {
            return ProbeGuard.Run(() =>
            {
                string text = Marshal.PtrToStringUTF8((IntPtr)script) ?? string.Empty;
                var lines = new StringBuilder();
                var stream = new PyFileStream(file, leaveOpen != 0);
                try
                {
                    foreach (string op in text.Split(';', StringSplitOptions.RemoveEmptyEntries | StringSplitOptions.TrimEntries))
                    {
                        string answer;
                        try
                        {
                            answer = Step(stream, op);
                        }
                        catch (Exception ex) when (ex is not PythonErrorPending)
                        {
                            answer = "!" + ex.GetType().Name + ": " + ex.Message.Replace('\n', ' ');
                        }
                        if (lines.Length > 0)
                        {
                            lines.Append('\n');
                        }
                        lines.Append(answer);
                    }
                }
                finally
                {
                    stream.Dispose();
                }
                return Marshaller.NewStr(lines.ToString());
            });
        }

        private static string Step(Stream stream, string op)
        {
            string[] parts = op.Split(' ', 2);
            string arg = parts.Length > 1 ? parts[1] : string.Empty;
            switch (parts[0])
            {
                case "canread":
                    return stream.CanRead ? "True" : "False";
                case "canwrite":
                    return stream.CanWrite ? "True" : "False";
                case "canseek":
                    return stream.CanSeek ? "True" : "False";
                case "length":
                    return Num(stream.Length);
                case "position":
                    return Num(stream.Position);
                case "seek":
                    string[] seek = arg.Split(' ');
                    return Num(stream.Seek(long.Parse(seek[0], CultureInfo.InvariantCulture),
                        (SeekOrigin)int.Parse(seek[1], CultureInfo.InvariantCulture)));
                case "read":
                    byte[] buffer = new byte[int.Parse(arg, CultureInfo.InvariantCulture)];
                    int n = stream.Read(buffer, 0, buffer.Length);
                    return Escape(buffer.AsSpan(0, n));
                case "readbyte":
                    return Num(stream.ReadByte());
                case "write":
                    stream.Write(Encoding.ASCII.GetBytes(arg));
                    return "ok";
                case "writebyte":
                    stream.WriteByte(byte.Parse(arg, CultureInfo.InvariantCulture));
                    return "ok";
                case "setlength":
                    stream.SetLength(long.Parse(arg, CultureInfo.InvariantCulture));
                    return "ok";
                case "flush":
                    stream.Flush();
                    return "ok";
                case "dispose":
                    stream.Dispose();
                    return "ok";
                default:
                    if (parts[0].StartsWith("position=", StringComparison.Ordinal))
                    {
                        stream.Position = long.Parse(parts[0].Substring(9), CultureInfo.InvariantCulture);
                        return "ok";
                    }
                    throw new ArgumentException("Unknown stream operation '" + op + "'.");
            }
        }

        private static string Num(long value) => value.ToString(CultureInfo.InvariantCulture);

        private static string Escape(ReadOnlySpan<byte> data)
        {
            var text = new StringBuilder(data.Length);
            foreach (byte b in data)
            {
                if (b >= 0x20 && b < 0x7f && b != '\\')
                {
                    text.Append((char)b);
                }
                else
                {
                    text.Append("\\x").Append(b.ToString("x2", CultureInfo.InvariantCulture));
                }
            }
            return text.ToString();
        }

        /// <summary>Copies to the end with reads of exactly <paramref name="chunk"/> bytes.</summary>
        internal static void Copy(Stream from, Stream to, int chunk)
        {
            if (chunk <= 0)
            {
                throw new ArgumentOutOfRangeException(nameof(chunk), "The chunk size must be positive.");
            }
            byte[] buffer = new byte[chunk];
            int n;
            while ((n = from.Read(buffer, 0, chunk)) > 0)
            {
                to.Write(buffer, 0, n);
            }
        }
    }
}
