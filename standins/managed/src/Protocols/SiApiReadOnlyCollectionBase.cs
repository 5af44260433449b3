using System;
using System.Collections;
using System.Runtime.InteropServices;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The ReadOnlyCollectionBase protocol service: the five cast entries of a class protocol
    /// over System.Collections.ReadOnlyCollectionBase (the object's reference handle).
    /// </summary>
    public static unsafe class SiApiReadOnlyCollectionBase
    {
        internal const string Service = "SiApiReadOnlyCollectionBase";
        private static readonly Type Target = typeof(ReadOnlyCollectionBase);

        [UnmanagedCallersOnly]
        public static int btp_IsAssignable(IntPtr obj) => ProtocolCasts.IsAssignable(Service, Target, obj);

        [UnmanagedCallersOnly]
        public static int btp_TypeOf(IntPtr* result) => ProtocolCasts.TypeOf(Service, Target, result);

        [UnmanagedCallersOnly]
        public static int btp_CastTo(VariantArg* obj, IntPtr* result) =>
            ProtocolCasts.Cast(Service, "btp_CastTo", Target, obj, result);

        [UnmanagedCallersOnly]
        public static int btp_ReInterpretObj(IntPtr obj, IntPtr* result) =>
            ProtocolCasts.Reinterpret(Service, Target, obj, result);

        [UnmanagedCallersOnly]
        public static int btp_CastAs(IntPtr obj, IntPtr* result) =>
            ProtocolCasts.Cast(Service, "btp_CastAs", Target, obj, result);
    }
}
