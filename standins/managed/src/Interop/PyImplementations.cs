using System;
using System.Threading;
using StandIn.Library;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// One reference to a Python object that implements a library callback
    /// type, taken with the object API's xincref when it is made. Whoever holds
    /// the implementation gives the reference back with <see cref="Release"/>
    /// when it replaces it, inside a call Python started and on its thread. An
    /// implementation nobody released (its holder was collected without being
    /// disposed) gives it back from its finalizer, through the object API's
    /// xdecref-later, which only queues it for the module: the finalizer thread
    /// never touches Python. The reference is given back exactly once.
    /// </summary>
    internal sealed class PyObjectReference
    {
        private IntPtr obj;

        public PyObjectReference(IntPtr pyObject)
        {
            if (pyObject == IntPtr.Zero)
            {
                throw new ArgumentNullException(nameof(pyObject), "No Python object to call back.");
            }
            Registry.XIncRef(pyObject);
            obj = pyObject;
        }

        ~PyObjectReference()
        {
            Registry.XDecRefLater(Interlocked.Exchange(ref obj, IntPtr.Zero));
        }

        /// <summary>The Python object (borrowed).</summary>
        public IntPtr Object
        {
            get
            {
                IntPtr o = Volatile.Read(ref obj);
                return o != IntPtr.Zero ? o : throw new ObjectDisposedException("The Python implementation was released.");
            }
        }

        /// <summary>Gives the reference back (once; later calls do nothing).</summary>
        public void Release()
        {
            IntPtr o = Interlocked.Exchange(ref obj, IntPtr.Zero);
            if (o != IntPtr.Zero)
            {
                GC.SuppressFinalize(this);
                Registry.XDecRef(o);
            }
        }
    }

    /// <summary>
    /// The module's reverse calls (table <c>SetPyToCsReglTpFx</c>): 1 success, 0
    /// failure with the Python error pending; what they write is new references
    /// the caller releases.
    /// </summary>
    internal static unsafe class ReverseCalls
    {
        public static IntPtr Slot(int slot)
        {
            IntPtr fn = Registry.ReverseCall(slot);
            return fn != IntPtr.Zero ? fn : throw new NotSupportedException("Reverse call " + slot + " is not registered.");
        }

        /// <summary>
        /// After a reverse call: a failure's Python error is taken (as a
        /// <see cref="PythonCallbackException"/> carrying its traceback text)
        /// before the written references are released, so no Python code runs
        /// while it is pending; then the failure is thrown.
        /// </summary>
        public static void Finish(int answer, IntPtr first, IntPtr second)
        {
            PythonCallbackException? failure = answer == 1 ? null : PythonCallbackException.TakePending();
            Registry.XDecRef(first);
            Registry.XDecRef(second);
            if (failure is not null)
            {
                throw failure;
            }
        }

        /// <summary>
        /// What a callback argument stands for: tag 2 a Python implementation
        /// (made by <paramref name="implement"/>), tag 0 a managed object of the
        /// type (null for a null handle; another type is an InvalidCastException).
        /// </summary>
        public static T? FromArgument<T>(VariantArg* value, Func<IntPtr, T> implement) where T : class
        {
            if (value == null)
            {
                throw new ArgumentNullException(nameof(value));
            }
            return value->Tag switch
            {
                2 => implement(value->Payload),
                VariantArg.TagObject => value->Payload == IntPtr.Zero ? null : Handles.Require<T>(value->Payload),
                _ => throw new ArgumentException("A callback argument has the tag " + value->Tag + ".", nameof(value)),
            };
        }

        /// <summary>Gives back the reference of a Python implementation (anything else: nothing).</summary>
        public static void Release(object? implementation) => (implementation as IPythonImplementation)?.Release();

        /// <summary>
        /// The Python implementation of the library type <typeparamref name="T"/>
        /// for a Python object lent as itself (it takes its own reference); a type
        /// Python code cannot implement is a NotSupportedException.
        /// </summary>
        public static T Implement<T>(IntPtr pyObject) where T : class
        {
            object implementation = typeof(T) == typeof(IWarningCallback) ? new PyWarningCallback(pyObject)
                : typeof(T) == typeof(CoWorkUserProvider) ? new PyCoWorkUserProvider(pyObject)
                : throw new NotSupportedException("Python code cannot implement " + typeof(T).FullName + ".");
            return (T)implementation;
        }
    }

    /// <summary>
    /// A library callback implemented by a Python object: the reference it holds
    /// (for handing the very object back to Python) and, as
    /// <see cref="IReleasable"/>, the way its holder gives that reference back.
    /// </summary>
    internal interface IPythonImplementation : IReleasable
    {
        PyObjectReference Reference { get; }
    }

    /// <summary>IWarningCallback implemented in Python.</summary>
    internal sealed unsafe class PyWarningCallback : IWarningCallback, IPythonImplementation
    {
        public PyWarningCallback(IntPtr pyObject)
        {
            Reference = new PyObjectReference(pyObject);
        }

        public PyObjectReference Reference { get; }

        public void Release() => Reference.Release();

        /// <summary>
        /// Calls <c>warning</c> with a new TesselWarningInfo whose handle passes
        /// to Python (the module gives it back when it cannot wrap it).
        /// </summary>
        public void Warning(TesselWarningInfo? warningInfo)
        {
            var call = Callbacks.Reverse.rwpPy_mtfn_0F7060BE_IWarningCallback_000_warning;
            IntPtr* outs = stackalloc IntPtr[2];
            outs[0] = IntPtr.Zero;
            outs[1] = IntPtr.Zero;
            int answer = call(Reference.Object, Handles.New(warningInfo), outs);
            ReverseCalls.Finish(answer, outs[0], outs[1]);
        }

        public override string ToString() => "PyWarningCallback";
    }

    /// <summary>CoWorkUserProvider implemented in Python.</summary>
    internal sealed unsafe class PyCoWorkUserProvider : CoWorkUserProvider, IPythonImplementation
    {
        public PyCoWorkUserProvider(IntPtr pyObject)
        {
            Reference = new PyObjectReference(pyObject);
        }

        public PyObjectReference Reference { get; }

        public void Release() => Reference.Release();

        /// <summary>The name, decoded from the view before the object it points into is released.</summary>
        public override string? GetCurrentUserName()
        {
            var call = Callbacks.Reverse.rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_current_user_name;
            PyStringArg view = default;
            IntPtr keep = IntPtr.Zero;
            int answer = call(Reference.Object, &view, &keep);
            string? name = null;
            try
            {
                if (answer == 1)
                {
                    name = Marshaller.StringFromView(&view);
                }
            }
            finally
            {
                ReverseCalls.Finish(answer, keep, IntPtr.Zero);
            }
            return name;
        }

        public override long GetCurrentUserId()
        {
            var call = Callbacks.Reverse.rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_current_user_id;
            long id = 0;
            IntPtr keep = IntPtr.Zero;
            int answer = call(Reference.Object, &id, &keep);
            ReverseCalls.Finish(answer, keep, IntPtr.Zero);
            return id;
        }

        public override CoWorkUserPermission GetPermission()
        {
            var call = Callbacks.Reverse.rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_permission;
            int value = 0;
            IntPtr keep = IntPtr.Zero;
            int answer = call(Reference.Object, &value, &keep);
            ReverseCalls.Finish(answer, keep, IntPtr.Zero);
            return (CoWorkUserPermission)value;
        }

        public override string ToString() => "PyCoWorkUserProvider";
    }
}
