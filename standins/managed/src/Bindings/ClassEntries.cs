using System;
using Quorin.Shimlab.Interop;

namespace StandIn.Bindings
{
    /// <summary>
    /// What every generated class entry class (<c>WrpCs_*</c> of a sealed,
    /// interface or static-only type) forwards to besides the library member
    /// itself: the object behind the <c>this</c> handle and the type helpers
    /// over the library type <typeparamref name="T"/> (statuses as the protocol
    /// casts: 1 cast, 0 no cast).
    /// </summary>
    internal static unsafe class ClassEntries<T> where T : class
    {
        /// <summary>The object behind the instance's handle (null: NullReferenceException).</summary>
        public static T Self(IntPtr self) => Handles.Require<T>(self);

        public static int TypeOf(IntPtr* type) => CastCore.TypeOf(typeof(T), type);

        /// <summary>A null object casts to null; an object of the type to a fresh handle of itself.</summary>
        public static int CastTo(VariantArg* obj, IntPtr* result) => CastCore.Cast(typeof(T), Variants.ToObject(obj), result);

        /// <summary>As <see cref="CastTo"/>; an object of another type is an InvalidCastException.</summary>
        public static int ReInterpretObj(IntPtr obj, IntPtr* result) =>
            CastCore.Reinterpret(typeof(T), Handles.Target(obj), result);

        public static int CastAs(IntPtr obj, IntPtr* result) => CastCore.Cast(typeof(T), Handles.Target(obj), result);

        public static int IsAssignable(IntPtr obj) => CastCore.IsAssignable(typeof(T), Handles.Target(obj));

        // The interface shape's forms take the object as a VariantArg.

        public static int CastAs(VariantArg* obj, IntPtr* result) => CastCore.Cast(typeof(T), Variants.ToObject(obj), result);

        public static int IsAssignable(VariantArg* obj) => CastCore.IsAssignable(typeof(T), Variants.ToObject(obj));

        /// <summary>The type's extra binding: a fresh handle of the library type itself.</summary>
        public static IntPtr GetTpExtraBind() => Handles.New(typeof(T));
    }
}
