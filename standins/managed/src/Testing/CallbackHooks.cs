using System;
using System.Runtime.InteropServices;
using Quorin.Shimlab.Interop;
using StandIn.Bindings;
using StandIn.Library;

namespace StandIn.Testing
{
    /// <summary>
    /// Hooks for the library callback types (reached like <see cref="Hooks"/>).
    /// Nothing in the library takes or returns a CoWorkUserProvider, and the
    /// warning-callback setters belong to types not bound yet, so these are the
    /// way in: a current warning callback (what a workbook keeps), warnings
    /// raised through it, one provider call at a time, and bound managed
    /// implementations handed out as the module's base types.
    ///
    /// Callback arguments arrive as the module's IWarningCallback converter
    /// fills them: tag 2 a Python implementation (borrowed for the call), tag 0
    /// a managed object's handle (null for None).
    /// </summary>
    public static unsafe class CallbackHooks
    {
        private static IWarningCallback? current;

        /// <summary>
        /// Makes <paramref name="callback"/> the current warning callback; the
        /// one it replaces gives its Python reference back now. 1, or 0 after a
        /// report.
        /// </summary>
        [UnmanagedCallersOnly]
        public static int SetWarningCallback(VariantArg* callback)
        {
            try
            {
                IWarningCallback? next = ReverseCalls.FromArgument<IWarningCallback>(callback, p => new PyWarningCallback(p));
                IWarningCallback? previous = current;
                current = next;
                ReverseCalls.Release(previous);
                return 1;
            }
            catch (Exception ex)
            {
                return EntryFailure.Report(ex, 0);
            }
        }

        /// <summary>
        /// Raises <paramref name="count"/> warnings of the given type and UTF-8
        /// text through the current callback (with a null info when
        /// <paramref name="nullInfo"/> is set). 1, or 0 after a report: a failed
        /// Python callback reaches Python as RuntimeError carrying its traceback.
        /// </summary>
        [UnmanagedCallersOnly]
        public static int RaiseWarnings(int count, int type, byte* text, int nullInfo)
        {
            try
            {
                IWarningCallback callback = current ?? throw new InvalidOperationException("No warning callback is set.");
                string? description = Marshal.PtrToStringUTF8((IntPtr)text);
                for (int i = 0; i < count; i++)
                {
                    TesselWarningInfo? info = nullInfo != 0
                        ? null
                        : new TesselWarningInfo { Type = (TesselWarningType)type, Description = description };
                    callback.Warning(info);
                }
                return 1;
            }
            catch (Exception ex)
            {
                return EntryFailure.Report(ex, 0);
            }
        }

        /// <summary>
        /// Calls one method of <paramref name="provider"/> (0 name, 1 id, 2
        /// permission) and describes what .NET received: "name=&lt;text&gt;" (or
        /// "name=null"), "id=&lt;n&gt;", "permission=&lt;member&gt;(&lt;value&gt;)",
        /// or "!&lt;exception type&gt;: &lt;message&gt;" when the call threw. A Python
        /// implementation made for the call gives its reference back before the
        /// hook returns. A new str, or null after a report.
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr CallProvider(VariantArg* provider, int method)
        {
            try
            {
                CoWorkUserProvider target = ReverseCalls.FromArgument<CoWorkUserProvider>(provider, p => new PyCoWorkUserProvider(p))
                    ?? throw new ArgumentNullException(nameof(provider), "No provider.");
                string answer;
                try
                {
                    answer = method switch
                    {
                        0 => "name=" + (target.GetCurrentUserName() ?? "null"),
                        1 => "id=" + target.GetCurrentUserId(),
                        2 => Describe(target.GetPermission()),
                        _ => throw new ArgumentOutOfRangeException(nameof(method)),
                    };
                }
                catch (Exception ex) when (ex is not ArgumentOutOfRangeException)
                {
                    answer = "!" + ex.GetType().FullName + ": " + ex.Message;
                }
                finally
                {
                    ReverseCalls.Release(target);
                }
                return Registry.NewStr(answer);
            }
            catch (Exception ex)
            {
                return EntryFailure.Report(ex, IntPtr.Zero);
            }
        }

        /// <summary>A managed LoggingWarningCallback as a bound quorin.ormelplexo.IWarningCallback.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewLoggingCallback()
        {
            try
            {
                return Results.WrappedAs(new LoggingWarningCallback(), "IWarningCallback");
            }
            catch (Exception ex)
            {
                return EntryFailure.Report(ex, IntPtr.Zero);
            }
        }

        /// <summary>A managed FixedUserProvider as a bound quorin.ormelplexo.CoWorkUserProvider.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr NewFixedProvider(byte* name, long id, int permission)
        {
            try
            {
                var provider = new FixedUserProvider(Marshal.PtrToStringUTF8((IntPtr)name), id, (CoWorkUserPermission)permission);
                return Results.WrappedAs(provider, "CoWorkUserProvider");
            }
            catch (Exception ex)
            {
                return EntryFailure.Report(ex, IntPtr.Zero);
            }
        }

        /// <summary>The warnings a LoggingWarningCallback received, joined with "\n"; null after a report.</summary>
        [UnmanagedCallersOnly]
        public static IntPtr LoggedWarnings(IntPtr handle)
        {
            try
            {
                return Registry.NewStr(string.Join("\n", Handles.Require<LoggingWarningCallback>(handle).Entries));
            }
            catch (Exception ex)
            {
                return EntryFailure.Report(ex, IntPtr.Zero);
            }
        }

        private static string Describe(CoWorkUserPermission permission) =>
            "permission=" + permission + "(" + (int)permission + ")";
    }
}
