using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The stream protocol service: a managed <see cref="Stream"/> used as a
    /// Python binary file object. Entries in bind order; the object is the
    /// handle first. Every entry catches everything and reports it through the
    /// exception callback, then answers 0 (or -1 where a count or position is
    /// answered). Calls are logged in the service call log as
    /// "&lt;Entry&gt; &lt;integer arguments&gt;".
    /// </summary>
    public static unsafe partial class SiApiStream
    {
        private static Stream Self(IntPtr self) => Handles.Require<Stream>(self);

        /// <summary>
        /// An entry without arguments beyond the stream: logged as
        /// <paramref name="entry"/>, <paramref name="body"/> on the stream, any
        /// failure reported with the answer <paramref name="failed"/>.
        /// </summary>
        private static T Run<T>(IntPtr self, string entry, Func<Stream, T> body, T failed)
        {
            ServiceCallLog.Record(Service, entry);
            try { return body(Self(self)); }
            catch (Exception ex) { return ProtocolCasts.Report(ex, failed); }
        }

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

        [UnmanagedCallersOnly]
        public static int CanRead(IntPtr self) => Run(self, nameof(CanRead), static s => s.CanRead ? 1 : 0, 0);

        [UnmanagedCallersOnly]
        public static int CanSeek(IntPtr self) => Run(self, nameof(CanSeek), static s => s.CanSeek ? 1 : 0, 0);

        [UnmanagedCallersOnly]
        public static int CanWrite(IntPtr self) => Run(self, nameof(CanWrite), static s => s.CanWrite ? 1 : 0, 0);

        [UnmanagedCallersOnly]
        public static long Length(IntPtr self) => Run(self, nameof(Length), static s => s.Length, -1L);

        [UnmanagedCallersOnly]
        public static long Position(IntPtr self) => Run(self, nameof(Position), static s => s.Position, -1L);

        [UnmanagedCallersOnly]
        public static int Close(IntPtr self) => Run(self, nameof(Close), static s => { s.Close(); return 0; }, 0);

        [UnmanagedCallersOnly]
        public static int Flush(IntPtr self) => Run(self, nameof(Flush), static s => { s.Flush(); return 0; }, 0);

        /// <summary>One Read of at most <paramref name="count"/> bytes into the caller's memory; 0 at the end.</summary>
        [UnmanagedCallersOnly]
        public static int Read(IntPtr self, byte* data, int count)
        {
            ServiceCallLog.Record(Service, nameof(Read), count);
            try
            {
                CheckMemory(data, count, "destination");
                return Self(self).Read(new Span<byte>(data, count));
            }
            catch (Exception ex) { return ProtocolCasts.Report(ex, -1); }
        }

        [UnmanagedCallersOnly]
        public static long Seek(IntPtr self, long offset, int origin)
        {
            ServiceCallLog.Record(Service, nameof(Seek), offset, origin);
            try
            {
                if (origin < 0 || origin > 2)
                {
                    throw new ArgumentOutOfRangeException(nameof(origin), "The origin must be 0, 1 or 2.");
                }
                return Self(self).Seek(offset, (SeekOrigin)origin);
            }
            catch (Exception ex) { return ProtocolCasts.Report(ex, -1L); }
        }

        /// <summary>
        /// SetLength of <paramref name="length"/>, or of the current position when
        /// <paramref name="usePosition"/> is set; answers the new length.
        /// </summary>
        [UnmanagedCallersOnly]
        public static long SetLength(IntPtr self, int usePosition, long length)
        {
            ServiceCallLog.Record(Service, nameof(SetLength), usePosition, length);
            try
            {
                Stream stream = Self(self);
                long size = usePosition != 0 ? stream.Position : length;
                stream.SetLength(size);
                return size;
            }
            catch (Exception ex) { return ProtocolCasts.Report(ex, -1L); }
        }

        [UnmanagedCallersOnly]
        public static int Write(IntPtr self, byte* data, int count)
        {
            ServiceCallLog.Record(Service, nameof(Write), count);
            try
            {
                CheckMemory(data, count, "source");
                Self(self).Write(new ReadOnlySpan<byte>(data, count));
                return 0;
            }
            catch (Exception ex) { return ProtocolCasts.Report(ex, 0); }
        }
    }
}
