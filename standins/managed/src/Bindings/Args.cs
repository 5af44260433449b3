using System;
using System.IO;
using Quorin.Shimlab.Interop;

namespace StandIn.Bindings
{
    /// <summary>
    /// How a generated entry reads its native arguments (tools/bindgen/emit_classes.py
    /// maps each argument kind to one of these).
    /// </summary>
    internal static unsafe class Args
    {
        /// <summary>A string view in its own width (lone surrogates kept); null for the null string.</summary>
        public static string? Str(PyStringArg* view) =>
            view == null ? throw new ArgumentNullException(nameof(view)) : Marshaller.StringFromView(view);

        /// <summary>A System.Object argument (the variant conversion).</summary>
        public static object? Object(VariantArg* value) => Variants.ToObject(value);

        /// <summary>A wrapped library object by its handle; null for a null handle.</summary>
        public static T? Target<T>(IntPtr handle) where T : class =>
            handle == IntPtr.Zero ? null : Handles.Require<T>(handle);

        /// <summary>
        /// An interface argument: the managed object of tag 0 (null for a null
        /// handle), or for tag 2 a new Python implementation over the object lent
        /// (it holds its own reference, given back by whoever keeps it through
        /// <c>IReleasable</c>); other tags are a NotSupportedException.
        /// </summary>
        public static T? Interface<T>(VariantArg* value) where T : class
        {
            if (value == null)
            {
                throw new ArgumentNullException(nameof(value));
            }
            return value->Tag switch
            {
                VariantArg.TagObject => Target<T>(value->Payload),
                2 => ReverseCalls.Implement<T>(value->Payload),
                _ => throw new NotSupportedException("An interface argument with the tag " + value->Tag + " is not served."),
            };
        }

        /// <summary>
        /// A colour argument: the boxed System.Drawing.Color behind the handle the
        /// module's colour converter passed (tag 1, or tag 0 for an object the
        /// managed check accepted); anything else is an InvalidCastException.
        /// </summary>
        public static System.Drawing.Color Color(VariantArg* value)
        {
            if (value == null)
            {
                throw new ArgumentNullException(nameof(value));
            }
            object? target = value->Tag is VariantArg.TagObject or VariantArg.TagBoxed ? Handles.Target(value->Payload) : null;
            return target is System.Drawing.Color color
                ? color
                : throw new InvalidCastException("The colour argument is not a System.Drawing.Color.");
        }

        /// <summary>
        /// An array-list argument as the list the library reads: the managed list
        /// behind a handle (null for a null handle; an object that is no IList is an
        /// InvalidCastException), or a list over the Python list or sequence lent
        /// for the call (valid during the call only).
        /// </summary>
        public static System.Collections.IList? List(VariantArg* value) =>
            PyCollections.FromProtocolArg(value, PyArgShape.List) switch
            {
                null => null,
                System.Collections.IList list => list,
                object other => throw new InvalidCastException("The list argument is a " + other.GetType().FullName + ", not a list."),
            };

        /// <summary>A date-time argument: the DateTime of its date data, kind included (UTC stays UTC).</summary>
        public static DateTime DateTime(long dateData) => DateData.ToDateTime(dateData);

        /// <summary>
        /// Runs the library call with the stream a stream argument stands for; an
        /// adapter over a Python file object lives for the call only.
        /// </summary>
        public static TResult WithStream<TResult>(VariantArg* value, Func<Stream?, TResult> call)
        {
            Stream? stream = PyFileStream.FromArgument(value, out bool adapter);
            try
            {
                return call(stream);
            }
            finally
            {
                if (adapter)
                {
                    stream!.Dispose();
                }
            }
        }

        /// <summary>A library call with a by-reference out string.</summary>
        public delegate TResult OutCall<TResult>(out string? value);

        public delegate void OutAction(out string? value);

        /// <summary>
        /// Runs the library call, then hands its out string to Python in the
        /// by-reference slot (a new reference; None for null), which the
        /// module writes into the caller's list.
        /// </summary>
        public static TResult WithOut<TResult>(IntPtr* slot, OutCall<TResult> call)
        {
            if (slot == null)
            {
                throw new ArgumentNullException(nameof(slot), "The out pointer is null.");
            }
            TResult result = call(out string? value);
            *slot = Results.Built(value);
            return result;
        }

        public static void WithOut(IntPtr* slot, OutAction call)
        {
            WithOut(slot, (out string? value) =>
            {
                call(out value);
                return 0;
            });
        }

        public static void WithStream(VariantArg* value, Action<Stream?> call)
        {
            WithStream(value, stream =>
            {
                call(stream);
                return 0;
            });
        }
    }
}
