using System;
using System.Collections;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The bodies of the list, array and array-list service entries: each
    /// logs the call for its service, takes the `this` object as the service's
    /// type <typeparamref name="T"/> (a null or foreign handle is reported, never
    /// dereferenced), runs the list operation and reports any exception through
    /// the exception callback. After a report, status entries answer -1,
    /// entries read as flags or counts 0, element entries null.
    /// </summary>
    internal static unsafe class ListEntries<T> where T : class, IList
    {
        private static T This(IntPtr self) => Handles.Require<T>(self);

        private static int Fail(Exception ex) => ProtocolCasts.Report(ex, ListCore.Failed);

        public static int SqLength(string service, IntPtr self)
        {
            try
            {
                ServiceCallLog.Record(service, "SqLength");
                return This(self).Count;
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int SqGetItem(string service, IntPtr self, int index, IntPtr* result)
        {
            try
            {
                ServiceCallLog.Record(service, "SqGetItem", index);
                return ListCore.GetItem(This(self), index, result);
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static IntPtr SqGetItemNoCheck(string service, IntPtr self, int index)
        {
            try
            {
                ServiceCallLog.Record(service, "SqGetItemNoCheck", index);
                return ListCore.GetItemNoCheck(This(self), index);
            }
            catch (Exception ex) { return ProtocolCasts.Report(ex, IntPtr.Zero); }
        }

        public static int SqSetItem(string service, IntPtr self, int index, VariantArg* value)
        {
            try
            {
                ServiceCallLog.Record(service, "SqSetItem", index);
                return ListCore.SetItem(This(self), index, value);
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int SqSetItemNoCheck(string service, string entry, IntPtr self, int index, VariantArg* value)
        {
            try
            {
                ServiceCallLog.Record(service, entry, index);
                ListCore.SetItemNoCheck(This(self), index, value);
                return 0;
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int Add(string service, IntPtr self, VariantArg* value)
        {
            try
            {
                ServiceCallLog.Record(service, "Add");
                ListCore.Add(This(self), value);
                return 0;
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int Insert(string service, IntPtr self, int index, VariantArg* value)
        {
            try
            {
                ServiceCallLog.Record(service, "Insert", index);
                ListCore.Insert(This(self), index, value);
                return 0;
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int Remove(string service, IntPtr self, VariantArg* value)
        {
            try
            {
                ServiceCallLog.Record(service, "Remove");
                return ListCore.Remove(This(self), value);
            }
            catch (Exception ex) { return ProtocolCasts.Report(ex, 0); }
        }

        public static int RemoveAt(string service, IntPtr self, int index)
        {
            try
            {
                ServiceCallLog.Record(service, "RemoveAt", index);
                return ListCore.RemoveAt(This(self), index);
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int Pop(string service, IntPtr self, int hasIndex, int index, IntPtr* result)
        {
            try
            {
                ServiceCallLog.Record(service, "Pop", hasIndex, index);
                return ListCore.Pop(This(self), hasIndex, index, result);
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int Clear(string service, IntPtr self)
        {
            try
            {
                ServiceCallLog.Record(service, "Clear");
                This(self).Clear();
                return 0;
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int SqInplaceConcat(string service, IntPtr self, VariantArg* source)
        {
            try
            {
                ServiceCallLog.Record(service, "SqInplaceConcat");
                T list = This(self);
                return ListCore.DeclineBulk ? 0 : ListCore.InplaceConcat(list, source);
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int SqInplaceRepeat(string service, IntPtr self, int count)
        {
            try
            {
                ServiceCallLog.Record(service, "SqInplaceRepeat", count);
                ListCore.InplaceRepeat(This(self), count);
                return 0;
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int MpSetItems(string service, IntPtr self, VariantArg* source, int start, int count, int step)
        {
            try
            {
                ServiceCallLog.Record(service, "MpSetItems", start, count, step);
                T list = This(self);
                return ListCore.DeclineBulk ? 0 : ListCore.SetItems(list, source, start, count, step);
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int MpRemoveItems(string service, IntPtr self, int start, int count, int step, bool lowestFirstBlock)
        {
            try
            {
                ServiceCallLog.Record(service, "MpRemoveItems", start, count, step);
                ListCore.RemoveItems(This(self), start, count, step, lowestFirstBlock);
                return 0;
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int Reverse(string service, IntPtr self)
        {
            try
            {
                ServiceCallLog.Record(service, "Reverse");
                ListCore.Reverse(This(self));
                return 0;
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int Sort(string service, IntPtr self, int reverse)
        {
            try
            {
                ServiceCallLog.Record(service, "Sort", reverse);
                ListCore.Sort(This(self), reverse != 0);
                return 0;
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int IndexBy(string service, IntPtr self, int hasStart, int start, int hasStop, int stop, VariantArg* value)
        {
            try
            {
                ServiceCallLog.Record(service, "IndexBy", hasStart, start, hasStop, stop);
                return ListCore.IndexBy(This(self), hasStart, start, hasStop, stop, value);
            }
            catch (Exception ex) { return Fail(ex); }
        }

        public static int SqContains(string service, IntPtr self, VariantArg* value)
        {
            try
            {
                ServiceCallLog.Record(service, "SqContains");
                return ListCore.Contains(This(self), value);
            }
            catch (Exception ex) { return ProtocolCasts.Report(ex, 0); }
        }

        public static int CountOf(string service, IntPtr self, VariantArg* value)
        {
            try
            {
                ServiceCallLog.Record(service, "CountOf");
                return ListCore.CountOf(This(self), value);
            }
            catch (Exception ex) { return ProtocolCasts.Report(ex, 0); }
        }

        public static int EnsureCapacity(string service, IntPtr self, int count)
        {
            try
            {
                ServiceCallLog.Record(service, "EnsureCapacity", count);
                ListCore.Reserve(This(self), count);
                return 0;
            }
            catch (Exception ex) { return Fail(ex); }
        }
    }
}
