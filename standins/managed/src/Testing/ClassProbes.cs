using System;
using System.Runtime.InteropServices;
using Quorin.Shimlab.Interop;
using StandIn.Library;

namespace StandIn.Testing
{
    /// <summary>
    /// Library objects the module's types cannot make themselves (no public
    /// constructor), for tests. Each answers a fresh handle (null after a
    /// reported exception).
    /// </summary>
    public static unsafe class ClassProbes
    {
        /// <summary>An empty <see cref="TesselCacheForStream"/>.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewCache()
        {
            return Fresh(() => new TesselCacheForStream());
        }

        /// <summary>A <see cref="TesselCellException"/> of the code with the UTF-8 message.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewCellException(int code, byte* message)
        {
            return Fresh(() => new TesselCellException((TesselExceptionType)code,
                Marshal.PtrToStringUTF8((IntPtr)message) ?? ""));
        }

        /// <summary>The library's ITextTranslator translation of a UTF-8 key by the object behind the handle.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr Translate(IntPtr translator, byte* key)
        {
            return ProbeGuard.Run(() =>
            {
                string? text = Handles.Require<ITextTranslator>(translator).Translate(Marshal.PtrToStringUTF8((IntPtr)key));
                return Variants.ToPython(text);
            });
        }

        private static IntPtr Fresh(Func<object> make)
        {
            return ProbeGuard.Run(() => Handles.New(make()));
        }
    }
}
