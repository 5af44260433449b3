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
    public static unsafe class SiApiStream
    {
        internal const string Service = "SiApiStream";

        private static Stream Self(IntPtr self) => Handles.Require<Stream>(self);

        private static T Report<T>(Exception ex, T answer)
        {
            Registry.ReportException(ex);
            return answer;
        }

        [UnmanagedCallersOnly]
        public static int CanRead(IntPtr self)
        {
            ServiceCallLog.Record(Service, nameof(CanRead));
            try { return Self(self).CanRead ? 1 : 0; }
            catch (Exception ex) { return Report(ex, 0); }
        }

        [UnmanagedCallersOnly]
        public static int CanSeek(IntPtr self)
        {
            ServiceCallLog.Record(Service, nameof(CanSeek));
            try { return Self(self).CanSeek ? 1 : 0; }
            catch (Exception ex) { return Report(ex, 0); }
        }

        [UnmanagedCallersOnly]
        public static int CanWrite(IntPtr self)
        {
            ServiceCallLog.Record(Service, nameof(CanWrite));
            try { return Self(self).CanWrite ? 1 : 0; }
            catch (Exception ex) { return Report(ex, 0); }
        }

        [UnmanagedCallersOnly]
        public static long Length(IntPtr self)
        {
            ServiceCallLog.Record(Service, nameof(Length));
            try { return Self(self).Length; }
            catch (Exception ex) { return Report(ex, -1L); }
        }

        [UnmanagedCallersOnly]
        public static long Position(IntPtr self)
        {
            ServiceCallLog.Record(Service, nameof(Position));
            try { return Self(self).Position; }
            catch (Exception ex) { return Report(ex, -1L); }
        }

        [UnmanagedCallersOnly]
        public static int Close(IntPtr self)
        {
            ServiceCallLog.Record(Service, nameof(Close));
            try
            {
                Self(self).Close();
                return 0;
            }
            catch (Exception ex) { return Report(ex, 0); }
        }

        [UnmanagedCallersOnly]
        public static int Flush(IntPtr self)
        {
            ServiceCallLog.Record(Service, nameof(Flush));
            try
            {
                Self(self).Flush();
                return 0;
            }
            catch (Exception ex) { return Report(ex, 0); }
        }

        /// <summary>One Read of at most <paramref name="count"/> bytes into the caller's memory; 0 at the end.</summary>
        [UnmanagedCallersOnly]
        public static int Read(IntPtr self, byte* data, int count)
        {
            ServiceCallLog.Record(Service, nameof(Read), count);
            try
            {
                if (count < 0)
                {
                    throw new ArgumentOutOfRangeException(nameof(count), "The count must not be negative.");
                }
                if (data == null && count > 0)
                {
                    throw new ArgumentNullException(nameof(data), "The destination is null.");
                }
                return Self(self).Read(new Span<byte>(data, count));
            }
            catch (Exception ex) { return Report(ex, -1); }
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
            catch (Exception ex) { return Report(ex, -1L); }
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
            catch (Exception ex) { return Report(ex, -1L); }
        }

        [UnmanagedCallersOnly]
        public static int Write(IntPtr self, byte* data, int count)
        {
            ServiceCallLog.Record(Service, nameof(Write), count);
            try
            {
                if (count < 0)
                {
                    throw new ArgumentOutOfRangeException(nameof(count), "The count must not be negative.");
                }
                if (data == null && count > 0)
                {
                    throw new ArgumentNullException(nameof(data), "The source is null.");
                }
                Self(self).Write(new ReadOnlySpan<byte>(data, count));
                return 0;
            }
            catch (Exception ex) { return Report(ex, 0); }
        }

        [UnmanagedCallersOnly]
        public static int btp_IsAssignable(IntPtr obj)
        {
            try { return CastCore.IsAssignable(typeof(Stream), Handles.Target(obj)); }
            catch (Exception ex) { return Report(ex, 0); }
        }

        [UnmanagedCallersOnly]
        public static int btp_TypeOf(IntPtr* result)
        {
            try { return CastCore.TypeOf(typeof(Stream), result); }
            catch (Exception ex) { return Report(ex, 0); }
        }

        [UnmanagedCallersOnly]
        public static int btp_CastTo(VariantArg* obj, IntPtr* result)
        {
            try { return CastCore.Cast(typeof(Stream), Variants.ToObject(obj), result); }
            catch (Exception ex) { return Report(ex, -1); }
        }

        [UnmanagedCallersOnly]
        public static int btp_ReInterpretObj(IntPtr obj, IntPtr* result)
        {
            try { return CastCore.Reinterpret(typeof(Stream), Handles.Target(obj), result); }
            catch (Exception ex) { return Report(ex, 0); }
        }

        [UnmanagedCallersOnly]
        public static int btp_CastAs(IntPtr obj, IntPtr* result)
        {
            try { return CastCore.Cast(typeof(Stream), Handles.Target(obj), result); }
            catch (Exception ex) { return Report(ex, -1); }
        }
    }
}
