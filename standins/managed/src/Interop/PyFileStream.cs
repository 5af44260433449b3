using System;
using System.Collections.Generic;
using System.IO;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// A <see cref="Stream"/> over a Python file object (io.RawIOBase,
    /// io.BufferedIOBase, quorin.zentak.BytesAsStream), driven through the
    /// module's raw I/O callbacks. Used on the thread that holds the interpreter
    /// lock, during a call from Python.
    /// <para>
    /// The adapter holds one reference to the file object, taken with the
    /// object API's xincref when it is made and given back by
    /// <see cref="Stream.Dispose()"/>; there is no finalizer, so an adapter that
    /// is never disposed keeps the file object alive rather than releasing it
    /// on another thread.
    /// </para>
    /// <para>
    /// Disposing leaves the Python file open (the Python caller lent it and
    /// still owns it) unless the adapter was made with <c>leaveOpen: false</c>;
    /// then disposing closes it through the close callback.
    /// </para>
    /// <para>
    /// Memory lent to Python: reads and writes pass through a pinned block of
    /// the adapter's own, never through the caller's buffer. When the module
    /// reports that the file object kept a view of the lent block beyond the
    /// call (BufferError), the block is abandoned for good: it stays pinned
    /// and is never reused, so whatever Python holds can never reach memory that
    /// managed code uses.
    /// </para>
    /// </summary>
    internal sealed unsafe class PyFileStream : Stream
    {
        /// <summary>The largest block lent to Python in one callback.</summary>
        public const int MaxBlock = 1 << 20;

        private static readonly object AbandonedGate = new object();
        private static readonly List<byte[]> Abandoned = new List<byte[]>();

        private IntPtr file;
        private readonly bool leaveOpen;
        private byte[]? block;

        /// <param name="file">the Python file object (borrowed; the adapter takes its own reference)</param>
        /// <param name="leaveOpen">false: disposing the adapter closes the file object</param>
        public PyFileStream(IntPtr file, bool leaveOpen = true)
        {
            if (file == IntPtr.Zero)
            {
                throw new ArgumentNullException(nameof(file), "The Python file object is null.");
            }
            Registry.XIncRef(file);
            this.file = file;
            this.leaveOpen = leaveOpen;
        }

        /// <summary>
        /// The stream a stream argument stands for: tag 0, the managed stream
        /// behind the handle (null for None; the caller must not dispose it);
        /// tag 2, a new adapter over the Python file object (the caller disposes
        /// it before returning). <paramref name="adapter"/> tells which.
        /// </summary>
        public static Stream? FromArgument(VariantArg* value, out bool adapter)
        {
            if (value == null)
            {
                throw new ArgumentNullException(nameof(value), "The stream argument pointer is null.");
            }
            adapter = value->Tag == 2;
            return value->Tag switch
            {
                VariantArg.TagObject => value->Payload == IntPtr.Zero ? null : Handles.Require<Stream>(value->Payload),
                2 => new PyFileStream(value->Payload),
                _ => throw new NotSupportedException("A stream argument with tag " + value->Tag + " is not supported."),
            };
        }

        /// <summary>Lent blocks abandoned because a Python file object kept a view of them.</summary>
        public static int AbandonedBlocks
        {
            get { lock (AbandonedGate) { return Abandoned.Count; } }
        }

        private IntPtr File => file != IntPtr.Zero ? file : throw new ObjectDisposedException(nameof(PyFileStream));

        // ---- failures ---------------------------------------------------------

        /// <summary>
        /// The text of the pending Python error, taken and cleared, as an
        /// exception's message (<see cref="PythonCallbackException.AsMessage"/>);
        /// null when no error is pending.
        /// </summary>
        internal static string? TakePythonError() => PythonCallbackException.AsMessage(PythonCallbackException.TakePendingText());

        /// <summary>The exception for a callback that answered failure.</summary>
        private static IOException Failed(string operation)
        {
            return new IOException(
                TakePythonError() ?? "The Python file object failed in " + operation + " without an error.");
        }

        /// <summary>As <see cref="Failed"/> for a callback that lent the block: a kept view abandons it.</summary>
        private IOException FailedWithBlock(string operation)
        {
            string? text = TakePythonError();
            if (text is not null && text.Contains("BufferError", StringComparison.Ordinal) && block is not null)
            {
                lock (AbandonedGate)
                {
                    Abandoned.Add(block);
                }
                block = null;
            }
            return new IOException(text ?? "The Python file object failed in " + operation + " without an error.");
        }

        private static IOException WrongCount(string operation, long answered, long asked)
        {
            return new IOException(
                "The Python file object answered " + answered + " to " + operation + " of " + asked + " bytes.");
        }

        /// <summary>A pinned block of at least <paramref name="size"/> bytes that no Python object can reach.</summary>
        private byte[] Block(int size)
        {
            if (block is null || block.Length < size)
            {
                block = GC.AllocateUninitializedArray<byte>(Math.Max(size, 4096), pinned: true);
            }
            return block;
        }

        // ---- capabilities -----------------------------------------------------

        /// <summary>The answer of a capability callback; false once disposed.</summary>
        private bool Capability(delegate* unmanaged<IntPtr, int> ask, string operation)
        {
            if (file == IntPtr.Zero)
            {
                return false;
            }
            int answer = ask(file);
            return answer switch
            {
                0 => false,
                1 => true,
                _ => throw Failed(operation),
            };
        }

        public override bool CanRead => Capability(Callbacks.RawIO.fn_clbk_rawio_readable, "readable");

        public override bool CanWrite => Capability(Callbacks.RawIO.fn_clbk_rawio_writable, "writable");

        public override bool CanSeek => Capability(Callbacks.RawIO.fn_clbk_rawio_seekable, "seekable");

        // ---- position and length ------------------------------------------------

        public override long Length
        {
            get
            {
                long answer = Callbacks.RawIO.fn_clbk_rawio_length(File);
                return answer switch
                {
                    >= 0 => answer,
                    -2 => throw new NotSupportedException("The Python file object is not seekable."),
                    -3 => throw new ObjectDisposedException(nameof(PyFileStream), "The Python file object is closed."),
                    -1 => throw Failed("length"),
                    _ => throw new IOException("The Python file object answered the length " + answer + "."),
                };
            }
        }

        public override long Position
        {
            get => Checked(Callbacks.RawIO.fn_clbk_rawio_tell(File), "tell");
            set => Seek(value, SeekOrigin.Begin);
        }

        public override long Seek(long offset, SeekOrigin origin)
        {
            return Checked(Callbacks.RawIO.fn_clbk_rawio_seek(File, offset, (int)origin), "seek");
        }

        private static long Checked(long position, string operation)
        {
            if (position >= 0)
            {
                return position;
            }
            string? text = TakePythonError();
            throw new IOException(text ?? "The Python file object answered the position " + position + " to " + operation + ".");
        }

        public override void SetLength(long value)
        {
            if (value < 0)
            {
                throw new ArgumentOutOfRangeException(nameof(value), "The length must not be negative.");
            }
            if (Callbacks.RawIO.fn_clbk_rawio_truncate(File, value) != 0)
            {
                throw Failed("truncate");
            }
        }

        public override void Flush()
        {
            if (Callbacks.RawIO.fn_clbk_rawio_flush(File) != 0)
            {
                throw Failed("flush");
            }
        }

        // ---- reading ------------------------------------------------------------

        public override int Read(byte[] buffer, int offset, int count)
        {
            ValidateBufferArguments(buffer, offset, count);
            return Read(buffer.AsSpan(offset, count));
        }

        /// <summary>One readinto() of at most <see cref="MaxBlock"/> bytes; 0 at the end of the file.</summary>
        public override int Read(Span<byte> buffer)
        {
            IntPtr f = File;
            if (buffer.Length == 0)
            {
                return 0;
            }
            int asked = Math.Min(buffer.Length, MaxBlock);
            byte[] lent = Block(asked);
            int read;
            fixed (byte* p = lent)
            {
                read = Callbacks.RawIO.fn_clbk_rawio_read(f, p, asked);
            }
            if (read < 0)
            {
                throw FailedWithBlock("readinto");
            }
            if (read > asked)
            {
                throw WrongCount("readinto", read, asked);
            }
            lent.AsSpan(0, read).CopyTo(buffer);
            return read;
        }

        public override int ReadByte()
        {
            int answer = Callbacks.RawIO.fn_clbk_rawio_readbyte(File);
            return answer switch
            {
                >= 0 and <= 255 => answer,
                -1 => -1,
                -2 => throw Failed("readinto"),
                _ => throw new IOException("The Python file object answered " + answer + " to a one-byte read."),
            };
        }

        // ---- writing ------------------------------------------------------------

        public override void Write(byte[] buffer, int offset, int count)
        {
            ValidateBufferArguments(buffer, offset, count);
            Write(new ReadOnlySpan<byte>(buffer, offset, count));
        }

        /// <summary>
        /// write() until every byte was taken: a short write continues with the
        /// rest; two writes in a row that take nothing fail.
        /// </summary>
        public override void Write(ReadOnlySpan<byte> buffer)
        {
            IntPtr f = File;
            var write = Callbacks.RawIO.fn_clbk_rawio_write;
            var zeroRun = new ZeroWriteRun();
            while (buffer.Length > 0)
            {
                int asked = Math.Min(buffer.Length, MaxBlock);
                byte[] lent = Block(asked);
                buffer.Slice(0, asked).CopyTo(lent);
                int written;
                fixed (byte* p = lent)
                {
                    written = write(f, p, asked);
                }
                if (written < 0)
                {
                    throw FailedWithBlock("write");
                }
                if (written > asked)
                {
                    throw WrongCount("write", written, asked);
                }
                zeroRun.Count(written);
                buffer = buffer.Slice(written);
            }
        }

        public override void WriteByte(byte value)
        {
            IntPtr f = File;
            var writeByte = Callbacks.RawIO.fn_clbk_rawio_write_byte;
            var zeroRun = new ZeroWriteRun();
            while (true)
            {
                int written = writeByte(f, value);
                if (written < 0)
                {
                    throw Failed("write");
                }
                if (written > 1)
                {
                    throw WrongCount("write", written, 1);
                }
                if (written == 1)
                {
                    return;
                }
                zeroRun.Count(0);
            }
        }

        /// <summary>Counts writes that took nothing; the second in a row fails.</summary>
        private struct ZeroWriteRun
        {
            private int run;

            public void Count(int written)
            {
                run = written == 0 ? run + 1 : 0;
                if (run >= 2)
                {
                    throw new IOException("The Python file object took no bytes in two writes in a row.");
                }
            }
        }

        // ---- lifetime -----------------------------------------------------------

        protected override void Dispose(bool disposing)
        {
            // Only an explicit Dispose gives the reference back: a finalizer runs
            // without the interpreter lock.
            if (disposing && file != IntPtr.Zero)
            {
                IntPtr f = file;
                file = IntPtr.Zero;
                block = null;
                try
                {
                    if (!leaveOpen)
                    {
                        Callbacks.RawIO.fn_clbk_rawio_close(f);
                    }
                }
                finally
                {
                    Registry.XDecRef(f);
                }
            }
            base.Dispose(disposing);
        }
    }
}
