using System;
using Quorin.Shimlab.Interop;

namespace StandIn.Bindings
{
    /// <summary>
    /// The seven type helpers of a wrapped enum, over the library's .NET enum
    /// <typeparamref name="TEnum"/>; the generated <c>WrpCs_*</c> enum classes
    /// forward to them (and catch what they throw). Values cross as int32.
    /// Statuses: 1 done; for the casts 0 is "no cast".
    /// </summary>
    internal static unsafe class EnumEntries<TEnum> where TEnum : struct, Enum
    {
        /// <summary>1 with a fresh handle of the enum's System.Type.</summary>
        public static int TypeOf(IntPtr* type)
        {
            RequireOut(type, nameof(type));
            *type = Handles.New(typeof(TEnum));
            return 1;
        }

        /// <summary>1 with the value of an enum value or an Int32; 0 (no cast) for anything else, null included.</summary>
        public static int CastTo(VariantArg* obj, int* value)
        {
            RequireOut(value, nameof(value));
            return Cast(Variants.ToObject(obj), value);
        }

        /// <summary>The value of the object, which must be an enum value or an Int32 (else InvalidCastException).</summary>
        public static int ReInterpretObj(IntPtr obj, int* value)
        {
            RequireOut(value, nameof(value));
            object? target = Handles.Target(obj);
            if (!TryValue(target, out int v))
            {
                throw new InvalidCastException(
                    (target is null ? "null" : "A " + target.GetType().FullName) + " cannot be reinterpreted as "
                    + typeof(TEnum).FullName + ".");
            }
            *value = v;
            return 1;
        }

        /// <summary>1 with a fresh handle of the boxed enum value (any int32, named or not).</summary>
        public static int AsUniEnum(int value, IntPtr* boxed)
        {
            RequireOut(boxed, nameof(boxed));
            *boxed = Handles.New(Enum.ToObject(typeof(TEnum), value));
            return 1;
        }

        /// <summary>As <see cref="CastTo"/>, for a handle.</summary>
        public static int CastAs(IntPtr obj, int* value)
        {
            RequireOut(value, nameof(value));
            return Cast(Handles.Target(obj), value);
        }

        /// <summary>1 when the object is a value of the enum.</summary>
        public static int IsAssignable(IntPtr obj)
        {
            return Handles.Target(obj) is TEnum ? 1 : 0;
        }

        /// <summary>1 with a fresh handle of the System.Type of the boxed value.</summary>
        public static int GetType(int value, IntPtr* type)
        {
            RequireOut(type, nameof(type));
            *type = Handles.New(Enum.ToObject(typeof(TEnum), value).GetType());
            return 1;
        }

        private static int Cast(object? obj, int* value)
        {
            if (!TryValue(obj, out int v))
            {
                return 0;
            }
            *value = v;
            return 1;
        }

        private static bool TryValue(object? obj, out int value)
        {
            switch (obj)
            {
                case TEnum member:
                    value = Convert.ToInt32(member, System.Globalization.CultureInfo.InvariantCulture);
                    return true;
                case int number:
                    value = number;
                    return true;
                default:
                    value = 0;
                    return false;
            }
        }

        private static void RequireOut(void* pointer, string name)
        {
            if (pointer == null)
            {
                throw new ArgumentNullException(name, "The result pointer is null.");
            }
        }
    }
}
