using System;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The cast entries of a protocol service over its .NET type: the type
    /// itself, whether an object can stand for it, and casts that answer a
    /// status and a fresh handle. Status 1: cast (the out handle may be null,
    /// for a null object); 0: not possible; entries report failures themselves.
    /// </summary>
    internal static unsafe class CastCore
    {
        public static int IsAssignable(Type target, object? obj)
        {
            return obj is not null && target.IsInstanceOfType(obj) ? 1 : 0;
        }

        /// <summary>1 with a fresh handle of the protocol's System.Type.</summary>
        public static int TypeOf(Type target, IntPtr* result)
        {
            RequireOut(result);
            *result = Handles.New(target);
            return 1;
        }

        /// <summary>A null object casts to null; an instance of the type to a fresh handle of itself; anything else is no cast.</summary>
        public static int Cast(Type target, object? obj, IntPtr* result)
        {
            RequireOut(result);
            if (obj is null)
            {
                *result = IntPtr.Zero;
                return 1;
            }
            if (!target.IsInstanceOfType(obj))
            {
                return 0;
            }
            *result = Handles.New(obj);
            return 1;
        }

        /// <summary>As <see cref="Cast"/>, but an object of another type is an error (InvalidCastException).</summary>
        public static int Reinterpret(Type target, object? obj, IntPtr* result)
        {
            if (Cast(target, obj, result) == 0)
            {
                throw new InvalidCastException(
                    "A " + obj!.GetType().FullName + " cannot be reinterpreted as " + target.FullName + ".");
            }
            return 1;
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
