using System;
using System.Collections;

namespace Quorin.Shimlab.Interop
{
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
