using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Runtime.InteropServices;
using Quorin.Shimlab.Interop;

namespace StandIn.Testing
{
    /// <summary>
    /// A memory-backed stream whose Read answers a script of chunk sizes and
    /// that logs every call ("Read 1024 -> 3", "Seek -2 1 -> 3", ...).
    /// Chunk i answers the i-th Read with at most that many bytes; the last
    /// chunk size repeats; no chunks: every Read answers what was asked.
    /// </summary>
    public sealed class ScriptedStream : Stream
    {
        /// <summary>Flags of <see cref="StreamFixtures.NewScriptedStream"/>.</summary>
        public const int NotSeekable = 1, NotWritable = 2, ReadsTooMany = 4, ReadsNegative = 8, FailsOnRead = 16;

        private readonly MemoryStream inner;
        private readonly int[] chunks;
        private readonly int flags;
        private readonly List<string> log = new List<string>();
        private int reads;

        public ScriptedStream(byte[] data, int[] chunks, int flags)
        {
            inner = new MemoryStream();
            inner.Write(data, 0, data.Length);
            inner.Position = 0;
            this.chunks = chunks;
            this.flags = flags;
        }

        public string Log => string.Join("\n", log);

        public byte[] Content => inner.ToArray();

        private bool Has(int flag) => (flags & flag) != 0;

        private void Note(string line) => log.Add(line);

        public override bool CanRead
        {
            get { Note("CanRead"); return true; }
        }

        public override bool CanSeek
        {
            get { Note("CanSeek"); return !Has(NotSeekable); }
        }

        public override bool CanWrite
        {
            get { Note("CanWrite"); return !Has(NotWritable); }
        }

        public override long Length
        {
            get { Note("Length"); return inner.Length; }
        }

        public override long Position
        {
            get { Note("Position"); return inner.Position; }
            set { Note("Position=" + N(value)); inner.Position = value; }
        }

        public override void Flush() => Note("Flush");

        public override int Read(byte[] buffer, int offset, int count) => Read(buffer.AsSpan(offset, count));

        public override int Read(Span<byte> buffer)
        {
            int chunk = chunks.Length == 0 ? buffer.Length : chunks[Math.Min(reads, chunks.Length - 1)];
            reads++;
            int answer;
            if (Has(FailsOnRead))
            {
                Note("Read " + N(buffer.Length) + " -> fault");
                throw new IOException("scripted read fault");
            }
            if (Has(ReadsTooMany))
            {
                answer = buffer.Length + 1;
            }
            else if (Has(ReadsNegative))
            {
                answer = -1;
            }
            else
            {
                answer = inner.Read(buffer.Slice(0, Math.Min(buffer.Length, chunk)));
            }
            Note("Read " + N(buffer.Length) + " -> " + N(answer));
            return answer;
        }

        public override long Seek(long offset, SeekOrigin origin)
        {
            if (Has(NotSeekable))
            {
                Note("Seek " + N(offset) + " " + N((int)origin) + " -> refused");
                throw new NotSupportedException("The scripted stream does not seek.");
            }
            long position = inner.Seek(offset, origin);
            Note("Seek " + N(offset) + " " + N((int)origin) + " -> " + N(position));
            return position;
        }

        public override void SetLength(long value)
        {
            Note("SetLength " + N(value));
            if (Has(NotWritable))
            {
                throw new NotSupportedException("The scripted stream is read-only.");
            }
            inner.SetLength(value);
        }

        public override void Write(byte[] buffer, int offset, int count) => Write(buffer.AsSpan(offset, count));

        public override void Write(ReadOnlySpan<byte> buffer)
        {
            Note("Write " + N(buffer.Length));
            if (Has(NotWritable))
            {
                throw new NotSupportedException("The scripted stream is read-only.");
            }
            inner.Write(buffer);
        }

        protected override void Dispose(bool disposing)
        {
            Note("Dispose");
            base.Dispose(disposing);
        }

        private static string N(long value) => value.ToString(CultureInfo.InvariantCulture);
    }

    /// <summary>
    /// Managed streams for the stream wrapper's tests and benchmarks: the
    /// scripted stream, MemoryStream, FileStream. Each factory answers a fresh
    /// handle (null on failure, reported).
    /// </summary>
    public static unsafe class StreamFixtures
    {
        private static byte[] Bytes(byte* data, int length) =>
            length == 0 ? Array.Empty<byte>() : new ReadOnlySpan<byte>(data, length).ToArray();

        /// <summary>A <see cref="ScriptedStream"/> over a copy of the data (flags: ScriptedStream constants).</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewScriptedStream(byte* data, int length, int* chunks, int chunkCount, int flags)
        {
            return ProbeGuard.Run(() =>
            {
                int[] sizes = chunkCount == 0 ? Array.Empty<int>() : new ReadOnlySpan<int>(chunks, chunkCount).ToArray();
                return Handles.New(new ScriptedStream(Bytes(data, length), sizes, flags));
            });
        }

        /// <summary>The call log of the scripted stream behind the handle, as a new str.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr ScriptedLog(IntPtr handle)
        {
            return ProbeGuard.Run(() => Registry.NewStr(Handles.Require<ScriptedStream>(handle).Log));
        }

        /// <summary>An expandable MemoryStream holding a copy of the data, positioned at 0.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewMemoryStream(byte* data, int length)
        {
            return ProbeGuard.Run(() =>
            {
                var stream = new MemoryStream();
                stream.Write(new ReadOnlySpan<byte>(data, length));
                stream.Position = 0;
                return Handles.New(stream);
            });
        }

        /// <summary>A FileStream on the UTF-8 path: mode 0 opens for reading, 1 creates for reading and writing.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewFileStream(byte* path, int mode)
        {
            return ProbeGuard.Run(() =>
            {
                string name = Marshal.PtrToStringUTF8((IntPtr)path) ?? throw new ArgumentNullException(nameof(path));
                FileStream stream = mode == 0
                    ? new FileStream(name, FileMode.Open, FileAccess.Read)
                    : new FileStream(name, FileMode.Create, FileAccess.ReadWrite);
                return Handles.New(stream);
            });
        }

        /// <summary>
        /// The content of the MemoryStream or scripted stream behind the handle
        /// as a new bytearray.
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr Content(IntPtr handle)
        {
            return ProbeGuard.Run(() =>
            {
                object stream = Handles.Require(handle);
                byte[] content = stream switch
                {
                    ScriptedStream s => s.Content,
                    MemoryStream m => m.ToArray(),
                    _ => throw new InvalidCastException("No content of a " + stream.GetType().FullName + "."),
                };
                return Marshaller.NewByteArray(content);
            });
        }

        /// <summary>A second, fresh handle of the object behind <paramref name="handle"/>.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewHandleOf(IntPtr handle)
        {
            return ProbeGuard.Run(() => Handles.New(Handles.Require(handle)));
        }
    }
}
