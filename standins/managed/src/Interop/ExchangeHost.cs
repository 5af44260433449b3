using System;
using System.Runtime.InteropServices;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// The exchange service: receives the module's callbacks and tables at
    /// start-up and takes managed handles back. Registration may be repeated
    /// (a second import after a failed one registers everything again).
    /// Every entry catches everything and reports it through the exception
    /// callback.
    /// </summary>
    /// <remarks>
    /// Each entry can be left out of a build with the symbol OMIT_&lt;method&gt;
    /// (for example OMIT_SetPyStrBuilderCallback), to check how the module
    /// handles an assembly that lacks it.
    /// </remarks>
    public static unsafe class ExchangeHost
    {
#if !OMIT_GetTypeName
        /// <summary>Slot 0. Nothing calls it; answers null.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr GetTypeName(IntPtr handle)
        {
            return IntPtr.Zero;
        }
#endif

#if !OMIT_SetExceptionCallback
        /// <summary>Slot 1: void on_clr_exception(PyObject* first, PyObject* second).</summary>
        [UnmanagedCallersOnly]
        public static void SetExceptionCallback(IntPtr fn)
        {
            try
            {
                Registry.Register(nameof(SetExceptionCallback), fn);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
            }
        }
#endif

#if !OMIT_SetCatchAndClearErrorCallback
        /// <summary>Slot 2: int fn_catch_and_clear_py_error(PyObject** keep, PyStringArg* out).</summary>
        [UnmanagedCallersOnly]
        public static void SetCatchAndClearErrorCallback(IntPtr fn)
        {
            try
            {
                Registry.Register(nameof(SetCatchAndClearErrorCallback), fn);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
            }
        }
#endif

#if !OMIT_SetU16StrBuilderCallback
        /// <summary>Slot 3: char16_t* fn_create_u16_buffer(const char16_t* data, int32 count).</summary>
        [UnmanagedCallersOnly]
        public static void SetU16StrBuilderCallback(IntPtr fn)
        {
            try
            {
                Registry.Register(nameof(SetU16StrBuilderCallback), fn);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
            }
        }
#endif

#if !OMIT_SetPyStrBuilderCallback
        /// <summary>Slot 4: PyObject* fn_conv_clr_string_to_py_string(const char16_t* data, int32 count).</summary>
        [UnmanagedCallersOnly]
        public static void SetPyStrBuilderCallback(IntPtr fn)
        {
            try
            {
                Registry.Register(nameof(SetPyStrBuilderCallback), fn);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
            }
        }
#endif

#if !OMIT_SetPyUnraisableStrBuilderCallback
        /// <summary>Slot 5: the string builder that leaves no error pending on failure.</summary>
        [UnmanagedCallersOnly]
        public static void SetPyUnraisableStrBuilderCallback(IntPtr fn)
        {
            try
            {
                Registry.Register(nameof(SetPyUnraisableStrBuilderCallback), fn);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
            }
        }
#endif

#if !OMIT_SetPyBytesBuilderCallback
        /// <summary>Slot 6: PyObject* fn_conv_clr_bytes_to_py_bytes(const uint8_t* data, int32 count).</summary>
        [UnmanagedCallersOnly]
        public static void SetPyBytesBuilderCallback(IntPtr fn)
        {
            try
            {
                Registry.Register(nameof(SetPyBytesBuilderCallback), fn);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
            }
        }
#endif

#if !OMIT_SetPyObjApiCallbacks
        /// <summary>Slot 7: void* [4] (none, xincref, xdecref, intern).</summary>
        [UnmanagedCallersOnly]
        public static void SetPyObjApiCallbacks(IntPtr* table)
        {
            try
            {
                Registry.Register(nameof(SetPyObjApiCallbacks), (IntPtr)table);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
            }
        }
#endif

#if !OMIT_SetPyStaticCallbacks
        /// <summary>Slot 8: void** [9] (read, write, buffer, iter, ucol, olist, oseq, rawio, tpfuncs).</summary>
        [UnmanagedCallersOnly]
        public static void SetPyStaticCallbacks(IntPtr** tables)
        {
            try
            {
                Registry.Register(nameof(SetPyStaticCallbacks), (IntPtr)tables);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
            }
        }
#endif

#if !OMIT_SetPyGenericCallbacks
        /// <summary>Slot 9: void** [4], one-slot generic element tables.</summary>
        [UnmanagedCallersOnly]
        public static void SetPyGenericCallbacks(IntPtr** tables)
        {
            try
            {
                Registry.Register(nameof(SetPyGenericCallbacks), (IntPtr)tables);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
            }
        }
#endif

#if !OMIT_SetPyToCsReglTpFx
        /// <summary>Slot 10: void* [4], reverse calls into Python implementations.</summary>
        [UnmanagedCallersOnly]
        public static void SetPyToCsReglTpFx(IntPtr* table)
        {
            try
            {
                Registry.Register(nameof(SetPyToCsReglTpFx), (IntPtr)table);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
            }
        }
#endif

#if !OMIT_FreeInstance
        /// <summary>
        /// Slots 11 and 12: gives a handle back. Null is ignored; a handle that is
        /// not live (freed before, or never handed out) is counted as a double
        /// free and left alone.
        /// </summary>
        [UnmanagedCallersOnly]
        public static void FreeInstance(IntPtr handle)
        {
            try
            {
                Handles.Free(handle);
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
            }
        }
#endif

#if !OMIT_InitServices
        /// <summary>Slot 13: starts the services once every callback is registered; may be repeated.</summary>
        [UnmanagedCallersOnly]
        public static void InitServices()
        {
            try
            {
                Registry.StartServices();
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
            }
        }
#endif

#if !OMIT_BoxStcTarget
        /// <summary>Slot 14. Nothing calls it; answers null.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr BoxStcTarget(IntPtr handle)
        {
            return IntPtr.Zero;
        }
#endif
    }
}
