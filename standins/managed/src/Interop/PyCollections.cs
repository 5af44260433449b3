using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// A Python callback answered failure. The Python error it left pending was
    /// taken and cleared through the catch-and-clear callback at once, so no
    /// Python error stays pending while managed code goes on; the message is
    /// the text catch-and-clear gave (the formatted Python traceback). Reported
    /// like any managed exception, it reaches Python as RuntimeError carrying
    /// that text.
    /// </summary>
    public sealed class PythonCallbackException : Exception
    {
        private PythonCallbackException(string message, bool indexError)
            : base(message)
        {
            IsIndexError = indexError;
        }

        /// <summary>The callback answered -2: the Python error was an IndexError.</summary>
        public bool IsIndexError { get; }

        /// <summary>
        /// The exception for a callback that answered failure: the pending Python
        /// error taken as text and cleared. <paramref name="status"/> -2 marks an
        /// IndexError.
        /// </summary>
        public static PythonCallbackException TakePending(int status = -1)
        {
            return new PythonCallbackException(
                AsMessage(TakePendingText()) ?? "A Python callback failed without leaving an error.", status == -2);
        }

        /// <summary>
        /// A taken text as the message of a managed exception: without the one
        /// line break the traceback listing puts after the Python message. The
        /// exception reaches Python as a RuntimeError whose own listing ends in
        /// one; kept, they would pile up one blank line per level when callbacks
        /// fail inside callbacks. Line breaks of the Python message itself stay.
        /// The hand-made text (deep in a recursion, or when the traceback module
        /// fails) ends in none of its own and cannot be told apart, so there the
        /// message's own last line break, if it has one, is the one dropped.
        /// </summary>
        public static string? AsMessage(string? text) =>
            text is not null && text.EndsWith('\n') ? text[..^1] : text;

        /// <summary>
        /// The text of the pending Python error, taken and cleared through the
        /// catch-and-clear callback; null when none is pending (or the callback
        /// is not registered).
        /// </summary>
        public static unsafe string? TakePendingText()
        {
            delegate* unmanaged<IntPtr*, PyStringArg*, int> callback = Callbacks.Single.fn_catch_and_clear_py_error;
            if (callback == null)
            {
                return null;
            }
            IntPtr keep = IntPtr.Zero;
            PyStringArg view = default;
            if (callback(&keep, &view) != 0)
            {
                return null;
            }
            try
            {
                return Marshaller.StringFromView(&view);
            }
            finally
            {
                Registry.XDecRef(keep);
            }
        }
    }

    /// <summary>What a protocol parameter expects, which decides what a tag-2 Python object stands for.</summary>
    public enum PyArgShape
    {
        /// <summary>IList, Array, ArrayList, CollectionBase: tag 2 a Python list, tag 3 any sequence.</summary>
        List,
        /// <summary>IEnumerable: tag 2 any iterable.</summary>
        Enumerable,
        /// <summary>IEnumerator: tag 2 an iterator.</summary>
        Enumerator,
        /// <summary>ICollection: tag 2 a sized iterable.</summary>
        Collection,
    }

    /// <summary>
    /// .NET collections over Python objects, through the module's iter, ucol,
    /// olist and oseq callback tables. The adapters borrow their Python object:
    /// they are valid only during the managed call that received it, and keep
    /// no reference unless made with <c>takeReference</c> (then
    /// <see cref="PyObjectAdapter.Dispose"/> gives it back; no finalizer ever
    /// touches Python). A failed callback throws
    /// <see cref="PythonCallbackException"/>, with the Python error cleared.
    /// </summary>
    internal static unsafe class PyCollections
    {
        /// <summary>
        /// The .NET object a protocol argument stands for: tags 0 and 1 the
        /// object behind the handle (null for a null handle); tag 2 an adapter
        /// over the Python object as <paramref name="shape"/> says (a list:
        /// <see cref="PyList"/>; an iterable: <see cref="PyIterable"/>; an
        /// iterator: <see cref="PyIterator"/>; a sized iterable:
        /// <see cref="PyCollection"/>); tag 3 a read-only <see cref="PySequence"/>.
        /// </summary>
        public static object? FromProtocolArg(VariantArg* arg, PyArgShape shape)
        {
            if (arg == null)
            {
                throw new ArgumentNullException(nameof(arg), "The protocol argument pointer is null.");
            }
            switch (arg->Tag)
            {
                case VariantArg.TagObject:
                case VariantArg.TagBoxed:
                    return Handles.Target(arg->Payload);
                case ProtocolTag.PythonObject:
                    return FromPython(RequireObject(arg), shape);
                case ProtocolTag.PythonSequence:
                    return new PySequence(RequireObject(arg));
                default:
                    throw new NotSupportedException("A protocol argument with tag " + arg->Tag + " is not supported.");
            }
        }

        private static object FromPython(IntPtr obj, PyArgShape shape)
        {
            switch (shape)
            {
                case PyArgShape.List:
                    return new PyList(obj);
                case PyArgShape.Enumerable:
                    return new PyIterable(obj);
                case PyArgShape.Enumerator:
                    return new PyIterator(obj);
                case PyArgShape.Collection:
                    return new PyCollection(obj);
                default:
                    throw new ArgumentOutOfRangeException(nameof(shape), shape, "Unknown argument shape.");
            }
        }

        private static IntPtr RequireObject(VariantArg* arg)
        {
            return arg->Payload != IntPtr.Zero
                ? arg->Payload
                : throw new ArgumentException("The protocol argument with tag " + arg->Tag + " has no Python object.");
        }

        /// <summary>The elements of any enumerable, read once, as an array (for sources that may be the target itself).</summary>
        public static object?[] Snapshot(IEnumerable source)
        {
            if (source is ICollection sized && source is not PyObjectAdapter)
            {
                var copy = new object?[sized.Count];
                sized.CopyTo(copy, 0);
                return copy;
            }
            var items = new List<object?>();
            foreach (object? item in source)
            {
                items.Add(item);
            }
            return items.ToArray();
        }

        // Python containers being copied on this thread: a list that contains
        // itself would otherwise be copied without end.
        [ThreadStatic]
        private static HashSet<IntPtr>? copying;

        /// <summary>A Python list (variant tag 14) copied into a List&lt;object&gt;, element by element.</summary>
        public static List<object?> CopyList(IntPtr list)
        {
            return Copy(list, () =>
            {
                var adapter = new PyList(list);
                var items = new List<object?>(adapter.Count);
                foreach (object? item in adapter)
                {
                    items.Add(item);
                }
                return items;
            });
        }

        /// <summary>A Python tuple (variant tag 15) copied into an object[], element by element.</summary>
        public static object?[] CopySequence(IntPtr sequence)
        {
            return Copy(sequence, () => Snapshot(new PySequence(sequence)));
        }

        private static T Copy<T>(IntPtr container, Func<T> copy)
        {
            RuntimeHelpers.EnsureSufficientExecutionStack();
            copying ??= new HashSet<IntPtr>();
            if (!copying.Add(container))
            {
                throw new NotSupportedException("A Python list or tuple that contains itself cannot be copied to .NET.");
            }
            try
            {
                return copy();
            }
            finally
            {
                copying.Remove(container);
            }
        }
    }

    /// <summary>Typed access to the iter, ucol, olist and oseq callback tables; failures throw.</summary>
    internal static unsafe class PyCallbacks
    {
        // iter table
        // The collection callbacks: Callbacks.Iter, UCol, OList and OSeq.

        private static int Checked(int status) => status >= 0 ? status : throw PythonCallbackException.TakePending(status);

        /// <summary>The .NET value of an element variant a callback wrote (the element is alive for the call).</summary>
        private static object? Element(VariantArg* value)
        {
            try
            {
                return Variants.ToObject(value);
            }
            catch (PythonErrorPending)
            {
                throw PythonCallbackException.TakePending();
            }
        }

        /// <summary>A new Python reference for a .NET value, handed to a callback that takes it over.</summary>
        private static IntPtr NewItem(object? value)
        {
            try
            {
                return Variants.ToPython(value);
            }
            catch (PythonErrorPending)
            {
                throw PythonCallbackException.TakePending();
            }
        }

        // ---- iter ---------------------------------------------------------------

        /// <summary>The next element of a Python iterator; false when it is exhausted. Its keep reference is released after reading.</summary>
        public static bool Next(IntPtr iterator, out object? element)
        {
            IntPtr keep = IntPtr.Zero;
            VariantArg value = default;
            int status = Callbacks.Iter.fn_clbk_iter_next(iterator, &keep, &value);
            switch (status)
            {
                case 0:
                    try
                    {
                        element = Element(&value);
                    }
                    finally
                    {
                        Registry.XDecRef(keep);
                    }
                    return true;
                case 1:
                    element = null;
                    return false;
                case 2:
                    throw PythonCallbackException.TakePending();
                default:
                    throw new InvalidOperationException("The iterator callback answered the unknown status " + status + ".");
            }
        }

        // ---- ucol ---------------------------------------------------------------

        public static int LengthOfList(IntPtr list) =>
            Checked(Callbacks.UCol.fn_clbk_ucol_list_length(list));

        public static int LengthOfSequence(IntPtr sequence) =>
            Checked(Callbacks.UCol.fn_clbk_ucol_sequence_length(sequence));

        public static int LengthOfObject(IntPtr obj) =>
            Checked(Callbacks.UCol.fn_clbk_ucol_object_length(obj));

        /// <summary>
        /// The length of a list or sequence for a caller that fails with the
        /// Python error itself: a failure (len() raising, or the OverflowError of
        /// a length beyond the int32 range) stays pending as PythonErrorPending.
        /// </summary>
        public static int ListLengthOrPending(IntPtr list) =>
            Pending(Callbacks.UCol.fn_clbk_ucol_list_length(list));

        public static int SequenceLengthOrPending(IntPtr sequence) =>
            Pending(Callbacks.UCol.fn_clbk_ucol_sequence_length(sequence));

        private static int Pending(int length) => length >= 0 ? length : throw new PythonErrorPending();

        /// <summary>list.pop(index) with the popped element dropped.</summary>
        public static void RemoveAt(IntPtr list, int index) =>
            Checked(Callbacks.UCol.fn_clbk_ucol_remove_at(list, index));

        public static void Clear(IntPtr list) =>
            Checked(Callbacks.UCol.fn_clbk_ucol_clear(list));

        /// <summary>A new reference to iter(obj).</summary>
        public static IntPtr NewIterator(IntPtr obj)
        {
            IntPtr iterator = Callbacks.UCol.fn_clbk_ucol_get_enumerator(obj);
            return iterator != IntPtr.Zero ? iterator : throw PythonCallbackException.TakePending();
        }

        /// <summary>The text of a Python str as its UTF-16 code units.</summary>
        public static string Utf16Text(IntPtr text)
        {
            IntPtr keep = IntPtr.Zero;
            int units = 0;
            char* data = null;
            if (Callbacks.UCol.fn_clbk_ucol_get_unicode_bytes(text, &keep, &units, &data) == 0)
            {
                throw PythonCallbackException.TakePending();
            }
            try
            {
                return new string(data, 0, units);
            }
            finally
            {
                Registry.XDecRef(keep);
            }
        }

        // ---- olist --------------------------------------------------------------

        /// <summary>The element at 0 &lt;= index &lt; len (borrowed from the list while it is read).</summary>
        public static object? ListItem(IntPtr list, int index)
        {
            VariantArg value = default;
            Checked(Callbacks.OList.fn_clbk_olist_get_item(list, index, &value));
            return Element(&value);
        }

        public static void SetListItem(IntPtr list, int index, object? value) =>
            Checked(Callbacks.OList.fn_clbk_olist_set_item(list, index, NewItem(value)));

        /// <summary>Appends; the list's new length.</summary>
        public static int Append(IntPtr list, object? value) =>
            Checked(Callbacks.OList.fn_clbk_olist_add(list, NewItem(value)));

        public static void Insert(IntPtr list, int index, object? value) =>
            Checked(Callbacks.OList.fn_clbk_olist_insert(list, index, NewItem(value)));

        /// <summary>list.remove(value): the ValueError of an absent value is thrown like any other failure.</summary>
        public static void Remove(IntPtr list, object? value) =>
            Checked(Callbacks.OList.fn_clbk_olist_remove(list, NewItem(value)));

        public static bool ListContains(IntPtr list, object? value) =>
            Checked(Callbacks.OList.fn_clbk_olist_contains(list, NewItem(value))) != 0;

        /// <summary>list.index(value); -1 when absent.</summary>
        public static int ListIndexOf(IntPtr list, object? value)
        {
            int index = Callbacks.OList.fn_clbk_olist_index_of(list, NewItem(value));
            return index >= -1 ? index : throw PythonCallbackException.TakePending(index);
        }

        // ---- oseq ---------------------------------------------------------------

        /// <summary>The element at index (a negative index counts from the end).</summary>
        public static object? SequenceItem(IntPtr sequence, int index)
        {
            VariantArg value = default;
            Checked(Callbacks.OSeq.fn_clbk_oseq_get_item(sequence, index, &value));
            return Element(&value);
        }

        public static bool SequenceContains(IntPtr sequence, object? value) =>
            Checked(Callbacks.OSeq.fn_clbk_oseq_contains(sequence, NewItem(value))) != 0;

        /// <summary>The index of the first equal element; -1 when absent.</summary>
        public static int SequenceIndexOf(IntPtr sequence, object? value)
        {
            int index = Callbacks.OSeq.fn_clbk_oseq_index_of(sequence, NewItem(value));
            return index >= -1 ? index : throw PythonCallbackException.TakePending(index);
        }
    }

    /// <summary>
    /// The base of the adapters: the Python object, borrowed for the call or,
    /// when made with <c>takeReference</c>, held until <see cref="Dispose"/>
    /// (never by a finalizer).
    /// </summary>
    public abstract class PyObjectAdapter : IDisposable
    {
        private IntPtr obj;
        private bool owned;

        protected PyObjectAdapter(IntPtr obj, bool takeReference)
        {
            if (obj == IntPtr.Zero)
            {
                throw new ArgumentNullException(nameof(obj), "The Python object is null.");
            }
            if (takeReference)
            {
                Registry.XIncRef(obj);
            }
            this.obj = obj;
            owned = takeReference;
        }

        /// <summary>Takes over a new reference the adapter was made with (borrowed until now).</summary>
        protected void Adopt()
        {
            owned = true;
        }

        /// <summary>The Python object (borrowed).</summary>
        public IntPtr PythonObject => obj != IntPtr.Zero ? obj : throw new ObjectDisposedException(GetType().Name);

        /// <summary>Gives back the reference taken at construction, once; the adapter is unusable afterwards.</summary>
        public void Dispose()
        {
            Release();
        }

        /// <summary>Releases an owned reference once (a borrowed object is only forgotten).</summary>
        protected void Release()
        {
            IntPtr held = obj;
            obj = IntPtr.Zero;
            if (held != IntPtr.Zero && owned)
            {
                owned = false;
                Registry.XDecRef(held);
            }
        }
    }

    /// <summary>
    /// An IList over a Python list (or list subclass). Every index is checked
    /// against the current length before a callback is made, since the
    /// callbacks take Python indices (pop and insert count a negative index
    /// from the end). Equality in Contains, IndexOf and Remove is Python's ==.
    /// </summary>
    public sealed class PyList : PyObjectAdapter, IList
    {
        public PyList(IntPtr list, bool takeReference = false)
            : base(list, takeReference)
        {
        }

        public int Count => PyCallbacks.LengthOfList(PythonObject);

        public bool IsReadOnly => false;

        public bool IsFixedSize => false;

        public bool IsSynchronized => false;

        public object SyncRoot => this;

        public object? this[int index]
        {
            get => PyCallbacks.ListItem(PythonObject, CheckIndex(index, Count));
            set => PyCallbacks.SetListItem(PythonObject, CheckIndex(index, Count), value);
        }

        public int Add(object? value) => PyCallbacks.Append(PythonObject, value) - 1;

        public void Insert(int index, object? value) =>
            PyCallbacks.Insert(PythonObject, CheckIndex(index, Count + 1), value);

        public void RemoveAt(int index) => PyCallbacks.RemoveAt(PythonObject, CheckIndex(index, Count));

        /// <summary>Removes the first equal element; nothing when there is none.</summary>
        public void Remove(object? value)
        {
            int index = IndexOf(value);
            if (index >= 0)
            {
                PyCallbacks.RemoveAt(PythonObject, index);
            }
        }

        public bool Contains(object? value) => PyCallbacks.ListContains(PythonObject, value);

        public int IndexOf(object? value) => PyCallbacks.ListIndexOf(PythonObject, value);

        public void Clear() => PyCallbacks.Clear(PythonObject);

        public void CopyTo(Array array, int index) => PyAdapterSupport.CopyTo(this, array, index);

        /// <summary>Walks the list by position, reading the length again before every step.</summary>
        public IEnumerator GetEnumerator() => new PositionEnumerator(
            () => PyCallbacks.LengthOfList(PythonObject), i => PyCallbacks.ListItem(PythonObject, i));

        internal static int CheckIndex(int index, int bound)
        {
            return (uint)index < (uint)bound
                ? index
                : throw new ArgumentOutOfRangeException(nameof(index), index,
                    "Index was out of range. Must be non-negative and less than " + bound + ".");
        }
    }

    /// <summary>A read-only, fixed-size IList over any Python sequence; mutators throw NotSupportedException.</summary>
    public sealed class PySequence : PyObjectAdapter, IList
    {
        public PySequence(IntPtr sequence, bool takeReference = false)
            : base(sequence, takeReference)
        {
        }

        public int Count => PyCallbacks.LengthOfSequence(PythonObject);

        public bool IsReadOnly => true;

        public bool IsFixedSize => true;

        public bool IsSynchronized => false;

        public object SyncRoot => this;

        public object? this[int index]
        {
            get => PyCallbacks.SequenceItem(PythonObject, PyList.CheckIndex(index, Count));
            set => throw ReadOnly();
        }

        public int Add(object? value) => throw ReadOnly();

        public void Insert(int index, object? value) => throw ReadOnly();

        public void RemoveAt(int index) => throw ReadOnly();

        public void Remove(object? value) => throw ReadOnly();

        public void Clear() => throw ReadOnly();

        public bool Contains(object? value) => PyCallbacks.SequenceContains(PythonObject, value);

        public int IndexOf(object? value) => PyCallbacks.SequenceIndexOf(PythonObject, value);

        public void CopyTo(Array array, int index) => PyAdapterSupport.CopyTo(this, array, index);

        public IEnumerator GetEnumerator() => new PositionEnumerator(
            () => PyCallbacks.LengthOfSequence(PythonObject), i => PyCallbacks.SequenceItem(PythonObject, i));

        private static NotSupportedException ReadOnly() =>
            new NotSupportedException("The Python sequence is read-only here.");
    }

    /// <summary>An IEnumerable over any Python iterable: each enumeration asks Python for a new iterator.</summary>
    public class PyIterable : PyObjectAdapter, IEnumerable
    {
        public PyIterable(IntPtr iterable, bool takeReference = false)
            : base(iterable, takeReference)
        {
        }

        /// <summary>
        /// A <see cref="PyIterator"/> holding a reference to iter(object); it is
        /// given back when the enumeration ends or the enumerator is disposed.
        /// </summary>
        public IEnumerator GetEnumerator() => PyIterator.Adopting(PyCallbacks.NewIterator(PythonObject));
    }

    /// <summary>An ICollection over a sized Python iterable (len() and iter()).</summary>
    public sealed class PyCollection : PyIterable, ICollection
    {
        public PyCollection(IntPtr collection, bool takeReference = false)
            : base(collection, takeReference)
        {
        }

        public int Count => PyCallbacks.LengthOfObject(PythonObject);

        public bool IsSynchronized => false;

        public object SyncRoot => this;

        public void CopyTo(Array array, int index) => PyAdapterSupport.CopyTo(this, array, index);
    }

    /// <summary>
    /// An IEnumerator over a Python iterator. Each element's keep reference is
    /// released as soon as the element has been read into a .NET value. An
    /// owned iterator is given back when the iterator is exhausted or the
    /// enumerator disposed, whichever comes first. Reset is not supported.
    /// </summary>
    public sealed class PyIterator : PyObjectAdapter, IEnumerator<object?>
    {
        private object? current;
        private int state; // 0 before the first element, 1 on an element, 2 after the end

        public PyIterator(IntPtr iterator, bool takeReference = false)
            : base(iterator, takeReference)
        {
        }

        /// <summary>An enumerator that takes over <paramref name="newReference"/> to an iterator.</summary>
        internal static PyIterator Adopting(IntPtr newReference)
        {
            var iterator = new PyIterator(newReference);
            iterator.Adopt();
            return iterator;
        }

        public object? Current => state == 1
            ? current
            : throw new InvalidOperationException(state == 0
                ? "Enumeration has not started. Call MoveNext."
                : "Enumeration already finished.");

        public bool MoveNext()
        {
            if (state == 2)
            {
                return false;
            }
            if (PyCallbacks.Next(PythonObject, out current))
            {
                state = 1;
                return true;
            }
            state = 2;
            current = null;
            Release();
            return false;
        }

        public void Reset() => throw new NotSupportedException("A Python iterator cannot be reset.");
    }

    /// <summary>Walks a Python list or sequence by position; the length is read again before every step.</summary>
    internal sealed class PositionEnumerator : IEnumerator
    {
        private readonly Func<int> length;
        private readonly Func<int, object?> item;
        private int index = -1;
        private object? current;
        private bool done;

        public PositionEnumerator(Func<int> length, Func<int, object?> item)
        {
            this.length = length;
            this.item = item;
        }

        public object? Current => index >= 0 && !done
            ? current
            : throw new InvalidOperationException("The enumerator is not on an element.");

        public bool MoveNext()
        {
            if (done)
            {
                return false;
            }
            int next = index + 1;
            if (next >= length())
            {
                done = true;
                current = null;
                return false;
            }
            current = item(next);
            index = next;
            return true;
        }

        public void Reset()
        {
            index = -1;
            done = false;
            current = null;
        }
    }

    internal static class PyAdapterSupport
    {
        /// <summary>ICollection.CopyTo by enumeration, with the usual argument checks.</summary>
        public static void CopyTo(IEnumerable source, Array array, int index)
        {
            if (array is null)
            {
                throw new ArgumentNullException(nameof(array));
            }
            if (index < 0)
            {
                throw new ArgumentOutOfRangeException(nameof(index), index, "Non-negative number required.");
            }
            object?[] items = PyCollections.Snapshot(source);
            if (array.Length - index < items.Length)
            {
                throw new ArgumentException("Destination array was not long enough.");
            }
            Array.Copy(items, 0, array, index, items.Length);
        }
    }
}
