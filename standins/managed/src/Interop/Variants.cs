using System;

namespace Quorin.Shimlab.Interop
{
    /// <summary>Turns the <see cref="VariantArg"/> values the module passes into managed objects.</summary>
    internal static unsafe class Variants
    {
        /// <summary>
        /// The object a variant argument stands for. Tags 0 and 1 carry a
        /// managed handle (a null payload is a null object); the value tags are
        /// not served yet.
        /// </summary>
        public static object? ToObject(VariantArg* value)
        {
            if (value == null)
            {
                throw new ArgumentNullException(nameof(value), "The variant argument pointer is null.");
            }
            switch (value->Tag)
            {
                case VariantArg.TagObject:
                case VariantArg.TagBoxed:
                    return Handles.Target(value->Payload);
                default:
                    throw new NotSupportedException(
                        "A variant argument with tag " + value->Tag + " is not supported.");
            }
        }
    }
}
