using System;
using System.Drawing;
using System.Runtime.InteropServices;
using Quorin.Shimlab.Interop;

namespace StandIn.Drawing
{
    /// <summary>
    /// The entries quorin.pinterra.Color uses to build and read a colour by
    /// value: a boxed System.Drawing.Color from its 32-bit ARGB value, and
    /// that value back. Failures are reported through the exception callback.
    /// </summary>
    public static unsafe class ColorEntries
    {
        /// <summary>A fresh handle of a boxed colour; null after a report.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr FromArgb(uint argb)
        {
            try
            {
                return Handles.New(Color.FromArgb(unchecked((int)argb)));
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return IntPtr.Zero;
            }
        }

        /// <summary>The colour's ARGB value in *argb: 0, or -1 after a report.</summary>
        [UnmanagedCallersOnly]
        public static int ToArgb(IntPtr handle, uint* argb)
        {
            try
            {
                if (argb == null)
                {
                    throw new ArgumentNullException(nameof(argb), "The result pointer is null.");
                }
                *argb = unchecked((uint)((Color)Handles.Require(handle)).ToArgb());
                return 0;
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -1;
            }
        }
    }
}

namespace StandIn.Generic
{
    /// <summary>
    /// The drawing colour as a reference of the class bindings: whether the
    /// object a variant carries is a System.Drawing.Color (the body of the
    /// generated Quorin.Shimlab.Generic.WrpQr_Color_18668428).
    /// </summary>
    internal static unsafe class WrpQr_Color_18668428
    {
        internal const string Service = "WrpQr_Color_18668428";

        public static int btp_IsAssignable(VariantArg* obj) =>
            ProtocolCasts.IsAssignable(Service, typeof(System.Drawing.Color), obj);
    }
}
