using System;
using Quorin.Shimlab.Interop;

namespace StandIn.Testing
{
    /// <summary>
    /// The catch-all of the test probes: what a probe's body throws is reported
    /// through the exception callback, and a probe that answers a pointer then
    /// answers null.
    /// </summary>
    internal static class ProbeGuard
    {
        internal static IntPtr Run(Func<IntPtr> body)
        {
            try
            {
                return body();
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return IntPtr.Zero;
            }
        }

        internal static void Run(Action body)
        {
            try
            {
                body();
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
            }
        }
    }
}
