using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Threading;
using System.Runtime.InteropServices;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The managed objects handed to the module. Every handle is a fresh
    /// <see cref="GCHandle"/>; the table knows which handles are live, so a
    /// handle that was already freed (or never handed out) is refused instead
    /// of being dereferenced.
    /// </summary>
    internal static class Handles
    {
        // Lock-free lookups: every entry call reads its `this` handle here.
        private static readonly ConcurrentDictionary<IntPtr, bool> Live = new ConcurrentDictionary<IntPtr, bool>();
        private static int doubleFrees;

        /// <summary>A new handle for <paramref name="obj"/>; null gives a null handle.</summary>
        public static IntPtr New(object? obj)
        {
            if (obj is null)
            {
                return IntPtr.Zero;
            }
            IntPtr handle = GCHandle.ToIntPtr(GCHandle.Alloc(obj));
            Live[handle] = true;
            return handle;
        }

        /// <summary>Frees a live handle; null is ignored; anything else is counted and left alone.</summary>
        public static void Free(IntPtr handle)
        {
            if (handle == IntPtr.Zero)
            {
                return;
            }
            if (!Live.TryRemove(handle, out _))
            {
                Interlocked.Increment(ref doubleFrees);
                return;
            }
            GCHandle.FromIntPtr(handle).Free();
        }

        /// <summary>The object behind a handle; null for a null handle.</summary>
        /// <exception cref="InvalidOperationException">the handle is not live</exception>
        public static object? Target(IntPtr handle)
        {
            if (handle == IntPtr.Zero)
            {
                return null;
            }
            if (!Live.ContainsKey(handle))
            {
                throw new InvalidOperationException(
                    "The handle 0x" + Registry.Hex(handle) + " does not refer to a live object.");
            }
            return GCHandle.FromIntPtr(handle).Target;
        }

        /// <summary>The object behind a handle that must not be null.</summary>
        /// <exception cref="NullReferenceException">the handle is null</exception>
        public static object Require(IntPtr handle)
        {
            return Target(handle) ?? throw new NullReferenceException();
        }

        /// <summary>The object behind a live handle, which must be a <typeparamref name="T"/>.</summary>
        public static T Require<T>(IntPtr handle)
        {
            object obj = Require(handle);
            return obj is T typed
                ? typed
                : throw new InvalidCastException(
                    "The handle holds a " + obj.GetType().FullName + ", not a " + typeof(T).Name + ".");
        }

        public static int LiveCount
        {
            get { return Live.Count; }
        }

        public static int DoubleFrees
        {
            get { return Volatile.Read(ref doubleFrees); }
        }
    }
}
