using System;
using System.Collections;
using System.Runtime.InteropServices;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The array-list protocol service: a managed ArrayList used as a Python
    /// list. Entries in bind order (the misspelt SqSetItemNoChek is the bound
    /// name). MpRemoveItems takes a step of -1 as a contiguous block named by its
    /// lowest index, any other step as a walk from the highest index downwards.
    /// </summary>
    public static unsafe partial class SiApiArrayList
    {
        [UnmanagedCallersOnly]
        public static int SqLength(IntPtr self) =>
            ListEntries<ArrayList>.SqLength(Service, self);

        [UnmanagedCallersOnly]
        public static int Add(IntPtr self, VariantArg* value) =>
            ListEntries<ArrayList>.Add(Service, self, value);

        [UnmanagedCallersOnly]
        public static int Remove(IntPtr self, VariantArg* value) =>
            ListEntries<ArrayList>.Remove(Service, self, value);

        [UnmanagedCallersOnly]
        public static int Clear(IntPtr self) =>
            ListEntries<ArrayList>.Clear(Service, self);

        [UnmanagedCallersOnly]
        public static int SqContains(IntPtr self, VariantArg* value) =>
            ListEntries<ArrayList>.SqContains(Service, self, value);

        [UnmanagedCallersOnly]
        public static int SqGetItem(IntPtr self, int index, IntPtr* result) =>
            ListEntries<ArrayList>.SqGetItem(Service, self, index, result);

        [UnmanagedCallersOnly]
        public static IntPtr SqGetItemNoCheck(IntPtr self, int index) =>
            ListEntries<ArrayList>.SqGetItemNoCheck(Service, self, index);

        [UnmanagedCallersOnly]
        public static int SqSetItem(IntPtr self, int index, VariantArg* value) =>
            ListEntries<ArrayList>.SqSetItem(Service, self, index, value);

        [UnmanagedCallersOnly]
        public static int SqSetItemNoChek(IntPtr self, int index, VariantArg* value) =>
            ListEntries<ArrayList>.SqSetItemNoCheck(Service, nameof(SqSetItemNoChek), self, index, value);

        [UnmanagedCallersOnly]
        public static int Insert(IntPtr self, int index, VariantArg* value) =>
            ListEntries<ArrayList>.Insert(Service, self, index, value);

        [UnmanagedCallersOnly]
        public static int RemoveAt(IntPtr self, int index) =>
            ListEntries<ArrayList>.RemoveAt(Service, self, index);

        [UnmanagedCallersOnly]
        public static int Pop(IntPtr self, int hasIndex, int index, IntPtr* result) =>
            ListEntries<ArrayList>.Pop(Service, self, hasIndex, index, result);

        [UnmanagedCallersOnly]
        public static int SqInplaceConcat(IntPtr self, VariantArg* source) =>
            ListEntries<ArrayList>.SqInplaceConcat(Service, self, source);

        [UnmanagedCallersOnly]
        public static int SqInplaceRepeat(IntPtr self, int count) =>
            ListEntries<ArrayList>.SqInplaceRepeat(Service, self, count);

        [UnmanagedCallersOnly]
        public static int MpSetItems(IntPtr self, VariantArg* source, int start, int count, int step) =>
            ListEntries<ArrayList>.MpSetItems(Service, self, source, start, count, step);

        [UnmanagedCallersOnly]
        public static int MpRemoveItems(IntPtr self, int start, int count, int step) =>
            ListEntries<ArrayList>.MpRemoveItems(Service, self, start, count, step, lowestFirstBlock: true);

        [UnmanagedCallersOnly]
        public static int Reverse(IntPtr self) =>
            ListEntries<ArrayList>.Reverse(Service, self);

        [UnmanagedCallersOnly]
        public static int Sort(IntPtr self, int reverse) =>
            ListEntries<ArrayList>.Sort(Service, self, reverse);

        [UnmanagedCallersOnly]
        public static int IndexBy(IntPtr self, int hasStart, int start, int hasStop, int stop, VariantArg* value) =>
            ListEntries<ArrayList>.IndexBy(Service, self, hasStart, start, hasStop, stop, value);

        [UnmanagedCallersOnly]
        public static int CountOf(IntPtr self, VariantArg* value) =>
            ListEntries<ArrayList>.CountOf(Service, self, value);

        [UnmanagedCallersOnly]
        public static int EnsureCapacity(IntPtr self, int count) =>
            ListEntries<ArrayList>.EnsureCapacity(Service, self, count);
    }
}
