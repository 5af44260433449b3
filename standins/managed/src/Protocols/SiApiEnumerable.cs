using System;
using System.Collections;
using System.Runtime.InteropServices;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The IEnumerable protocol service. GetEnumerator answers 0 with
    /// <c>*result</c> = tag 2 and the Python iterator of an object backed by a
    /// Python iterable (<see cref="IPythonIteratorSource"/>, borrowed), or tag 0
    /// and a fresh handle of the managed enumerator (null when
    /// GetEnumerator gives null); -1 after a report.
    /// </summary>
    public static unsafe partial class SiApiEnumerable
    {
        [UnmanagedCallersOnly]
        public static int GetEnumerator(IntPtr self, VariantArg* result)
        {
            try
            {
                ServiceCallLog.Record(Service, "GetEnumerator");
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
            catch (Exception ex) { return ProtocolCasts.Report(ex, -1); }
        }
    }
}
