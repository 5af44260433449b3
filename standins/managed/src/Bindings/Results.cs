using System;
using System.Collections.Concurrent;
using System.IO;
using System.Runtime.InteropServices;
using Quorin.Shimlab.Interop;

namespace StandIn.Bindings
{
    /// <summary>
    /// How a generated entry hands its result to the module (tools/bindgen/emit_classes.py
    /// maps each result kind to one of these).
    /// </summary>
    internal static unsafe class Results
    {
        /// <summary>The namespace of the wrapped library types; the module's type has the class's name.</summary>
        public const string LibraryNamespace = "StandIn.Library";

        public static int Bool(bool value) => value ? 1 : 0;

        /// <summary>
        /// The one rule for objects the managed side builds for Python: null is
        /// None; an object of a wrapped library class becomes an object of the
        /// module's type of that name (type-helper slot 2 with the interned type
        /// path); a managed array but a byte array becomes the array protocol
        /// wrapper (_ArrayWrapper of the module's _shimlab._interop), so Python
        /// reads it as a sequence; anything else goes through the value conversion
        /// (strings, numbers, byte arrays, ...; other objects as
        /// quorin.mirelle.Object through write slot 0).
        /// </summary>
        public static IntPtr Built(object? value)
        {
            if (value is not null && !value.GetType().IsValueType && value.GetType().Namespace == LibraryNamespace)
            {
                return Wrapped(value);
            }
            if (value is Array and not byte[])
            {
                return WrappedAs(value, InteropModule, "_ArrayWrapper");
            }
            return Variants.ToPython(value);
        }

        /// <summary>
        /// A text result, as <see cref="Built(object?)"/> makes it (null is None,
        /// anything else a str) without its type tests: entries whose result is
        /// typed string bind to this overload.
        /// </summary>
        public static IntPtr Built(string? value) => value is null ? Marshaller.NewNone() : Marshaller.NewStr(value);

        /// <summary>A stream result: tag 0 with a fresh handle (null for null).</summary>
        public static void Stream(VariantArg* result, Stream? stream)
        {
            if (result == null)
            {
                throw new ArgumentNullException(nameof(result), "The result pointer is null.");
            }
            result->Tag = VariantArg.TagObject;
            result->Payload = Handles.New(stream);
        }

        /// <summary>
        /// An interface result: a Python implementation gives back its own Python
        /// object (tag 2, lent: the module adds the reference it returns); any
        /// other object tag 0 with a fresh handle (null for null).
        /// </summary>
        public static void Interface(VariantArg* result, object? value)
        {
            if (result == null)
            {
                throw new ArgumentNullException(nameof(result), "The result pointer is null.");
            }
            if (value is IPythonImplementation python)
            {
                result->Tag = 2;
                result->Payload = python.Reference.Object;
                return;
            }
            result->Tag = VariantArg.TagObject;
            result->Payload = Handles.New(value);
        }

        private static readonly ConcurrentDictionary<string, IntPtr> Paths = new ConcurrentDictionary<string, IntPtr>();

        private static IntPtr Wrapped(object value) => WrappedAs(value, value.GetType().Name);

        /// <summary>
        /// <paramref name="value"/> as an object of the module's type
        /// <paramref name="typeName"/> (a library type's own class, or the
        /// callback type a library implementation stands for).
        /// </summary>
        public static IntPtr WrappedAs(object value, string typeName) => WrappedAs(value, ModuleName, typeName);

        private const string ModuleName = "quorin.ormelplexo";

        private const string InteropModule = "quorin.ormelplexo._shimlab._interop";

        private static IntPtr WrappedAs(object value, string module, string typeName)
        {
            var make = Callbacks.TpFuncs.fn_from_obj_and_pytype;
            VariantArg arg = new VariantArg { Tag = VariantArg.TagObject, Payload = Handles.New(value) };
            IntPtr obj = make((IntPtr*)TypePath(module, typeName), &arg);
            return obj != IntPtr.Zero ? obj : throw new PythonErrorPending();
        }

        /// <summary>
        /// {module, name, NULL} as interned Python strings, made once per type and
        /// kept for the life of the process (like the module's own interned
        /// identifiers).
        /// </summary>
        private static IntPtr TypePath(string module, string name)
        {
            return Paths.GetOrAdd(module + "." + name, _ =>
            {
                var path = (IntPtr*)NativeMemory.AllocZeroed((nuint)(3 * sizeof(IntPtr)));
                path[0] = Registry.Intern(module);
                path[1] = Registry.Intern(name);
                if (path[0] == IntPtr.Zero || path[1] == IntPtr.Zero)
                {
                    Registry.XDecRef(path[0]);
                    Registry.XDecRef(path[1]);
                    NativeMemory.Free(path);
                    throw new PythonErrorPending();
                }
                return (IntPtr)path;
            });
        }
    }
}
