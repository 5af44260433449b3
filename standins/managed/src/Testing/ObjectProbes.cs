using System;
using System.Collections.Generic;
using System.Globalization;
using System.Runtime.InteropServices;
using Quorin.Shimlab.Interop;

namespace StandIn.Testing
{
    /// <summary>Which members of a controlled object throw (bit flags).</summary>
    [Flags]
    public enum ControlledFaults
    {
        None = 0,
        Text = 1,
        Hash = 2,
        Equality = 4,
    }

    /// <summary>
    /// A reference object whose text, hash and equality are given: text may be
    /// null, objects of the same group are equal, and each member can be made
    /// to throw <see cref="InvalidOperationException"/>. Equals records what it
    /// was handed while a test has turned that record on (<see cref="RecordEquals"/>);
    /// off, a comparison records nothing.
    /// </summary>
    public sealed class ControlledItem
    {
        private readonly string? text;
        private readonly int hash;
        private readonly int group;
        private readonly ControlledFaults faults;
        private List<string>? seen;

        public ControlledItem(string? text, int hash, int group, ControlledFaults faults)
        {
            this.text = text;
            this.hash = hash;
            this.group = group;
            this.faults = faults;
        }

        public int Group => group;

        public string Label => text ?? "<null>";

        /// <summary>What Equals was handed, described, in call order, since the record was turned on.</summary>
        public IReadOnlyList<string> Seen => seen ?? (IReadOnlyList<string>)Array.Empty<string>();

        /// <summary>Turns the record of what Equals is handed on (emptied) or off (dropped).</summary>
        public void RecordEquals(bool on) => seen = on ? new List<string>() : null;

        public override string? ToString()
        {
            Fail(ControlledFaults.Text, "text");
            return text;
        }

        public override int GetHashCode()
        {
            Fail(ControlledFaults.Hash, "hash");
            return hash;
        }

        public override bool Equals(object? obj)
        {
            seen?.Add(ObjectProbes.Describe(obj));
            Fail(ControlledFaults.Equality, "equality");
            return obj is ControlledItem other && other.group == group;
        }

        private void Fail(ControlledFaults member, string what)
        {
            if ((faults & member) != 0)
            {
                throw new InvalidOperationException(what + " of " + Label + " failed");
            }
        }
    }

    /// <summary>The value-type twin of <see cref="ControlledItem"/> (crosses boxed).</summary>
    public readonly struct ControlledValue
    {
        private readonly string? text;
        private readonly int hash;
        private readonly int group;
        private readonly ControlledFaults faults;

        public ControlledValue(string? text, int hash, int group, ControlledFaults faults)
        {
            this.text = text;
            this.hash = hash;
            this.group = group;
            this.faults = faults;
        }

        public string Label => text ?? "<null>";

        public override string? ToString()
        {
            Fail(ControlledFaults.Text, "text");
            return text;
        }

        public override int GetHashCode()
        {
            Fail(ControlledFaults.Hash, "hash");
            return hash;
        }

        public override bool Equals(object? obj)
        {
            Fail(ControlledFaults.Equality, "equality");
            return obj is ControlledValue other && other.group == group;
        }

        private void Fail(ControlledFaults member, string what)
        {
            if ((faults & member) != 0)
            {
                throw new InvalidOperationException(what + " of " + Label + " failed");
            }
        }
    }

    /// <summary>
    /// Probes for the wrapper base, the reflection transfers and the type
    /// helpers: managed objects handed out as fresh handles, descriptions of
    /// what is behind a handle, and calls of the module's type-helper and
    /// write-slot-0 callbacks as managed code makes them. Every probe catches
    /// everything and reports it through the exception callback.
    /// </summary>
    public static unsafe class ObjectProbes
    {
        /// <summary>A fresh handle of a new <see cref="ControlledItem"/> (null text allowed).</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewItem(byte* text, int hash, int group, int faults)
        {
            return ProbeGuard.Run(() => Handles.New(new ControlledItem(Utf8(text), hash, group, (ControlledFaults)faults)));
        }

        /// <summary>A fresh handle of a boxed <see cref="ControlledValue"/>.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewValue(byte* text, int hash, int group, int faults)
        {
            return ProbeGuard.Run(() => Handles.New(new ControlledValue(Utf8(text), hash, group, (ControlledFaults)faults)));
        }

        /// <summary>A fresh handle of the System.Type named (assembly-qualified where needed).</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewType(byte* name)
        {
            return ProbeGuard.Run(() =>
            {
                string typeName = Utf8(name) ?? throw new ArgumentNullException(nameof(name));
                return Handles.New(Type.GetType(typeName, throwOnError: true));
            });
        }

        /// <summary>A fresh handle of a boxed <see cref="DayOfWeek"/>.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewEnum(int value)
        {
            return ProbeGuard.Run(() => Handles.New((DayOfWeek)value));
        }

        /// <summary>What is behind a handle, as a new str: "null" or "&lt;type full name&gt;|&lt;text&gt;".</summary>
        [UnmanagedCallersOnly]
        public static IntPtr DescribeHandle(IntPtr handle)
        {
            return ProbeGuard.Run(() => Registry.NewStr(Describe(Handles.Target(handle))));
        }

        /// <summary>Turns on (emptied, <paramref name="on"/> non-zero) or off the record of what Equals hands the item.</summary>
        [UnmanagedCallersOnly]
        public static void RecordEquals(IntPtr handle, int on)
        {
            ProbeGuard.Run(() => Handles.Require<ControlledItem>(handle).RecordEquals(on != 0));
        }

        /// <summary>What the <see cref="ControlledItem"/> behind a handle was handed by Equals, "; "-joined, as a new str.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr SeenBy(IntPtr handle)
        {
            try
            {
return Registry.NewStr(string.Join("; ", Handles.Require<ControlledItem>(handle).Seen));
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return IntPtr.Zero;
            }
        }

        /// <summary>
        /// Hands the object behind <paramref name="handle"/> (null for a null
        /// handle) to Python through write slot 0, as a fresh handle the slot
        /// takes over. The slot's result is returned as it is.
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr WriteObject(IntPtr handle)
        {
            return ProbeGuard.Run(() =>
            {
                var write = Callbacks.Write.fn_write_py_sysobj;
                return write(Handles.New(Handles.Target(handle)));
            });
        }

        /// <summary>
        /// Type-helper slot 0 with (index, flag, &amp;keep). 1 with *outText = the
        /// description of the object behind the returned handle; 0 for a null
        /// handle (*outText untouched). keep is released afterwards.
        /// </summary>
        [UnmanagedCallersOnly]
        public static int ExtraBindOf(int index, int flag, IntPtr* outText)
        {
            try
            {
                var bind = Callbacks.TpFuncs.fn_gettpextrabind_of;
                IntPtr keep = IntPtr.Zero;
                IntPtr handle = bind(index, flag, &keep);
                return Described(handle, keep, outText);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -1;
            }
        }

        /// <summary>
        /// Type-helper slot 1 with the type path built from "module/Type/Nested..."
        /// (interned names, null-terminated; a null text gives a null path); as
        /// <see cref="ExtraBindOf"/> otherwise.
        /// </summary>
        [UnmanagedCallersOnly]
        public static int ExtraTie(byte* path, int flag, IntPtr* outText)
        {
            try
            {
                var tie = Callbacks.TpFuncs.fn_gettpextratie;
                using var typePath = new TypePath(Utf8(path));
                IntPtr keep = IntPtr.Zero;
                IntPtr handle = tie(typePath.Pointer, flag, &keep);
                return Described(handle, keep, outText);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -1;
            }
        }

        /// <summary>Type-helper slot 2 with the path and the value {tag, payload}; its result as it is.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr FromObj(byte* path, int tag, IntPtr payload)
        {
            return ProbeGuard.Run(() =>
            {
                var make = Callbacks.TpFuncs.fn_from_obj_and_pytype;
                using var typePath = new TypePath(Utf8(path));
                VariantArg value = new VariantArg { Tag = tag, Payload = payload };
                return make(typePath.Pointer, &value);
            });
        }

        /// <summary>Type-helper slot 3 with the path and a Python value this probe only lends; its result as it is.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr FromEnum(byte* path, IntPtr value)
        {
            return ProbeGuard.Run(() =>
            {
                var make = Callbacks.TpFuncs.fn_from_enum_and_pytype;
                using var typePath = new TypePath(Utf8(path));
                return make(typePath.Pointer, value);
            });
        }

        /// <summary>"null", or the object's type full name and its text joined by "|".</summary>
        internal static string Describe(object? obj)
        {
            switch (obj)
            {
                case null:
                    return "null";
                case ControlledItem item:
                    return typeof(ControlledItem).FullName + "|" + item.Label;
                case ControlledValue value:
                    return typeof(ControlledValue).FullName + "|" + value.Label;
                default:
                    return obj.GetType().FullName + "|" + Convert.ToString(obj, CultureInfo.InvariantCulture);
            }
        }

        private static int Described(IntPtr handle, IntPtr keep, IntPtr* outText)
        {
            try
            {
                if (handle == IntPtr.Zero)
                {
                    return 0;
                }
                if (outText == null)
                {
                    throw new ArgumentNullException(nameof(outText), "The result pointer is null.");
                }
                // The handle stays valid while keep is held.
                *outText = Registry.NewStr(Describe(Handles.Target(handle)));
                return 1;
            }
            finally
            {
                Registry.XDecRef(keep);
            }
        }

        private static string? Utf8(byte* text)
        {
            return Marshal.PtrToStringUTF8((IntPtr)text);
        }

        /// <summary>A null-terminated array of interned Python names, released on dispose.</summary>
        private sealed class TypePath : IDisposable
        {
            private readonly IntPtr[]? names;
            private GCHandle pin;

            public TypePath(string? path)
            {
                if (path is null)
                {
                    return;
                }
                string[] parts = path.Split('/');
                names = new IntPtr[parts.Length + 1];
                for (int i = 0; i < parts.Length; i++)
                {
                    names[i] = Registry.Intern(parts[i]);
                }
                pin = GCHandle.Alloc(names, GCHandleType.Pinned);
            }

            public IntPtr* Pointer => names is null ? null : (IntPtr*)pin.AddrOfPinnedObject();

            public void Dispose()
            {
                if (names is null)
                {
                    return;
                }
                foreach (IntPtr name in names)
                {
                    Registry.XDecRef(name);
                }
                pin.Free();
            }
        }
    }
}
