using System;
using System.Collections;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The bodies of the ICollection protocol service (SiApiCntCollection):
    /// length, membership and counting of any ICollection (also of lists,
    /// arrays and collection bases, which the list wrappers measure through
    /// this service). Membership and counting enumerate the collection and
    /// compare numeric-aware. The generated entries answer -1 (SqLength) or 0
    /// after a report.
    /// </summary>
    internal static unsafe class CollectionEntries
    {
        public static int SqLength(string service, IntPtr self)
        {
            ServiceCallLog.Record(service, "SqLength");
            return Handles.Require<ICollection>(self).Count;
        }

        public static int SqContains(string service, IntPtr self, VariantArg* value) =>
            Count(service, "SqContains", self, value, stopAtFirst: true);

        public static int CountOf(string service, IntPtr self, VariantArg* value) =>
            Count(service, "CountOf", self, value, stopAtFirst: false);

        private static int Count(string service, string entry, IntPtr self, VariantArg* value, bool stopAtFirst)
        {
            ServiceCallLog.Record(service, entry);
            ICollection collection = Handles.Require<ICollection>(self);
            return CollectionCore.CountOf(collection, Variants.ToObject(value), stopAtFirst);
        }
    }
}
