using System;
using System.Collections;
using System.Runtime.InteropServices;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The IEnumerator protocol service. MoveNext answers 0 with the next
    /// element as a new reference in <c>*item</c>, 1 at the end (and at every
    /// later call: an enumerator that ended stays ended), -1 after a report.
    /// </summary>
    public static unsafe partial class SiApiEnumerator
    {
        [UnmanagedCallersOnly]
        public static int MoveNext(IntPtr self, IntPtr* item)
        {
            try
            {
                ServiceCallLog.Record(Service, "MoveNext");
                if (item == null)
                {
                    throw new ArgumentNullException(nameof(item), "The item pointer is null.");
                }
                IEnumerator enumerator = Handles.Require<IEnumerator>(self);
                if (!enumerator.MoveNext())
                {
                    return 1;
                }
                *item = Variants.ToPython(enumerator.Current);
                return 0;
            }
            catch (Exception ex) { return ProtocolCasts.Report(ex, -1); }
        }
    }
}
