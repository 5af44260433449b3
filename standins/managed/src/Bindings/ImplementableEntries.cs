using System;
using Quorin.Shimlab.Interop;

namespace StandIn.Bindings
{
    /// <summary>
    /// The type helpers of a generated entry class of a type Python code may
    /// implement (<c>WrpCs_*</c> of CoWorkUserProvider and IWarningCallback), over
    /// the library type <typeparamref name="T"/>. The casts take the value as a
    /// VariantArg (interface form); statuses as the protocol casts (1 cast, 0 no
    /// cast). The methods forward like the sealed classes' (the object behind
    /// the <c>this</c> handle must be a <typeparamref name="T"/>: anything else is
    /// an InvalidCastException, never a blind cast).
    /// </summary>
    internal static unsafe class ImplementableEntries<T> where T : class
    {
        public static int TypeOf(IntPtr* type) => CastCore.TypeOf(typeof(T), type);

        public static int CastTo(VariantArg* obj, IntPtr* result) => CastCore.Cast(typeof(T), Variants.ToObject(obj), result);

        public static int CastAs(VariantArg* obj, IntPtr* result) => CastCore.Cast(typeof(T), Variants.ToObject(obj), result);

        public static int IsAssignable(VariantArg* obj) => CastCore.IsAssignable(typeof(T), Variants.ToObject(obj));

        /// <summary>1 with a fresh handle of the bound object's own type.</summary>
        public static int GetType(IntPtr self, IntPtr* type)
        {
            if (type == null)
            {
                throw new ArgumentNullException(nameof(type), "The result pointer is null.");
            }
            *type = Handles.New(Handles.Require<T>(self).GetType());
            return 1;
        }

        /// <summary>The type's extra binding: a fresh handle of the library type itself.</summary>
        public static IntPtr GetTpExtraBind() => Handles.New(typeof(T));
    }
}
