using System;
using System.Collections;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The body of the IEnumerator protocol service (SiApiEnumerator). MoveNext
    /// answers 0 with the next element as a new reference in <c>*item</c>, 1 at
    /// the end (and at every later call: an enumerator that ended stays ended);
    /// the generated entry answers -1 after a report.
    /// </summary>
    internal static unsafe class EnumeratorEntries
    {
        public static int MoveNext(string service, IntPtr self, IntPtr* item)
        {
            ServiceCallLog.Record(service, "MoveNext");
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
    }
}
