using System;
using System.Collections.Generic;
using System.Text;
using System.Threading;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// Everything the module hands over at start-up: its single callbacks, its
    /// callback tables and the registration log, plus the helpers the services
    /// build on (reporting an exception, making Python strings and bytes,
    /// holding and releasing Python references). Every callback into Python is
    /// made on the thread that called into managed code, during that call.
    /// </summary>
    internal static unsafe class Registry
    {
        /// <summary>Indices into the table of static callback tables.</summary>
        public enum StaticTable
        {
            Read = 0,
            Write = 1,
            Buffer = 2,
            Iter = 3,
            UCol = 4,
            OList = 5,
            OSeq = 6,
            RawIO = 7,
            TpFuncs = 8,
        }

        /// <summary>The number of slots of each static table, in <see cref="StaticTable"/> order.</summary>
        public static int[] StaticTableSlots => Callbacks.StaticTableSlots;

        /// <summary>Generic element tables: list and sequence readers per element type.</summary>
        public const int GenericTableCount = Callbacks.GenericTableCount;

        /// <summary>Reverse calls into Python implementations.</summary>
        public const int ReverseCallCount = Callbacks.ReverseCallCount;

        // The single callbacks, each handed over by an ExchangeHost entry of its
        // own (Callbacks.SingleCallbackEntries), in slot order; read through
        // their typed accessors (Callbacks.Single), zero until registered.
        private static readonly IntPtr[] Singles = new IntPtr[Callbacks.SingleCallbackEntries.Length];

        /// <summary>void* [5]: none, xincref, xdecref, intern, xdecref-later.</summary>
        public static IntPtr* ObjApi;
        /// <summary>void** [9]: the static tables in <see cref="StaticTable"/> order.</summary>
        public static IntPtr** StaticTables;
        /// <summary>void** [4]: one-slot generic element tables.</summary>
        public static IntPtr** GenericTables;
        /// <summary>void* [4]: reverse calls into Python implementations.</summary>
        public static IntPtr* ReverseCalls;

        private static readonly object LogGate = new object();
        private static readonly List<string> Log = new List<string>();
        private static int unreported;
        private static int initServicesCalls;

        // ---- registration -------------------------------------------------

        /// <summary>
        /// Stores what the module hands to ExchangeHost.<paramref name="method"/>
        /// (replacing an earlier registration) and logs it as
        /// "&lt;method&gt; 0x&lt;pointer&gt;".
        /// </summary>
        public static void Register(string method, IntPtr pointer)
        {
            int single = Array.IndexOf(Callbacks.SingleCallbackEntries, method);
            if (single >= 0)
            {
                Singles[single] = pointer;
            }
            else
            {
                switch (method)
                {
                    case "SetPyObjApiCallbacks":
                        ObjApi = (IntPtr*)pointer;
                        break;
                    case "SetPyStaticCallbacks":
                        StaticTables = (IntPtr**)pointer;
                        break;
                    case "SetPyGenericCallbacks":
                        GenericTables = (IntPtr**)pointer;
                        break;
                    case "SetPyToCsReglTpFx":
                        ReverseCalls = (IntPtr*)pointer;
                        break;
                    default:
                        throw new ArgumentException("Nothing is registered by '" + method + "'.", nameof(method));
                }
            }
            lock (LogGate)
            {
                Log.Add(method + " 0x" + Hex(pointer));
            }
            AppendToCallLog(method);
        }

        /// <summary>
        /// Adds "managed\t&lt;method&gt;" to the wrapper's call log (QRN_WRAP_LOG), so
        /// one log shows the bindings and the registrations in the order they ran.
        /// </summary>
        private static void AppendToCallLog(string method)
        {
            string? path = Environment.GetEnvironmentVariable("QRN_WRAP_LOG");
            if (string.IsNullOrEmpty(path))
            {
                return;
            }
            try
            {
                System.IO.File.AppendAllText(path, "managed\t" + method + "\n");
            }
            catch (Exception)
            {
                // The log is a test instrument; it never fails a registration.
            }
        }

        public static string RegistrationLog()
        {
            lock (LogGate)
            {
                return string.Join("\n", Log);
            }
        }

        /// <summary>Starts the services (they need no set-up of their own yet); logged as "InitServices".</summary>
        public static void StartServices()
        {
            Interlocked.Increment(ref initServicesCalls);
            lock (LogGate)
            {
                Log.Add("InitServices");
            }
            AppendToCallLog("InitServices");
        }

        public static int InitServicesCalls => Volatile.Read(ref initServicesCalls);

        /// <summary>Exceptions that could not be reported (no exception callback yet).</summary>
        public static int UnreportedExceptions => Volatile.Read(ref unreported);

        public static string Hex(IntPtr pointer)
        {
            return ((ulong)pointer.ToInt64()).ToString("x");
        }

        // ---- exceptions ---------------------------------------------------

        /// <summary>
        /// Reports <paramref name="exception"/> to Python: its type's full name and
        /// its message go to the exception callback, which leaves a Python error
        /// pending for the caller. Without a registered callback the exception is
        /// counted and dropped. Never throws.
        /// </summary>
        public static void ReportException(Exception exception)
        {
            // A Python callback already failed and left its own error pending:
            // that error is the one the caller must see.
            if (exception is PythonErrorPending)
            {
                return;
            }
            string typeName;
            string message;
            try
            {
                Type type = exception.GetType();
                typeName = type.FullName ?? type.Name;
                message = exception.Message;
            }
            catch (Exception)
            {
                typeName = "System.Exception";
                message = string.Empty;
            }
            ReportTexts(typeName, message);
        }

        /// <summary>
        /// Calls the exception callback with two new Python strings made from
        /// <paramref name="first"/> and <paramref name="second"/> (a null text,
        /// or one the string builder refuses, goes over as null). Never throws.
        /// </summary>
        public static void ReportTexts(string? first, string? second)
        {
            try
            {
                delegate* unmanaged<IntPtr, IntPtr, void> callback = Callbacks.Single.on_clr_exception;
                if (callback == null)
                {
                    Interlocked.Increment(ref unreported);
                    return;
                }
                IntPtr firstStr = NewStr(first);
                IntPtr secondStr = NewStr(second);
                callback(firstStr, secondStr);
            }
            catch (Exception)
            {
                Interlocked.Increment(ref unreported);
            }
        }

        // ---- Python values ------------------------------------------------

        /// <summary>
        /// A new Python str holding <paramref name="text"/>, made by the string
        /// builder; zero for null text, when no builder is registered, or when
        /// the builder fails (its Python error stays pending).
        /// </summary>
        public static IntPtr NewStr(string? text)
        {
            delegate* unmanaged<char*, int, IntPtr> builder = Callbacks.Single.fn_conv_clr_string_to_py_string;
            if (text is null || builder == null)
            {
                return IntPtr.Zero;
            }
            fixed (char* data = text)
            {
                return builder(data, text.Length);
            }
        }

        /// <summary>Like <see cref="NewStr"/> through the unraisable builder: a failure leaves no error pending.</summary>
        public static IntPtr NewStrUnraisable(string? text)
        {
            delegate* unmanaged<char*, int, IntPtr> builder = Callbacks.Single.fn_conv_clr_string_to_py_unraisable;
            if (text is null || builder == null)
            {
                return IntPtr.Zero;
            }
            fixed (char* data = text)
            {
                return builder(data, text.Length);
            }
        }

        /// <summary>A new Python bytearray holding a copy of <paramref name="data"/>; zero without a builder.</summary>
        public static IntPtr NewByteArray(ReadOnlySpan<byte> data)
        {
            delegate* unmanaged<byte*, int, IntPtr> builder = Callbacks.Single.fn_conv_clr_bytes_to_py_bytes;
            if (builder == null)
            {
                return IntPtr.Zero;
            }
            fixed (byte* p = data)
            {
                return builder(p, data.Length);
            }
        }

        /// <summary>The single callback in <paramref name="slot"/>; zero when it is not registered.</summary>
        internal static IntPtr SingleCallback(int slot) => Singles[slot];

        internal static IntPtr ObjApiSlot(int slot)
        {
            IntPtr* table = ObjApi;
            if (table == null)
            {
                throw new InvalidOperationException("The Python object API table is not registered.");
            }
            IntPtr fn = table[slot];
            if (fn == IntPtr.Zero)
            {
                throw new InvalidOperationException("Slot " + slot + " of the Python object API table is empty.");
            }
            return fn;
        }

        /// <summary>Python's None (borrowed).</summary>
        public static IntPtr PyNone()
        {
            return Callbacks.ObjApi.fn_get_py_none();
        }

        /// <summary>One more reference to a Python object; null is ignored.</summary>
        public static void XIncRef(IntPtr obj)
        {
            Callbacks.ObjApi.fn_xinc_ref(obj);
        }

        /// <summary>One reference less to a Python object; null is ignored.</summary>
        public static void XDecRef(IntPtr obj)
        {
            Callbacks.ObjApi.fn_xdec_ref(obj);
        }

        /// <summary>
        /// One reference less to a Python object, from any thread and without
        /// the interpreter lock (a finalizer): the module queues it and releases
        /// it under the lock. Null is ignored; so is a call before the table is
        /// registered.
        /// </summary>
        public static void XDecRefLater(IntPtr obj)
        {
            IntPtr* table = ObjApi;
            if (obj == IntPtr.Zero || table == null || table[Callbacks.ObjApi.fn_xdec_ref_later_slot] == IntPtr.Zero)
            {
                return;
            }
            Callbacks.ObjApi.fn_xdec_ref_later(obj);
        }

        /// <summary>A new reference to the interned Python str of <paramref name="text"/>.</summary>
        public static IntPtr Intern(string text)
        {
            byte[] utf8 = new byte[Encoding.UTF8.GetByteCount(text) + 1];
            Encoding.UTF8.GetBytes(text, 0, text.Length, utf8, 0);
            fixed (byte* p = utf8)
            {
                return Callbacks.ObjApi.fn_intern_from_string(p);
            }
        }

        // ---- tables -------------------------------------------------------

        /// <summary>A slot of one static table; zero when that table or slot is empty.</summary>
        public static IntPtr StaticSlot(StaticTable table, int slot)
        {
            int index = (int)table;
            if ((uint)index >= (uint)StaticTableSlots.Length || (uint)slot >= (uint)StaticTableSlots[index])
            {
                throw new ArgumentOutOfRangeException(nameof(slot), "No slot " + slot + " in static table " + table + ".");
            }
            IntPtr** tables = StaticTables;
            if (tables == null)
            {
                throw new InvalidOperationException("The static callback tables are not registered.");
            }
            IntPtr* t = tables[index];
            return t == null ? IntPtr.Zero : t[slot];
        }

        /// <summary>The one function of a generic element table; zero when empty.</summary>
        public static IntPtr GenericSlot(int table)
        {
            if ((uint)table >= GenericTableCount)
            {
                throw new ArgumentOutOfRangeException(nameof(table), "No generic table " + table + ".");
            }
            IntPtr** tables = GenericTables;
            if (tables == null)
            {
                throw new InvalidOperationException("The generic callback tables are not registered.");
            }
            IntPtr* t = tables[table];
            return t == null ? IntPtr.Zero : t[0];
        }

        /// <summary>A reverse call into a Python implementation; zero when empty.</summary>
        public static IntPtr ReverseCall(int slot)
        {
            if ((uint)slot >= ReverseCallCount)
            {
                throw new ArgumentOutOfRangeException(nameof(slot), "No reverse call " + slot + ".");
            }
            IntPtr* table = ReverseCalls;
            if (table == null)
            {
                throw new InvalidOperationException("The reverse-call table is not registered.");
            }
            return table[slot];
        }
    }
}
