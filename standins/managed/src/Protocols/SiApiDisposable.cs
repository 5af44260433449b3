using System;
using System.Runtime.InteropServices;

namespace Quorin.Shimlab.Interop
{
#if !OMIT_SiApiDisposable
    /// <summary>The IDisposable protocol service: the four cast entries over System.IDisposable.</summary>
    public static unsafe class SiApiDisposable
    {
        internal const string Service = "SiApiDisposable";
        private static readonly Type Target = typeof(IDisposable);

        [UnmanagedCallersOnly]
        public static int btp_IsAssignable(VariantArg* obj) => ProtocolCasts.IsAssignable(Service, Target, obj);

        [UnmanagedCallersOnly]
        public static int btp_TypeOf(IntPtr* result) => ProtocolCasts.TypeOf(Service, Target, result);

        [UnmanagedCallersOnly]
        public static int btp_CastTo(VariantArg* obj, IntPtr* result) =>
            ProtocolCasts.Cast(Service, "btp_CastTo", Target, obj, result);

        [UnmanagedCallersOnly]
        public static int btp_CastAs(VariantArg* obj, IntPtr* result) =>
            ProtocolCasts.Cast(Service, "btp_CastAs", Target, obj, result);
    }
#endif
}
