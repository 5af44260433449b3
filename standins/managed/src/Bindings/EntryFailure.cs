using System;
using Quorin.Shimlab.Interop;

namespace StandIn.Bindings
{
    /// <summary>
    /// What a generated entry does with an exception it caught: report it
    /// through the exception callback (a pending Python error stays as it is)
    /// and answer the entry's failure status.
    /// </summary>
    internal static class EntryFailure
    {
        public static int Report(Exception exception, int answer)
        {
            Registry.ReportException(exception);
            return answer;
        }

        public static IntPtr Report(Exception exception, IntPtr answer)
        {
            Registry.ReportException(exception);
            return answer;
        }

        public static void Report(Exception exception)
        {
            Registry.ReportException(exception);
        }
    }
}
