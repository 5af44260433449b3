using System;
using System.Runtime.InteropServices;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The object service: text, hash, equality, type and disposal of the
    /// managed objects behind handles. The *OfObj and *OfStc entries serve
    /// reference objects and boxed value types alike. Every entry catches
    /// everything and reports it through the exception callback, then answers 0.
    /// </summary>
    /// <remarks>
    /// Each entry can be left out of a build with the symbol
    /// OMIT_ObjectHost_&lt;method&gt; (for example OMIT_ObjectHost_Dispose).
    /// </remarks>
    public static unsafe class ObjectHost
    {
#if !OMIT_ObjectHost_ToStringOfObj
        /// <summary>Slot 0: 1 with a new str in *out; 0 for no text (a null handle, or a builder failure left pending).</summary>
        [UnmanagedCallersOnly]
        public static int ToStringOfObj(IntPtr handle, IntPtr* result)
        {
            return ToStringCore(handle, result);
        }
#endif

#if !OMIT_ObjectHost_ToStringOfStc
        /// <summary>Slot 1: as <c>ToStringOfObj</c>, for a boxed value type.</summary>
        [UnmanagedCallersOnly]
        public static int ToStringOfStc(IntPtr handle, IntPtr* result)
        {
            return ToStringCore(handle, result);
        }
#endif

#if !OMIT_ObjectHost_GetHashOfObj
        /// <summary>Slot 2: the object's hash code; 0 for a null handle.</summary>
        [UnmanagedCallersOnly]
        public static int GetHashOfObj(IntPtr handle)
        {
            return HashCore(handle);
        }
#endif

#if !OMIT_ObjectHost_GetHashOfStc
        /// <summary>Slot 3: as <c>GetHashOfObj</c>, for a boxed value type.</summary>
        [UnmanagedCallersOnly]
        public static int GetHashOfStc(IntPtr handle)
        {
            return HashCore(handle);
        }
#endif

#if !OMIT_ObjectHost_IsEqualsOfObj
        /// <summary>Slot 4: 1 when the object equals <paramref name="other"/>, else 0.</summary>
        [UnmanagedCallersOnly]
        public static int IsEqualsOfObj(IntPtr handle, VariantArg* other)
        {
            return EqualsCore(handle, other);
        }
#endif

#if !OMIT_ObjectHost_IsEqualsOfStc
        /// <summary>Slot 5: as <c>IsEqualsOfObj</c>, for a boxed value type.</summary>
        [UnmanagedCallersOnly]
        public static int IsEqualsOfStc(IntPtr handle, VariantArg* other)
        {
            return EqualsCore(handle, other);
        }
#endif

#if !OMIT_ObjectHost_IsTypeOf
        /// <summary>Slot 6: 1 when the object is an instance of the System.Type behind <paramref name="type"/>.</summary>
        [UnmanagedCallersOnly]
        public static int IsTypeOf(IntPtr handle, VariantArg* type)
        {
            try
            {
                object obj = Handles.Require(handle);
                object? t = Variants.ToObject(type);
                if (t is null)
                {
                    throw new ArgumentNullException(nameof(type), "The type argument is null.");
                }
                if (t is not Type target)
                {
                    throw new ArgumentException(
                        "The type argument is a " + t.GetType().FullName + ", not a System.Type.", nameof(type));
                }
                return target.IsInstanceOfType(obj) ? 1 : 0;
            }
            catch (Exception ex) { return Failed(ex); }
        }
#endif

#if !OMIT_ObjectHost_GetTypeName
        /// <summary>Slot 7: 1 with the object's type full name as a new str in *out.</summary>
        [UnmanagedCallersOnly]
        public static int GetTypeName(VariantArg* obj, IntPtr* result)
        {
            try
            {
                RequireOut(result);
                object target = Variants.ToObject(obj) ?? throw new NullReferenceException();
                Type type = target.GetType();
                return TextResult(type.FullName ?? type.Name, result);
            }
            catch (Exception ex) { return Failed(ex); }
        }
#endif

#if !OMIT_ObjectHost_GetObjType
        /// <summary>Slot 8: 1 with a fresh handle of the object's System.Type in *out.</summary>
        [UnmanagedCallersOnly]
        public static int GetObjType(IntPtr handle, IntPtr* result)
        {
            return TypeCore(handle, result);
        }
#endif

#if !OMIT_ObjectHost_GetStcType
        /// <summary>Slot 9: as <c>GetObjType</c>, for a boxed value type.</summary>
        [UnmanagedCallersOnly]
        public static int GetStcType(IntPtr handle, IntPtr* result)
        {
            return TypeCore(handle, result);
        }
#endif

#if !OMIT_ObjectHost_Dispose
        /// <summary>Slot 10: disposes the object when it is disposable. The handle stays live.</summary>
        [UnmanagedCallersOnly]
        public static void Dispose(IntPtr handle)
        {
            try
            {
                (Handles.Require(handle) as IDisposable)?.Dispose();
            }
            catch (Exception ex) { Failed(ex); }
        }
#endif

        private static void RequireOut(IntPtr* result)
        {
            if (result == null)
            {
                throw new ArgumentNullException(nameof(result), "The result pointer is null.");
            }
        }

        /// <summary>The entries' failure rule: report <paramref name="ex"/> through the exception callback, answer 0.</summary>
        private static int Failed(Exception ex)
        {
            Registry.ReportException(ex);
            return 0;
        }

        /// <summary>1 with <paramref name="text"/> as a new str in *result; 0 when the builder failed (its error left pending).</summary>
        private static int TextResult(string? text, IntPtr* result)
        {
            IntPtr str = Registry.NewStr(text);
            if (str == IntPtr.Zero)
            {
                return 0;
            }
            *result = str;
            return 1;
        }

        private static int ToStringCore(IntPtr handle, IntPtr* result)
        {
            try
            {
                RequireOut(result);
                object? obj = Handles.Target(handle);
                return obj is null ? 0 : TextResult(obj.ToString(), result);
            }
            catch (Exception ex) { return Failed(ex); }
        }

        private static int HashCore(IntPtr handle)
        {
            try
            {
                object? obj = Handles.Target(handle);
                return obj is null ? 0 : obj.GetHashCode();
            }
            catch (Exception ex) { return Failed(ex); }
        }

        private static int EqualsCore(IntPtr handle, VariantArg* other)
        {
            try
            {
                object? obj = Handles.Target(handle);
                object? that = Variants.ToObject(other);
                return object.Equals(obj, that) ? 1 : 0;
            }
            catch (Exception ex) { return Failed(ex); }
        }

        private static int TypeCore(IntPtr handle, IntPtr* result)
        {
            try
            {
                RequireOut(result);
                *result = Handles.New(Handles.Require(handle).GetType());
                return 1;
            }
            catch (Exception ex) { return Failed(ex); }
        }
    }
}
