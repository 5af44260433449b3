using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using Quorin.Shimlab.Interop;

namespace Quorin.Shimlab.Generic
{
    /// <summary>
    /// Reads a String or Int32 array argument: tag 0 a managed array (null for
    /// a null handle), tag 2 a Python list, tag 3 any other Python sequence
    /// (a str too, read as its characters). A Python container's length is
    /// read first: a length beyond the int32 range leaves the length
    /// callback's OverflowError pending, as does an error of len() itself, and
    /// one beyond the largest .NET array is refused; either way before any
    /// element is read. Then the elements are read through the generic
    /// element callbacks, index by index, until a read answers -2 (past the
    /// end: a container shorter than its length gives what it holds); an
    /// element beyond the length is refused, so a container that never ends
    /// is not read without end. Any other failure throws with the Python
    /// error taken.
    /// </summary>
    public static unsafe class TypedArrays
    {
        private const int Delivered = 0, PastTheEnd = -2;

        public static string?[]? ReadStrings(VariantArg* value) =>
            Read<string?>(value, ReadListString, ReadSequenceString);

        public static int[]? ReadInt32s(VariantArg* value) =>
            Read<int>(value, ReadListInt32, ReadSequenceInt32);

        private delegate int Reader<T>(IntPtr container, int index, out T element);

        private static T[]? Read<T>(VariantArg* value, Reader<T> listRead, Reader<T> sequenceRead)
        {
            if (value == null)
            {
                throw new ArgumentNullException(nameof(value), "The array argument pointer is null.");
            }
            switch (value->Tag)
            {
                case ProtocolTag.Handle:
                    return value->Payload == IntPtr.Zero ? null : Handles.Require<T[]>(value->Payload);
                case ProtocolTag.PythonObject:
                    return ReadAll(value->Payload, PyCallbacks.ListLengthOrPending, listRead);
                case ProtocolTag.PythonSequence:
                    return ReadAll(value->Payload, PyCallbacks.SequenceLengthOrPending, sequenceRead);
                default:
                    throw new NotSupportedException("An array argument with tag " + value->Tag + " is not supported.");
            }
        }

        /// <summary>The element reader of a generic table (Callbacks.PyList_*, PySeq_*); an empty one throws.</summary>
        internal static IntPtr Slot(int table)
        {
            IntPtr slot = Registry.GenericSlot(table);
            return slot != IntPtr.Zero ? slot : throw new InvalidOperationException("The generic table " + table + " is empty.");
        }

        private static T[] ReadAll<T>(IntPtr container, Func<IntPtr, int> lengthOf, Reader<T> read)
        {
            if (container == IntPtr.Zero)
            {
                throw new ArgumentException("The array argument has no Python object.");
            }
            int length = lengthOf(container);
            if (length > Array.MaxLength)
            {
                throw new OverflowException("A Python sequence of " + length + " elements exceeds the largest .NET array ("
                                            + Array.MaxLength + " elements).");
            }
            var items = new List<T>();
            for (int index = 0; ; index++)
            {
                int status = read(container, index, out T element);
                if (status == PastTheEnd)
                {
                    // The end of the container: its IndexError is dropped.
                    PythonCallbackException.TakePendingText();
                    return items.ToArray();
                }
                if (status != Delivered)
                {
                    throw PythonCallbackException.TakePending(status);
                }
                if (index == length)
                {
                    throw new InvalidOperationException("The Python sequence has an element at index " + index
                                                        + " beyond its length " + length + ".");
                }
                items.Add(element);
            }
        }

        private static int ReadListInt32(IntPtr list, int index, out int element)
        {
            int value = 0;
            int status = Callbacks.PyList_1C150A13.fn_clbk_pylist_1C150A13_get_item(list, index, &value);
            element = value;
            return status;
        }

        private static int ReadSequenceInt32(IntPtr sequence, int index, out int element)
        {
            int value = 0;
            IntPtr keep = IntPtr.Zero;
            int status = Callbacks.PySeq_1C150A13.fn_clbk_pyseq_1C150A13_get_item(sequence, index, &keep, &value);
            Registry.XDecRef(keep);
            element = value;
            return status;
        }

        private static int ReadListString(IntPtr list, int index, out string? element)
        {
            PyStringArg view = default;
            int status = Callbacks.PyList_B3A70401.fn_clbk_pylist_B3A70401_get_item(list, index, &view);
            element = status == Delivered ? Marshaller.StringFromView(&view) : null;
            return status;
        }

        private static int ReadSequenceString(IntPtr sequence, int index, out string? element)
        {
            PyStringArg view = default;
            IntPtr keep = IntPtr.Zero;
            int status = Callbacks.PySeq_B3A70401.fn_clbk_pyseq_B3A70401_get_item(sequence, index, &keep, &view);
            try
            {
                // The view points into `keep`: copied before it is released.
                element = status == Delivered ? Marshaller.StringFromView(&view) : null;
            }
            finally
            {
                Registry.XDecRef(keep);
            }
            return status;
        }
    }
}

namespace StandIn.Generic
{
    /// <summary>
    /// The Int32 array: only whether a managed object can stand for an int[]
    /// (the body of the generated Quorin.Shimlab.Generic.SiApiArray_1C150A13).
    /// </summary>
    internal static unsafe class SiApiArray_1C150A13
    {
        internal const string Service = "SiApiArray_1C150A13";

        public static int btp_IsAssignable(IntPtr obj) => ProtocolCasts.IsAssignable(Service, typeof(int[]), obj);
    }
}
