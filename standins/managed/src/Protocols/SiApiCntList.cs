using System;
using System.Collections;
using System.Runtime.InteropServices;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The IList protocol service: a managed IList (List&lt;object&gt;, an array,
    /// an ArrayList, a CollectionBase) used as a Python list, its length coming
    /// from the collection service. Entries in bind order. Slices are removed as
    /// a walk from the start index by a negative step (highest index first).
    /// Status answers: 0 done, 1 empty (Pop), 2 index out of range, -1 reported.
    /// </summary>
    public static unsafe partial class SiApiCntList
    {
        [UnmanagedCallersOnly]
        public static int SqGetItem(IntPtr self, int index, IntPtr* result) =>
            ListEntries<IList>.SqGetItem(Service, self, index, result);

        [UnmanagedCallersOnly]
        public static IntPtr SqGetItemNoCheck(IntPtr self, int index) =>
            ListEntries<IList>.SqGetItemNoCheck(Service, self, index);

        [UnmanagedCallersOnly]
        public static int SqSetItem(IntPtr self, int index, VariantArg* value) =>
            ListEntries<IList>.SqSetItem(Service, self, index, value);

        [UnmanagedCallersOnly]
        public static int SqSetItemNoCheck(IntPtr self, int index, VariantArg* value) =>
            ListEntries<IList>.SqSetItemNoCheck(Service, nameof(SqSetItemNoCheck), self, index, value);

        [UnmanagedCallersOnly]
        public static int Add(IntPtr self, VariantArg* value) =>
            ListEntries<IList>.Add(Service, self, value);

        [UnmanagedCallersOnly]
        public static int Insert(IntPtr self, int index, VariantArg* value) =>
            ListEntries<IList>.Insert(Service, self, index, value);

        [UnmanagedCallersOnly]
        public static int Remove(IntPtr self, VariantArg* value) =>
            ListEntries<IList>.Remove(Service, self, value);

        [UnmanagedCallersOnly]
        public static int RemoveAt(IntPtr self, int index) =>
            ListEntries<IList>.RemoveAt(Service, self, index);

        [UnmanagedCallersOnly]
        public static int Pop(IntPtr self, int hasIndex, int index, IntPtr* result) =>
            ListEntries<IList>.Pop(Service, self, hasIndex, index, result);

        [UnmanagedCallersOnly]
        public static int Clear(IntPtr self) =>
            ListEntries<IList>.Clear(Service, self);

        [UnmanagedCallersOnly]
        public static int SqInplaceConcat(IntPtr self, VariantArg* source) =>
            ListEntries<IList>.SqInplaceConcat(Service, self, source);

        [UnmanagedCallersOnly]
        public static int SqInplaceRepeat(IntPtr self, int count) =>
            ListEntries<IList>.SqInplaceRepeat(Service, self, count);

        [UnmanagedCallersOnly]
        public static int MpSetItems(IntPtr self, VariantArg* source, int start, int count, int step) =>
            ListEntries<IList>.MpSetItems(Service, self, source, start, count, step);

        [UnmanagedCallersOnly]
        public static int MpRemoveItems(IntPtr self, int start, int count, int step) =>
            ListEntries<IList>.MpRemoveItems(Service, self, start, count, step, lowestFirstBlock: false);

        [UnmanagedCallersOnly]
        public static int Reverse(IntPtr self) =>
            ListEntries<IList>.Reverse(Service, self);

        [UnmanagedCallersOnly]
        public static int Sort(IntPtr self, int reverse) =>
            ListEntries<IList>.Sort(Service, self, reverse);

        [UnmanagedCallersOnly]
        public static int IndexBy(IntPtr self, int hasStart, int start, int hasStop, int stop, VariantArg* value) =>
            ListEntries<IList>.IndexBy(Service, self, hasStart, start, hasStop, stop, value);

        [UnmanagedCallersOnly]
        public static int SqContains(IntPtr self, VariantArg* value) =>
            ListEntries<IList>.SqContains(Service, self, value);

        [UnmanagedCallersOnly]
        public static int CountOf(IntPtr self, VariantArg* value) =>
            ListEntries<IList>.CountOf(Service, self, value);
    }
}
