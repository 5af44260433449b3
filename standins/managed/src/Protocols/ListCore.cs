using System;
using System.Collections;
using System.Collections.Generic;
using System.Numerics;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The list operations behind the list, array and array-list services, over
    /// any <see cref="IList"/> (a List&lt;object&gt;, an array, an ArrayList).
    /// Indices follow Python list semantics where the services say so (insert,
    /// index, pop, in-place repetition); element comparison is numeric-aware,
    /// so a Python 1 that arrived as Int32 equals an Int64 1.
    /// </summary>
    internal static unsafe class ListCore
    {
        /// <summary>Statuses of the item entries.</summary>
        public const int Done = 0, Empty = 1, OutOfRange = 2, Failed = -1;

        /// <summary>
        /// Test knob: while set, the bulk entries (SqInplaceConcat, MpSetItems)
        /// decline every source, so the module takes its element-by-element path.
        /// </summary>
        public static volatile bool DeclineBulk;

        // ---- reads --------------------------------------------------------

        /// <summary>0 with the element in *result; 2 for an index outside [0, Count).</summary>
        public static int GetItem(IList list, int index, IntPtr* result)
        {
            RequireOut(result);
            if ((uint)index >= (uint)list.Count)
            {
                return OutOfRange;
            }
            *result = Variants.ToPython(list[index]);
            return Done;
        }

        /// <summary>The element as a new reference; an index out of range is an exception.</summary>
        public static IntPtr GetItemNoCheck(IList list, int index)
        {
            return Variants.ToPython(list[index]);
        }

        // ---- writes -------------------------------------------------------

        /// <summary>0 when written; 2 for an index outside [0, Count).</summary>
        public static int SetItem(IList list, int index, VariantArg* value)
        {
            if ((uint)index >= (uint)list.Count)
            {
                return OutOfRange;
            }
            list[index] = Variants.ToObject(value);
            return Done;
        }

        public static void SetItemNoCheck(IList list, int index, VariantArg* value)
        {
            list[index] = Variants.ToObject(value);
        }

        public static void Add(IList list, VariantArg* value)
        {
            list.Add(Variants.ToObject(value));
        }

        /// <summary>Inserts as Python's list.insert: a negative index counts from the end, and the index is clamped to [0, Count].</summary>
        public static void Insert(IList list, int index, VariantArg* value)
        {
            object? item = Variants.ToObject(value);
            list.Insert(ClampPosition(index, list.Count), item);
        }

        /// <summary>1 when the first equal element was removed, 0 when none is equal.</summary>
        public static int Remove(IList list, VariantArg* value)
        {
            object? item = Variants.ToObject(value);
            int at = IndexOf(list, item, 0, list.Count);
            if (at < 0)
            {
                return 0;
            }
            list.RemoveAt(at);
            return 1;
        }

        /// <summary>0 when removed; 2 for an index outside [0, Count).</summary>
        public static int RemoveAt(IList list, int index)
        {
            if ((uint)index >= (uint)list.Count)
            {
                return OutOfRange;
            }
            list.RemoveAt(index);
            return Done;
        }

        /// <summary>
        /// Python's list.pop: without an index the last element; a negative
        /// index counts from the end. 0 with the removed element in *result,
        /// 1 for an empty list, 2 for an index out of range.
        /// </summary>
        public static int Pop(IList list, int hasIndex, int index, IntPtr* result)
        {
            RequireOut(result);
            int count = list.Count;
            if (count == 0)
            {
                return Empty;
            }
            long at = hasIndex != 0 ? index : count - 1;
            if (at < 0)
            {
                at += count;
            }
            if (at < 0 || at >= count)
            {
                return OutOfRange;
            }
            IntPtr element = Variants.ToPython(list[(int)at]);
            try
            {
                list.RemoveAt((int)at);
            }
            catch
            {
                Registry.XDecRef(element);
                throw;
            }
            *result = element;
            return Done;
        }

        // ---- bulk operations ---------------------------------------------

        /// <summary>
        /// The elements of another managed collection as a snapshot (it may be
        /// the list itself); null when the source is not a collection this
        /// service copies (the caller then goes element by element).
        /// </summary>
        public static object?[]? Snapshot(VariantArg* source)
        {
            object? value = Variants.ToObject(source);
            if (value is string || value is not ICollection collection)
            {
                return null;
            }
            var items = new object?[collection.Count];
            collection.CopyTo(items, 0);
            return items;
        }

        /// <summary>Appends a snapshot of another managed collection: 1, or 0 when the source is not one.</summary>
        public static int InplaceConcat(IList list, VariantArg* source)
        {
            object?[]? items = Snapshot(source);
            if (items is null)
            {
                return 0;
            }
            Reserve(list, items.Length);
            foreach (object? item in items)
            {
                list.Add(item);
            }
            return 1;
        }

        /// <summary>Python's list *= count: a count of 0 or less empties the list.</summary>
        public static void InplaceRepeat(IList list, int count)
        {
            if (count <= 0)
            {
                list.Clear();
                return;
            }
            int length = list.Count;
            if ((long)length * count > int.MaxValue)
            {
                throw new OutOfMemoryException(
                    "A list of " + length + " elements repeated " + count + " times exceeds the largest list.");
            }
            if (count == 1 || length == 0)
            {
                return;
            }
            var items = new object?[length];
            list.CopyTo(items, 0);
            Reserve(list, length * (count - 1));
            for (int round = 1; round < count; round++)
            {
                foreach (object? item in items)
                {
                    list.Add(item);
                }
            }
        }

        /// <summary>
        /// Assigns a snapshot of another managed collection to the slice
        /// (start, count, step): 1 when assigned, 0 when the source is not a
        /// collection or its size differs (nothing written). Every index is
        /// checked before the first write.
        /// </summary>
        public static int SetItems(IList list, VariantArg* source, int start, int count, int step)
        {
            object?[]? items = Snapshot(source);
            if (items is null || items.Length != count)
            {
                return 0;
            }
            CheckSlice(list.Count, start, count, step);
            for (int k = 0; k < count; k++)
            {
                list[start + k * step] = items[k];
            }
            return 1;
        }

        /// <summary>
        /// Removes the elements at start, start + step, ... (count of them),
        /// highest index first. <paramref name="lowestFirstBlock"/>: a step of -1
        /// names a contiguous block by its lowest index (the array-list form);
        /// otherwise start is the first index of the walk.
        /// </summary>
        public static void RemoveItems(IList list, int start, int count, int step, bool lowestFirstBlock)
        {
            if (count < 0)
            {
                throw new ArgumentOutOfRangeException(nameof(count), count, "The count must not be negative.");
            }
            if (count == 0)
            {
                return;
            }
            if (lowestFirstBlock && step == -1)
            {
                CheckSlice(list.Count, start, count, 1);
                RemoveBlock(list, start, count);
                return;
            }
            CheckSlice(list.Count, start, count, step);
            if (step == -1 || step == 1)
            {
                RemoveBlock(list, step < 0 ? start - count + 1 : start, count);
                return;
            }
            // Highest index first, so the indices still to remove stay valid.
            long first = start, last = start + (long)(count - 1) * step;
            long high = Math.Max(first, last);
            int stride = Math.Abs(step);
            for (int k = 0; k < count; k++)
            {
                list.RemoveAt((int)(high - (long)k * stride));
            }
        }

        private static void RemoveBlock(IList list, int lowest, int count)
        {
            switch (list)
            {
                case ArrayList arrayList:
                    arrayList.RemoveRange(lowest, count);
                    return;
                case List<object?> objects:
                    objects.RemoveRange(lowest, count);
                    return;
                default:
                    for (int k = count - 1; k >= 0; k--)
                    {
                        list.RemoveAt(lowest + k);
                    }
                    return;
            }
        }

        /// <summary>Makes room for <paramref name="more"/> further elements where the list can reserve.</summary>
        public static void Reserve(IList list, int more)
        {
            if (more <= 0)
            {
                return;
            }
            long wanted = (long)list.Count + more;
            if (wanted > int.MaxValue)
            {
                throw new OutOfMemoryException("A list of " + wanted + " elements exceeds the largest list.");
            }
            switch (list)
            {
                case ArrayList arrayList when arrayList.Capacity < wanted:
                    arrayList.Capacity = (int)wanted;
                    break;
                case List<object?> objects:
                    objects.EnsureCapacity((int)wanted);
                    break;
            }
        }

        public static void Reverse(IList list)
        {
            for (int i = 0, j = list.Count - 1; i < j; i++, j--)
            {
                object? swap = list[i];
                list[i] = list[j];
                list[j] = swap;
            }
        }

        /// <summary>
        /// A stable sort, as Python's (reverse keeps equal elements in their
        /// order); elements that cannot be compared leave the list unchanged and
        /// throw.
        /// </summary>
        public static void Sort(IList list, bool reverse)
        {
            var items = new object?[list.Count];
            list.CopyTo(items, 0);
            var order = new int[items.Length];
            for (int i = 0; i < order.Length; i++)
            {
                order[i] = i;
            }
            Comparison<int> compare = (a, b) =>
            {
                int c = Compare(items[a], items[b]);
                if (reverse)
                {
                    c = -c;
                }
                return c != 0 ? c : a.CompareTo(b);
            };
            try
            {
                Array.Sort(order, compare);
            }
            catch (InvalidOperationException wrapped) when (wrapped.InnerException is ArgumentException refused)
            {
                // Array.Sort wraps the comparison's own refusal; that one says why.
                throw refused;
            }
            for (int i = 0; i < order.Length; i++)
            {
                list[i] = items[order[i]];
            }
        }

        // ---- searching -----------------------------------------------------

        /// <summary>Python's list.index bounds: negative start and stop count from the end, then clamp.</summary>
        public static int IndexBy(IList list, int hasStart, int start, int hasStop, int stop, VariantArg* value) =>
            IndexBy(list, hasStart, start, hasStop, stop, Variants.ToObject(value));

        public static int IndexBy(IList list, int hasStart, int start, int hasStop, int stop, object? item)
        {
            int count = list.Count;
            int from = hasStart != 0 ? ClampPosition(start, count) : 0;
            int to = hasStop != 0 ? ClampPosition(stop, count) : count;
            return IndexOf(list, item, from, to);
        }

        public static int Contains(IList list, VariantArg* value) => Contains(list, Variants.ToObject(value));

        public static int Contains(IList list, object? item)
        {
            return IndexOf(list, item, 0, list.Count) >= 0 ? 1 : 0;
        }

        public static int CountOf(IList list, VariantArg* value) => CountOf(list, Variants.ToObject(value));

        public static int CountOf(IList list, object? item)
        {
            int found = 0;
            for (int i = 0; i < list.Count; i++)
            {
                if (ItemsEqual(list[i], item))
                {
                    found++;
                }
            }
            return found;
        }

        private static int IndexOf(IList list, object? item, int from, int to)
        {
            to = Math.Min(to, list.Count);
            for (int i = from; i < to; i++)
            {
                if (ItemsEqual(list[i], item))
                {
                    return i;
                }
            }
            return -1;
        }

        /// <summary>A position as Python's insert and slice bounds read it: negative counts from the end; clamped to [0, count].</summary>
        public static int ClampPosition(int index, int count)
        {
            long at = index;
            if (at < 0)
            {
                at += count;
            }
            return (int)Math.Clamp(at, 0, count);
        }

        private static void CheckSlice(int length, int start, int count, int step)
        {
            if (count < 0)
            {
                throw new ArgumentOutOfRangeException(nameof(count), count, "The count must not be negative.");
            }
            if (count == 0)
            {
                return;
            }
            if (step == 0)
            {
                throw new ArgumentOutOfRangeException(nameof(step), step, "The step must not be zero.");
            }
            long last = start + (long)(count - 1) * step;
            if (start < 0 || start >= length || last < 0 || last >= length)
            {
                throw new ArgumentOutOfRangeException(nameof(start), start,
                    "The slice (start " + start + ", count " + count + ", step " + step +
                    ") does not fit a list of " + length + " elements.");
            }
        }

        // ---- element equality and order -------------------------------------

        /// <summary>
        /// Equality as Python sees it: numbers (bool, every integer width,
        /// float, double, decimal) by value, whatever width they crossed in;
        /// anything else by <see cref="object.Equals(object, object)"/>.
        /// </summary>
        public static bool ItemsEqual(object? a, object? b)
        {
            if (IsNumber(a) && IsNumber(b))
            {
                return CompareNumbers(a!, b!) == 0;
            }
            return Equals(a, b);
        }

        /// <summary>Order as Python's sort needs it; elements without an order throw.</summary>
        public static int Compare(object? a, object? b)
        {
            if (IsNumber(a) && IsNumber(b))
            {
                int c = CompareNumbers(a!, b!);
                if (c == Unordered)
                {
                    throw new ArgumentException("NaN cannot be ordered.");
                }
                return c;
            }
            if (a is string sa && b is string sb)
            {
                return string.CompareOrdinal(sa, sb);
            }
            if (a is not null && b is not null && a.GetType() == b.GetType() && a is IComparable comparable)
            {
                return comparable.CompareTo(b);
            }
            throw new ArgumentException(
                "'<' is not supported between a " + TypeName(a) + " and a " + TypeName(b) + ".");
        }

        private static string TypeName(object? value)
        {
            return value is null ? "null" : value.GetType().FullName ?? value.GetType().Name;
        }

        private const int Unordered = int.MinValue;

        private static bool IsNumber(object? value)
        {
            switch (value)
            {
                case bool _:
                case sbyte _:
                case byte _:
                case short _:
                case ushort _:
                case int _:
                case uint _:
                case long _:
                case ulong _:
                case float _:
                case double _:
                case decimal _:
                    return true;
                default:
                    return false;
            }
        }

        // -1, 0, 1; Unordered when a NaN is involved.
        private static int CompareNumbers(object a, object b)
        {
            bool aFloat = a is float || a is double;
            bool bFloat = b is float || b is double;
            if (!aFloat && !bFloat)
            {
                return ExactValue(a).CompareTo(ExactValue(b));
            }
            if (aFloat && bFloat)
            {
                double x = Convert.ToDouble(a), y = Convert.ToDouble(b);
                return double.IsNaN(x) || double.IsNaN(y) ? Unordered : x.CompareTo(y);
            }
            return aFloat ? CompareFloatWithExact(Convert.ToDouble(a), ExactValue(b))
                          : -CompareFloatWithExact(Convert.ToDouble(b), ExactValue(a));
        }

        // Integers and decimals compared without rounding (every integer width fits a decimal).
        private static decimal ExactValue(object value)
        {
            return value is bool flag ? (flag ? 1m : 0m) : Convert.ToDecimal(value);
        }

        // Whole parts compared exactly, then the fractions.
        private static int CompareFloatWithExact(double x, decimal y)
        {
            if (double.IsNaN(x))
            {
                return Unordered;
            }
            if (double.IsInfinity(x))
            {
                return x > 0 ? 1 : -1;
            }
            double xWhole = Math.Floor(x);
            decimal yWhole = decimal.Floor(y);
            int c = new BigInteger(xWhole).CompareTo(new BigInteger(yWhole));
            if (c != 0)
            {
                return c;
            }
            return (x - xWhole).CompareTo((double)(y - yWhole));
        }

        private static void RequireOut(IntPtr* result)
        {
            if (result == null)
            {
                throw new ArgumentNullException(nameof(result), "The result pointer is null.");
            }
        }
    }
}
