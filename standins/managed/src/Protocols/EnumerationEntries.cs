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

    /// <summary>
    /// The body of the IEnumerable protocol service (SiApiEnumerable).
    /// GetEnumerator answers 0 with <c>*result</c> = tag 2 and the Python
    /// iterator of an object backed by a Python iterable
    /// (<see cref="IPythonIteratorSource"/>, borrowed), or tag 0 and a fresh
    /// handle of the managed enumerator (null when GetEnumerator gives null);
    /// the generated entry answers -1 after a report.
    /// </summary>
    internal static unsafe class EnumerableEntries
    {
        public static int GetEnumerator(string service, IntPtr self, VariantArg* result)
        {
            ServiceCallLog.Record(service, "GetEnumerator");
            if (result == null)
            {
                throw new ArgumentNullException(nameof(result), "The result pointer is null.");
            }
            IEnumerable enumerable = Handles.Require<IEnumerable>(self);
            if (enumerable is IPythonIteratorSource python)
            {
                result->Tag = ProtocolTag.PythonObject;
                result->Payload = python.BorrowPythonIterator();
                return 0;
            }
            result->Tag = ProtocolTag.Handle;
            result->Payload = Handles.New(enumerable.GetEnumerator());
            return 0;
        }
    }
}
