using System;
using System.Runtime.InteropServices;
using System.Threading;
using Quorin.Shimlab.Interop;

namespace StandIn.Testing
{
    /// <summary>
    /// Entries for tests only; the module never binds them. Tests reach them
    /// through the wrapper library's delegate factory and call them with the
    /// interpreter lock held. Like the services, every hook catches everything
    /// and reports it through the exception callback.
    /// </summary>
    public static unsafe class Hooks
    {
        /// <summary>Answer of <see cref="CatchAndClear"/> and <see cref="CallAndCatch"/> when the hook itself failed (reported).</summary>
        public const int HookFailed = -2;

        /// <summary>The registration log as a new str, one line per registration, joined with "\n".</summary>
        [UnmanagedCallersOnly]
        public static IntPtr RegistrationLog()
        {
            return ProbeGuard.Run(() => Registry.NewStr(Registry.RegistrationLog()));
        }

        /// <summary>
        /// A full managed collection with every pending finalizer run (twice, so
        /// what the first round's finalizers let go is collected too). The
        /// finalizers queue what they give back to Python; none waits for the
        /// interpreter lock the caller holds.
        /// </summary>
        [UnmanagedCallersOnly]
        public static void CollectManaged()
        {
            for (int round = 0; round < 2; round++)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }

        /// <summary>How often InitServices was called.</summary>
        [UnmanagedCallersOnly]
        public static int InitServicesCalls()
        {
            return Registry.InitServicesCalls;
        }

        /// <summary>
        /// Reports the two UTF-8 texts through the exception callback exactly as
        /// given: <paramref name="typeName"/> first, <paramref name="message"/>
        /// second; a null pointer goes over as a null part.
        /// </summary>
        [UnmanagedCallersOnly]
        public static void ReportException(byte* typeName, byte* message)
        {
            ProbeGuard.Run(() =>
            {
                Registry.ReportTexts(
                    Marshal.PtrToStringUTF8((IntPtr)typeName),
                    Marshal.PtrToStringUTF8((IntPtr)message));
            });
        }

        /// <summary>
        /// Takes the pending Python error through the catch-and-clear callback.
        /// 0: *outText holds a new str with its text (zero when the string
        /// builder failed); -1: no error was pending, *outText untouched;
        /// -2: the hook failed (reported).
        /// </summary>
        [UnmanagedCallersOnly]
        public static int CatchAndClear(IntPtr* outText)
        {
            try
            {
                return CatchAndClearCore(outText);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return HookFailed;
            }
        }

        /// <summary>
        /// Calls <c>callObject(callable, NULL)</c> (PyObject_CallObject). A result
        /// is released and the hook answers 1; a failure continues as
        /// <see cref="CatchAndClear"/>.
        /// </summary>
        [UnmanagedCallersOnly]
        public static int CallAndCatch(IntPtr callObject, IntPtr callable, IntPtr* outText)
        {
            try
            {
                if (callObject == IntPtr.Zero)
                {
                    throw new ArgumentNullException(nameof(callObject), "The call function is null.");
                }
                IntPtr result = ((delegate* unmanaged<IntPtr, IntPtr, IntPtr>)callObject)(callable, IntPtr.Zero);
                if (result != IntPtr.Zero)
                {
                    Registry.XDecRef(result);
                    return 1;
                }
                return CatchAndClearCore(outText);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return HookFailed;
            }
        }

        /// <summary>The number of live handles.</summary>
        [UnmanagedCallersOnly]
        public static int LiveHandles()
        {
            return Handles.LiveCount;
        }

        /// <summary>The number of frees of handles that were not live.</summary>
        [UnmanagedCallersOnly]
        public static int DoubleFrees()
        {
            return Handles.DoubleFrees;
        }

        /// <summary>The number of exceptions dropped because no exception callback was registered.</summary>
        [UnmanagedCallersOnly]
        public static int UnreportedExceptions()
        {
            return Registry.UnreportedExceptions;
        }

        /// <summary>A fresh handle of a System.String made from UTF-8 text; null text gives a null handle.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewStringHandle(byte* utf8)
        {
            return ProbeGuard.Run(() => Handles.New(Marshal.PtrToStringUTF8((IntPtr)utf8)));
        }

        /// <summary>A fresh handle of a boxed System.Int32.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewBoxedInt32Handle(int value)
        {
            return ProbeGuard.Run(() => Handles.New(value));
        }

        /// <summary>A fresh handle of a new <see cref="DisposableProbe"/>.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewDisposableHandle()
        {
            return ProbeGuard.Run(() => Handles.New(new DisposableProbe()));
        }

        /// <summary>A fresh handle of a new <see cref="FaultingProbe"/> that throws with the given UTF-8 message.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewFaultingHandle(byte* message)
        {
            return ProbeGuard.Run(() => Handles.New(new FaultingProbe(Marshal.PtrToStringUTF8((IntPtr)message) ?? string.Empty)));
        }

        /// <summary>How often the <see cref="DisposableProbe"/> behind the handle was disposed; -1 on failure (reported).</summary>
        [UnmanagedCallersOnly]
        public static int DisposeCount(IntPtr handle)
        {
            try
            {
return Handles.Require<DisposableProbe>(handle).DisposeCount;
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -1;
            }
        }

        /// <summary>
        /// Starts a background thread of the runtime's own that calls
        /// <paramref name="callback"/> (a native <c>int (void)</c> function,
        /// such as a ctypes callback, which takes the interpreter lock
        /// itself) once, with a managed frame below it. 0 once the thread
        /// started; -1 on failure (reported).
        /// </summary>
        [UnmanagedCallersOnly]
        public static int StartThreadCalling(IntPtr callback)
        {
            try
            {
                if (callback == IntPtr.Zero)
                {
                    throw new ArgumentNullException(nameof(callback), "The callback is null.");
                }
                var thread = new Thread(() => ((delegate* unmanaged<int>)callback)()) { IsBackground = true };
                thread.Start();
                return 0;
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -1;
            }
        }

        private static int CatchAndClearCore(IntPtr* outText)
        {
            if (outText == null)
            {
                throw new ArgumentNullException(nameof(outText), "The result pointer is null.");
            }
            delegate* unmanaged<IntPtr*, PyStringArg*, int> callback = Callbacks.Single.fn_catch_and_clear_py_error;
            if (callback == null)
            {
                throw new InvalidOperationException("The catch-and-clear callback is not registered.");
            }
            IntPtr keep = IntPtr.Zero;
            PyStringArg view = default;
            if (callback(&keep, &view) != 0)
            {
                return -1;
            }
            string text;
            try
            {
                text = Marshaller.StringFromView(&view) ?? throw new ArgumentException("The string view has no length.");
            }
            finally
            {
                Registry.XDecRef(keep);
            }
            *outText = Registry.NewStr(text);
            return 0;
        }
    }
}
