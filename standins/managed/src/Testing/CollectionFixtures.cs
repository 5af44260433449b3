using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using Quorin.Shimlab.Interop;

namespace StandIn.Testing
{
    /// <summary>
    /// Collections for the collection, enumerator and collection-base tests,
    /// reached like the hooks. Most take the handle of a source collection
    /// (made with <see cref="ListFixtures"/>.NewList; it stays the caller's)
    /// and answer a fresh handle of a new object holding a copy of its
    /// elements; a null source is empty.
    /// </summary>
    public static unsafe class CollectionFixtures
    {
        /// <summary>A <see cref="ItemCollection"/> (System.Collections.CollectionBase).</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewCollectionBase(IntPtr source) => Make(() => new ItemCollection(Items(source)));

        /// <summary>A <see cref="ReadOnlyItems"/> (System.Collections.ReadOnlyCollectionBase).</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewReadOnlyCollectionBase(IntPtr source) => Make(() => new ReadOnlyItems(Items(source)));

        /// <summary>A System.Collections.Queue: an ICollection that is no IList.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewQueue(IntPtr source) => Make(() => new Queue(Items(source)));

        /// <summary>An ICollection whose Count is off by <paramref name="delta"/> from what it enumerates.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewMiscounted(IntPtr source, int delta) => Make(() => new Miscounted(Items(source), delta));

        /// <summary>An ICollection of <paramref name="count"/> elements whose GetEnumerator answers null.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewNullEnumerable(int count) => Make(() => new NullEnumerable(count));

        /// <summary>
        /// An ICollection whose enumerator throws InvalidOperationException
        /// ("enumeration failed at <paramref name="failAt"/>") when it reaches
        /// that element.
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewFaultingEnumerable(IntPtr source, int failAt) =>
            Make(() => new FaultingEnumerable(Items(source), failAt));

        /// <summary>A fresh handle of the source's own managed enumerator.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewEnumerator(IntPtr source) =>
            Make(() => Handles.Require<IEnumerable>(source).GetEnumerator());

        /// <summary>
        /// An ICollection of <paramref name="count"/> backed by the Python
        /// iterator <paramref name="iterator"/>: the enumerable service answers
        /// it (tag 2). The object holds one reference to it until
        /// <see cref="ReleasePython"/>.
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewPythonBacked(IntPtr iterator, int count) =>
            Make(() => new PythonBacked(iterator, count));

        /// <summary>Releases the Python reference of a <see cref="PythonBacked"/>; 1 when it held one.</summary>
        [UnmanagedCallersOnly]
        public static int ReleasePython(IntPtr handle)
        {
            try
            {
                return Handles.Require<PythonBacked>(handle).Release() ? 1 : 0;
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -1;
            }
        }

        private static IntPtr Make(Func<object> build)
        {
            return ProbeGuard.Run(() => Handles.New(build()));
        }

        private static List<object?> Items(IntPtr source)
        {
            var items = new List<object?>();
            if (source != IntPtr.Zero)
            {
                foreach (object? item in Handles.Require<IEnumerable>(source))
                {
                    items.Add(item);
                }
            }
            return items;
        }

        /// <summary>A CollectionBase subclass over its items.</summary>
        public sealed class ItemCollection : CollectionBase
        {
            public ItemCollection(IEnumerable<object?> items)
            {
                foreach (object? item in items)
                {
                    InnerList.Add(item);
                }
            }
        }

        /// <summary>A ReadOnlyCollectionBase subclass over its items.</summary>
        public sealed class ReadOnlyItems : ReadOnlyCollectionBase
        {
            public ReadOnlyItems(IEnumerable<object?> items)
            {
                foreach (object? item in items)
                {
                    InnerList.Add(item);
                }
            }
        }

        private class ItemsBase : ICollection
        {
            protected readonly List<object?> Elements;

            protected ItemsBase(List<object?> elements)
            {
                Elements = elements;
            }

            public virtual int Count => Elements.Count;
            public bool IsSynchronized => false;
            public object SyncRoot => this;
            public void CopyTo(Array array, int index) => ((ICollection)Elements).CopyTo(array, index);
            public virtual IEnumerator GetEnumerator() => Elements.GetEnumerator();
        }

        private sealed class Miscounted : ItemsBase
        {
            private readonly int delta;

            public Miscounted(List<object?> elements, int delta) : base(elements)
            {
                this.delta = delta;
            }

            public override int Count => Elements.Count + delta;
        }

        private sealed class NullEnumerable : ItemsBase
        {
            private readonly int count;

            public NullEnumerable(int count) : base(new List<object?>())
            {
                this.count = count;
            }

            public override int Count => count;
            public override IEnumerator GetEnumerator() => null!;
        }

        private sealed class FaultingEnumerable : ItemsBase
        {
            private readonly int failAt;

            public FaultingEnumerable(List<object?> elements, int failAt) : base(elements)
            {
                this.failAt = failAt;
            }

            public override IEnumerator GetEnumerator() => Walk().GetEnumerator();

            private IEnumerable<object?> Walk()
            {
                for (int i = 0; i < Elements.Count; i++)
                {
                    if (i == failAt)
                    {
                        throw new InvalidOperationException("enumeration failed at " + i);
                    }
                    yield return Elements[i];
                }
            }
        }

        /// <summary>A collection whose enumeration is a Python iterator's.</summary>
        public sealed class PythonBacked : ICollection, IPythonIteratorSource
        {
            private IntPtr iterator;
            private readonly int count;

            public PythonBacked(IntPtr iterator, int count)
            {
                if (iterator == IntPtr.Zero)
                {
                    throw new ArgumentNullException(nameof(iterator), "The Python iterator is null.");
                }
                Registry.XIncRef(iterator);
                this.iterator = iterator;
                this.count = count;
            }

            public IntPtr BorrowPythonIterator() =>
                iterator != IntPtr.Zero ? iterator : throw new ObjectDisposedException(nameof(PythonBacked));

            public bool Release()
            {
                IntPtr held = iterator;
                iterator = IntPtr.Zero;
                if (held == IntPtr.Zero)
                {
                    return false;
                }
                Registry.XDecRef(held);
                return true;
            }

            public int Count => count;
            public bool IsSynchronized => false;
            public object SyncRoot => this;
            public void CopyTo(Array array, int index) => throw new NotSupportedException();
            public IEnumerator GetEnumerator() => throw new NotSupportedException("Enumerated by Python only.");
        }
    }
}
