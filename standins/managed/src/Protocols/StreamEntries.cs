using System;
using System.IO;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The bodies of the stream protocol service (SiApiStream): a managed
    /// <see cref="Stream"/> used as a Python binary file object. Calls are
    /// logged in the service call log as "&lt;Entry&gt; &lt;integer
    /// arguments&gt;". The generated entries report what a body throws and
    /// answer 0 (the flags, Close, Flush, Write) or -1 (a count or position).
    /// </summary>
    internal static unsafe class StreamEntries
    {
        private static Stream Self(IntPtr self) => Handles.Require<Stream>(self);

        /// <summary>The caller's memory of <paramref name="count"/> bytes at <paramref name="data"/>, checked.</summary>
        private static void CheckMemory(byte* data, int count, string what)
        {
            if (count < 0)
            {
                throw new ArgumentOutOfRangeException(nameof(count), "The count must not be negative.");
            }
            if (data == null && count > 0)
            {
                throw new ArgumentNullException(nameof(data), "The " + what + " is null.");
            }
        }

        public static int CanRead(string service, IntPtr self)
        {
            ServiceCallLog.Record(service, "CanRead");
            return Self(self).CanRead ? 1 : 0;
        }

        public static int CanSeek(string service, IntPtr self)
        {
            ServiceCallLog.Record(service, "CanSeek");
            return Self(self).CanSeek ? 1 : 0;
        }

        public static int CanWrite(string service, IntPtr self)
        {
            ServiceCallLog.Record(service, "CanWrite");
            return Self(self).CanWrite ? 1 : 0;
        }

        public static long Length(string service, IntPtr self)
        {
            ServiceCallLog.Record(service, "Length");
            return Self(self).Length;
        }

        public static long Position(string service, IntPtr self)
        {
            ServiceCallLog.Record(service, "Position");
            return Self(self).Position;
        }

        public static int Close(string service, IntPtr self)
        {
            ServiceCallLog.Record(service, "Close");
            Self(self).Close();
            return 0;
        }

        public static int Flush(string service, IntPtr self)
        {
            ServiceCallLog.Record(service, "Flush");
            Self(self).Flush();
            return 0;
        }

        /// <summary>One Read of at most <paramref name="count"/> bytes into the caller's memory; 0 at the end.</summary>
        public static int Read(string service, IntPtr self, byte* data, int count)
        {
            ServiceCallLog.Record(service, "Read", count);
            CheckMemory(data, count, "destination");
            return Self(self).Read(new Span<byte>(data, count));
        }

        /// <summary>Seek from the start (origin 0), the current position (1) or the end (2); the new position.</summary>
        public static long Seek(string service, IntPtr self, long offset, int origin)
        {
            ServiceCallLog.Record(service, "Seek", offset, origin);
            if (origin < 0 || origin > 2)
            {
                throw new ArgumentOutOfRangeException(nameof(origin), "The origin must be 0, 1 or 2.");
            }
            return Self(self).Seek(offset, (SeekOrigin)origin);
        }

        /// <summary>
        /// SetLength of <paramref name="length"/>, or of the current position when
        /// <paramref name="usePosition"/> is set; answers the new length.
        /// </summary>
        public static long SetLength(string service, IntPtr self, int usePosition, long length)
        {
            ServiceCallLog.Record(service, "SetLength", usePosition, length);
            Stream stream = Self(self);
            long size = usePosition != 0 ? stream.Position : length;
            stream.SetLength(size);
            return size;
        }

        public static int Write(string service, IntPtr self, byte* data, int count)
        {
            ServiceCallLog.Record(service, "Write", count);
            CheckMemory(data, count, "source");
            Self(self).Write(new ReadOnlySpan<byte>(data, count));
            return 0;
        }
    }
}
