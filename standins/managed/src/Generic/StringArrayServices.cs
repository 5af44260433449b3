using System;
using System.Collections.Generic;
using Quorin.Shimlab.Interop;

namespace StandIn.Generic
{
    /// <summary>
    /// The String array service: a managed string[] as a fixed-length Python
    /// sequence of str. The entries are those of the array service with
    /// elements crossing as string views (null for the null string) into the
    /// array and as new str references (None for null) out of it. Strings
    /// compare and sort ordinally, a null before every string.
    /// </summary>
    /// <remarks>
    /// The bodies of the String generic services: each class here is what the
    /// generated entry class of the same name in Quorin.Shimlab.Generic
    /// (tools/bindgen/emit_generics.py) forwards to; the generated entry
    /// catches what a body throws, reports it and answers the entry's failure
    /// status.
    /// </remarks>
    internal static unsafe class SiApiArray_B3A70401
    {
        internal const string Service = "SiApiArray_B3A70401";
        private static readonly Type Target = typeof(string[]);

        private static string? Element(PyStringArg* value) =>
            value != null ? Marshaller.StringFromView(value) : throw new ArgumentNullException(nameof(value));

        public static int SqLength(IntPtr self) =>
            ListEntries<string[]>.SqLength(Service, self);

        public static int SqContains(IntPtr self, PyStringArg* value)
        {
            ServiceCallLog.Record(Service, "SqContains");
            return ListCore.Contains(Handles.Require<string[]>(self), Element(value));
        }

        public static int SqGetItem(IntPtr self, int index, IntPtr* result) =>
            ListEntries<string[]>.SqGetItem(Service, self, index, result);

        public static IntPtr SqGetItemNoCheck(IntPtr self, int index) =>
            ListEntries<string[]>.SqGetItemNoCheck(Service, self, index);

        public static int SqSetItem(IntPtr self, int index, PyStringArg* value)
        {
            ServiceCallLog.Record(Service, "SqSetItem", index);
            string[] array = Handles.Require<string[]>(self);
            if ((uint)index >= (uint)array.Length)
            {
                return ListCore.OutOfRange;
            }
            array[index] = Element(value)!;
            return ListCore.Done;
        }

        public static int SqSetItemNoChek(IntPtr self, int index, PyStringArg* value)
        {
            ServiceCallLog.Record(Service, nameof(SqSetItemNoChek), index);
            Handles.Require<string[]>(self)[index] = Element(value)!;
            return 0;
        }

        public static int MpSetItems(IntPtr self, VariantArg* source, int start, int count, int step) =>
            ListEntries<string[]>.MpSetItems(Service, self, source, start, count, step);

        public static int Reverse(IntPtr self) =>
            ListEntries<string[]>.Reverse(Service, self);

        public static int Sort(IntPtr self, int reverse)
        {
            ServiceCallLog.Record(Service, "Sort", reverse);
            string[] array = Handles.Require<string[]>(self);
            // Equal strings cannot be told apart, so the sort need not be stable.
            Array.Sort(array, StringComparer.Ordinal);
            if (reverse != 0)
            {
                Array.Reverse(array);
            }
            return 0;
        }

        public static int IndexBy(IntPtr self, int hasStart, int start, int hasStop, int stop, PyStringArg* value)
        {
            ServiceCallLog.Record(Service, "IndexBy", hasStart, start, hasStop, stop);
            return ListCore.IndexBy(Handles.Require<string[]>(self), hasStart, start, hasStop, stop, Element(value));
        }

        public static int CountOf(IntPtr self, PyStringArg* value)
        {
            ServiceCallLog.Record(Service, "CountOf");
            return ListCore.CountOf(Handles.Require<string[]>(self), Element(value));
        }

        public static int btp_TypeOf(IntPtr* result) => ProtocolCasts.TypeOf(Service, Target, result);

        public static int btp_CastTo(VariantArg* obj, IntPtr* result) =>
            ProtocolCasts.Cast(Service, nameof(btp_CastTo), Target, obj, result);

        public static int btp_ReInterpretObj(IntPtr obj, IntPtr* result) =>
            ProtocolCasts.Reinterpret(Service, Target, obj, result);

        public static int btp_CastAs(IntPtr obj, IntPtr* result) =>
            ProtocolCasts.Cast(Service, nameof(btp_CastAs), Target, obj, result);

        public static int btp_IsAssignable(IntPtr obj) => ProtocolCasts.IsAssignable(Service, Target, obj);
    }

    /// <summary>
    /// The String enumerable: GetEnumerator answers 0 with <c>*result</c> =
    /// tag 0 and a fresh handle of the array's string enumerator; -1 after a report.
    /// </summary>
    internal static unsafe class SiApiEnumerable_B3A70401
    {
        internal const string Service = "SiApiEnumerable_B3A70401";

        public static int GetEnumerator(IntPtr self, VariantArg* result)
        {
            ServiceCallLog.Record(Service, "GetEnumerator");
            if (result == null)
            {
                throw new ArgumentNullException(nameof(result), "The result pointer is null.");
            }
            IEnumerable<string?> strings = Handles.Require<IEnumerable<string?>>(self);
            result->Tag = ProtocolTag.Handle;
            result->Payload = Handles.New(strings.GetEnumerator());
            return 0;
        }
    }

    /// <summary>
    /// The String enumerator: MoveNext answers 0 with the next string (None
    /// for null) as a new reference in <c>*item</c>, 1 at the end and after
    /// it, -1 after a report. Its casts take the object's variant.
    /// </summary>
    internal static unsafe class SiApiEnumerator_B3A70401
    {
        internal const string Service = "SiApiEnumerator_B3A70401";
        private static readonly Type Target = typeof(IEnumerator<string?>);

        public static int MoveNext(IntPtr self, IntPtr* item)
        {
            ServiceCallLog.Record(Service, "MoveNext");
            if (item == null)
            {
                throw new ArgumentNullException(nameof(item), "The item pointer is null.");
            }
            IEnumerator<string?> enumerator = Handles.Require<IEnumerator<string?>>(self);
            if (!enumerator.MoveNext())
            {
                return 1;
            }
            *item = Variants.ToPython(enumerator.Current);
            return 0;
        }

        public static int btp_TypeOf(IntPtr* result) => ProtocolCasts.TypeOf(Service, Target, result);

        public static int btp_CastTo(VariantArg* obj, IntPtr* result) =>
            ProtocolCasts.Cast(Service, nameof(btp_CastTo), Target, obj, result);

        public static int btp_CastAs(VariantArg* obj, IntPtr* result) =>
            ProtocolCasts.Cast(Service, nameof(btp_CastAs), Target, obj, result);

        public static int btp_IsAssignable(VariantArg* obj) => ProtocolCasts.IsAssignable(Service, Target, obj);
    }
}
