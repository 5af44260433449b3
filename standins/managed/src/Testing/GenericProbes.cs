using System;
using System.Globalization;
using System.Runtime.InteropServices;
using Quorin.Shimlab.Generic;
using Quorin.Shimlab.Interop;

namespace StandIn.Testing
{
    /// <summary>
    /// What managed code reads from a typed array argument, for the generic
    /// tests: the elements joined with "|" ("null" for a null string), or
    /// "None" for a null array, as a new str; NULL after a report.
    /// </summary>
    public static unsafe class GenericProbes
    {
        [UnmanagedCallersOnly]
        public static IntPtr DescribeStrings(VariantArg* value)
        {
            return ProbeGuard.Run(() =>
            {
                string?[]? items = TypedArrays.ReadStrings(value);
                return Registry.NewStr(items is null ? "None" : string.Join("|", Array.ConvertAll(items, s => s ?? "null")));
            });
        }

        [UnmanagedCallersOnly]
        public static IntPtr DescribeInt32s(VariantArg* value)
        {
            return ProbeGuard.Run(() =>
            {
                int[]? items = TypedArrays.ReadInt32s(value);
                return Registry.NewStr(items is null
                    ? "None"
                    : string.Join("|", Array.ConvertAll(items, i => i.ToString(CultureInfo.InvariantCulture))));
            });
        }
    }
}
