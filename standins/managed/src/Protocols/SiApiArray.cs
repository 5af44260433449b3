using System;
using System.Collections;
using System.Runtime.InteropServices;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The array protocol service: a managed array of any element type used as
    /// a fixed-length Python sequence. Entries in bind order (the misspelt
    /// SqSetItemNoChek is the bound name). Elements are stored with the array's
    /// own conversion rules: a value the element type cannot take is reported.
    /// </summary>
    public static unsafe partial class SiApiArray
    {
        [UnmanagedCallersOnly]
        public static int SqLength(IntPtr self) =>
            ListEntries<Array>.SqLength(Service, self);

        [UnmanagedCallersOnly]
        public static int SqContains(IntPtr self, VariantArg* value) =>
            ListEntries<Array>.SqContains(Service, self, value);

        [UnmanagedCallersOnly]
        public static int SqGetItem(IntPtr self, int index, IntPtr* result) =>
            ListEntries<Array>.SqGetItem(Service, self, index, result);

        [UnmanagedCallersOnly]
        public static IntPtr SqGetItemNoCheck(IntPtr self, int index) =>
            ListEntries<Array>.SqGetItemNoCheck(Service, self, index);

        [UnmanagedCallersOnly]
        public static int SqSetItem(IntPtr self, int index, VariantArg* value) =>
            ListEntries<Array>.SqSetItem(Service, self, index, value);

        [UnmanagedCallersOnly]
        public static int SqSetItemNoChek(IntPtr self, int index, VariantArg* value) =>
            ListEntries<Array>.SqSetItemNoCheck(Service, nameof(SqSetItemNoChek), self, index, value);

        [UnmanagedCallersOnly]
        public static int MpSetItems(IntPtr self, VariantArg* source, int start, int count, int step) =>
            ListEntries<Array>.MpSetItems(Service, self, source, start, count, step);

        [UnmanagedCallersOnly]
        public static int Reverse(IntPtr self) =>
            ListEntries<Array>.Reverse(Service, self);

        [UnmanagedCallersOnly]
        public static int Sort(IntPtr self, int reverse) =>
            ListEntries<Array>.Sort(Service, self, reverse);

        [UnmanagedCallersOnly]
        public static int IndexBy(IntPtr self, int hasStart, int start, int hasStop, int stop, VariantArg* value) =>
            ListEntries<Array>.IndexBy(Service, self, hasStart, start, hasStop, stop, value);

        [UnmanagedCallersOnly]
        public static int CountOf(IntPtr self, VariantArg* value) =>
            ListEntries<Array>.CountOf(Service, self, value);
    }
}
