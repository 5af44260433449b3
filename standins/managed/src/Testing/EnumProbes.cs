using System;
using System.Globalization;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using Quorin.Shimlab.Interop;

namespace StandIn.Testing
{
    /// <summary>
    /// The library enums as .NET sees them, for tests. Type names are full
    /// names ("StandIn.Library.TesselLoadFormat"); every method catches and
    /// reports what it throws (answering null).
    /// </summary>
    public static unsafe class EnumProbes
    {
        /// <summary>"Name=value|..." of the enum's members in declared order, aliases included.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr Members(byte* typeName)
        {
            return ProbeGuard.Run(() =>
            {
                Type type = EnumType(typeName);
                var text = new StringBuilder();
                foreach (FieldInfo field in type.GetFields(BindingFlags.Public | BindingFlags.Static))
                {
                    if (text.Length > 0)
                    {
                        text.Append('|');
                    }
                    int value = Convert.ToInt32(field.GetValue(null), CultureInfo.InvariantCulture);
                    text.Append(field.Name).Append('=').Append(value.ToString(CultureInfo.InvariantCulture));
                }
                return Registry.NewStr(text.ToString());
            });
        }

        /// <summary>"&lt;full type name&gt;=&lt;int value&gt;" of the boxed enum value behind a handle.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr Describe(IntPtr handle)
        {
            return ProbeGuard.Run(() =>
            {
                object value = Handles.Require(handle);
                int number = Convert.ToInt32(value, CultureInfo.InvariantCulture);
                return Registry.NewStr(value.GetType().FullName + "=" + number.ToString(CultureInfo.InvariantCulture));
            });
        }

        /// <summary>A fresh handle of the boxed value of the enum (any int32).</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewBoxed(byte* typeName, int value)
        {
            return ProbeGuard.Run(() => Handles.New(Enum.ToObject(EnumType(typeName), value)));
        }

        private static Type EnumType(byte* typeName)
        {
            string name = Marshal.PtrToStringUTF8((IntPtr)typeName) ?? throw new ArgumentNullException(nameof(typeName));
            Type? type = typeof(EnumProbes).Assembly.GetType(name);
            if (type is null || !type.IsEnum)
            {
                throw new ArgumentException("No enum named " + name + " in the stand-in library.", nameof(typeName));
            }
            return type;
        }
    }
}
