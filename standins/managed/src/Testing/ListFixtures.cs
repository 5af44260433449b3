using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Runtime.InteropServices;
using System.Text;
using Quorin.Shimlab.Interop;

namespace StandIn.Testing
{
    /// <summary>
    /// Lists, arrays and array lists for the list protocol tests, their managed
    /// state described independently of the module, the per-service call log
    /// and the knob that makes the bulk entries decline. Reached like the hooks.
    /// </summary>
    /// <remarks>
    /// Items are written as text, separated by "|": an integer is an Int32 when
    /// it fits and an Int64 otherwise, a number with a "." a Double, "null" is null, "True"/"False" are
    /// Booleans, anything else a string (in a string[] every item is a string,
    /// "null" included as null). Kinds: "List&lt;object&gt;", "object[]",
    /// "int[]", "string[]", "ArrayList". An empty text gives no items.
    /// </remarks>
    public static unsafe class ListFixtures
    {
        /// <summary>A fresh handle of a new collection of <paramref name="kind"/> holding <paramref name="items"/>.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewList(byte* kind, byte* items)
        {
            return ProbeGuard.Run(() => Handles.New(Build(Text(kind), Text(items))));
        }

        /// <summary>
        /// The managed state as a new str: the elements, each as
        /// "&lt;type name&gt;:&lt;value&gt;" ("null" for null), separated by "|".
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr Describe(IntPtr handle)
        {
            return ProbeGuard.Run(() =>
            {
                IList list = Handles.Require<IList>(handle);
                var text = new StringBuilder();
                for (int i = 0; i < list.Count; i++)
                {
                    if (i > 0)
                    {
                        text.Append('|');
                    }
                    object? item = list[i];
                    text.Append(item is null
                        ? "null"
                        : item.GetType().Name + ":" + Convert.ToString(item, CultureInfo.InvariantCulture));
                }
                return Registry.NewStr(text.ToString());
            });
        }

        /// <summary>The capacity of an ArrayList; -1 (reported) for anything else.</summary>
        [UnmanagedCallersOnly]
        public static int Capacity(IntPtr handle)
        {
            try
            {
                return Handles.Require<ArrayList>(handle).Capacity;
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -1;
            }
        }

        /// <summary>Starts (emptied) the call log of a service ("SiApiCntList", "SiApiArray", "SiApiArrayList").</summary>
        [UnmanagedCallersOnly]
        public static void StartCallLog(byte* service)
        {
            ProbeGuard.Run(() =>
            {
                ServiceCallLog.Start(Text(service));
            });
        }

        /// <summary>Stops and drops the call log of a service.</summary>
        [UnmanagedCallersOnly]
        public static void StopCallLog(byte* service)
        {
            ProbeGuard.Run(() =>
            {
                ServiceCallLog.Stop(Text(service));
            });
        }

        /// <summary>How many logged calls of any service got past the log's off flag since the process started.</summary>
        [UnmanagedCallersOnly]
        public static long CallLogPassed() => ServiceCallLog.Passed;

        /// <summary>The call log of a service as a new str, one line per call ("Entry arg arg").</summary>
        [UnmanagedCallersOnly]
        public static IntPtr CallLog(byte* service)
        {
            return ProbeGuard.Run(() => Registry.NewStr(ServiceCallLog.Read(Text(service))));
        }

        /// <summary>While non-zero, SqInplaceConcat and MpSetItems decline every source (answer 0).</summary>
        [UnmanagedCallersOnly]
        public static void SetDeclineBulk(int decline)
        {
            ListCore.DeclineBulk = decline != 0;
        }

        private static string Text(byte* utf8)
        {
            return Marshal.PtrToStringUTF8((IntPtr)utf8) ?? throw new ArgumentNullException(nameof(utf8));
        }

        private static IList Build(string kind, string text)
        {
            string[] parts = text.Length == 0 ? Array.Empty<string>() : text.Split('|');
            switch (kind)
            {
                case "List<object>":
                    return new List<object?>(Array.ConvertAll(parts, Parse));
                case "object[]":
                    return Array.ConvertAll(parts, Parse);
                case "int[]":
                    return Array.ConvertAll(parts, p => int.Parse(p, CultureInfo.InvariantCulture));
                case "string[]":
                    return Array.ConvertAll(parts, p => p == "null" ? null : p);
                case "ArrayList":
                    return new ArrayList(Array.ConvertAll(parts, Parse));
                default:
                    throw new ArgumentException("No list kind '" + kind + "'.", nameof(kind));
            }
        }

        private static object? Parse(string text)
        {
            if (text == "null")
            {
                return null;
            }
            if (bool.TryParse(text, out bool flag) && (text == "True" || text == "False"))
            {
                return flag;
            }
            if (long.TryParse(text, NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture, out long number))
            {
                return number >= int.MinValue && number <= int.MaxValue ? (object)(int)number : number;
            }
            if (text.Contains('.') &&
                double.TryParse(text, NumberStyles.Float, CultureInfo.InvariantCulture, out double real))
            {
                return real;
            }
            return text;
        }
    }
}
