using System;
using System.Collections;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The bodies of the list, array and array-list service entries (the
    /// services SiApiCntList over IList, SiApiArray over System.Array and
    /// SiApiArrayList over ArrayList, and the String array): each logs the
    /// call for its service, takes the `this` object as the service's type
    /// <typeparamref name="T"/> (a null or foreign handle throws, never
    /// dereferenced) and runs the list operation. Statuses: 0 done, 1 empty
    /// (Pop), 2 index out of range. The generated entry (Services.gen.cs)
    /// catches what a body throws, reports it through the exception callback
    /// and answers the entry's failure value: -1 for a status, 0 for the
    /// membership and counting entries and Remove, null for an element.
    /// </summary>
    internal static unsafe class ListEntries<T> where T : class, IList
    {
        private static T This(IntPtr self) => Handles.Require<T>(self);

        public static int SqLength(string service, IntPtr self)
        {
            ServiceCallLog.Record(service, "SqLength");
            return This(self).Count;
        }

        public static int SqGetItem(string service, IntPtr self, int index, IntPtr* result)
        {
            ServiceCallLog.Record(service, "SqGetItem", index);
            return ListCore.GetItem(This(self), index, result);
        }

        public static IntPtr SqGetItemNoCheck(string service, IntPtr self, int index)
        {
            ServiceCallLog.Record(service, "SqGetItemNoCheck", index);
            return ListCore.GetItemNoCheck(This(self), index);
        }

        public static int SqSetItem(string service, IntPtr self, int index, VariantArg* value)
        {
            ServiceCallLog.Record(service, "SqSetItem", index);
            return ListCore.SetItem(This(self), index, value);
        }

        public static int SqSetItemNoCheck(string service, string entry, IntPtr self, int index, VariantArg* value)
        {
            ServiceCallLog.Record(service, entry, index);
            ListCore.SetItemNoCheck(This(self), index, value);
            return 0;
        }

        public static int Add(string service, IntPtr self, VariantArg* value)
        {
            ServiceCallLog.Record(service, "Add");
            ListCore.Add(This(self), value);
            return 0;
        }

        public static int Insert(string service, IntPtr self, int index, VariantArg* value)
        {
            ServiceCallLog.Record(service, "Insert", index);
            ListCore.Insert(This(self), index, value);
            return 0;
        }

        public static int Remove(string service, IntPtr self, VariantArg* value)
        {
            ServiceCallLog.Record(service, "Remove");
            return ListCore.Remove(This(self), value);
        }

        public static int RemoveAt(string service, IntPtr self, int index)
        {
            ServiceCallLog.Record(service, "RemoveAt", index);
            return ListCore.RemoveAt(This(self), index);
        }

        public static int Pop(string service, IntPtr self, int hasIndex, int index, IntPtr* result)
        {
            ServiceCallLog.Record(service, "Pop", hasIndex, index);
            return ListCore.Pop(This(self), hasIndex, index, result);
        }

        public static int Clear(string service, IntPtr self)
        {
            ServiceCallLog.Record(service, "Clear");
            This(self).Clear();
            return 0;
        }

        public static int SqInplaceConcat(string service, IntPtr self, VariantArg* source)
        {
            ServiceCallLog.Record(service, "SqInplaceConcat");
            T list = This(self);
            return ListCore.DeclineBulk ? 0 : ListCore.InplaceConcat(list, source);
        }

        public static int SqInplaceRepeat(string service, IntPtr self, int count)
        {
            ServiceCallLog.Record(service, "SqInplaceRepeat", count);
            ListCore.InplaceRepeat(This(self), count);
            return 0;
        }

        public static int MpSetItems(string service, IntPtr self, VariantArg* source, int start, int count, int step)
        {
            ServiceCallLog.Record(service, "MpSetItems", start, count, step);
            T list = This(self);
            return ListCore.DeclineBulk ? 0 : ListCore.SetItems(list, source, start, count, step);
        }

        public static int MpRemoveItems(string service, IntPtr self, int start, int count, int step, bool lowestFirstBlock)
        {
            ServiceCallLog.Record(service, "MpRemoveItems", start, count, step);
            ListCore.RemoveItems(This(self), start, count, step, lowestFirstBlock);
            return 0;
        }

        public static int Reverse(string service, IntPtr self)
        {
            ServiceCallLog.Record(service, "Reverse");
            ListCore.Reverse(This(self));
            return 0;
        }

        public static int Sort(string service, IntPtr self, int reverse)
        {
            ServiceCallLog.Record(service, "Sort", reverse);
            ListCore.Sort(This(self), reverse != 0);
            return 0;
        }

        public static int IndexBy(string service, IntPtr self, int hasStart, int start, int hasStop, int stop, VariantArg* value)
        {
            ServiceCallLog.Record(service, "IndexBy", hasStart, start, hasStop, stop);
            return ListCore.IndexBy(This(self), hasStart, start, hasStop, stop, value);
        }

        public static int SqContains(string service, IntPtr self, VariantArg* value)
        {
            ServiceCallLog.Record(service, "SqContains");
            return ListCore.Contains(This(self), value);
        }

        public static int CountOf(string service, IntPtr self, VariantArg* value)
        {
            ServiceCallLog.Record(service, "CountOf");
            return ListCore.CountOf(This(self), value);
        }

        public static int EnsureCapacity(string service, IntPtr self, int count)
        {
            ServiceCallLog.Record(service, "EnsureCapacity", count);
            ListCore.Reserve(This(self), count);
            return 0;
        }
    }
}
