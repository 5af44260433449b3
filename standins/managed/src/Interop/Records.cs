using System;
using System.Runtime.InteropServices;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// A tagged value shared with the module: a 32-bit tag, four bytes of
    /// alignment and an 8-byte payload (a managed handle or a Python object,
    /// depending on the tag). 16 bytes.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct VariantArg
    {
        public int Tag;
        public int Reserved;
        public IntPtr Payload;

        /// <summary>A managed reference object (payload: its handle, or null).</summary>
        public const int TagObject = 0;
        /// <summary>A boxed value type (payload: its handle).</summary>
        public const int TagBoxed = 1;
    }

    /// <summary>
    /// A view of a Python string's own storage: the length in code points, the
    /// width of one code point in bytes (1, 2 or 4) and a pointer to the first one.
    /// 16 bytes.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct PyStringArg
    {
        public int Length;
        public int Width;
        public IntPtr Data;
    }
}
