using System;
using System.Collections;
using System.Runtime.InteropServices;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The ICollection protocol service: length, membership and counting of
    /// any ICollection (also of lists, arrays and collection bases, which the
    /// list wrappers measure through this service). Membership and counting
    /// enumerate the collection and compare numeric-aware. After a report the
    /// entries answer -1 (SqLength) or 0.
    /// </summary>
    public static unsafe partial class SiApiCntCollection
    {
        [UnmanagedCallersOnly]
        public static int SqLength(IntPtr self)
        {
            try
            {
                ServiceCallLog.Record(Service, "SqLength");
                return Handles.Require<ICollection>(self).Count;
            }
            catch (Exception ex) { return ProtocolCasts.Report(ex, -1); }
        }

        [UnmanagedCallersOnly]
        public static int SqContains(IntPtr self, VariantArg* value) =>
            Count(nameof(SqContains), self, value, stopAtFirst: true);

        [UnmanagedCallersOnly]
        public static int CountOf(IntPtr self, VariantArg* value) =>
            Count(nameof(CountOf), self, value, stopAtFirst: false);

        // An entry name must stay unique in the class: the binder looks entries up by name.
        private static int Count(string entry, IntPtr self, VariantArg* value, bool stopAtFirst)
        {
            try
            {
                ServiceCallLog.Record(Service, entry);
                ICollection collection = Handles.Require<ICollection>(self);
                return CollectionCore.CountOf(collection, Variants.ToObject(value), stopAtFirst);
            }
            catch (Exception ex) { return ProtocolCasts.Report(ex, 0); }
        }
    }
}
