using System;
using System.Runtime.InteropServices;
using Quorin.Shimlab.Interop;
using StandIn.Bindings;
using StandIn.Library;

namespace StandIn.Testing
{
    /// <summary>
    /// Workbook operations repeated inside managed code alone, for the
    /// benchmarks: the same library calls a Python loop makes through the
    /// bindings, without the bridge. Each answers the number of calls made, -1
    /// after a reported exception.
    /// </summary>
    public static unsafe class WorkbookProbes
    {
        /// <summary><c>ExportToJson()</c> of the workbook behind the handle, <paramref name="count"/> times.</summary>
        [UnmanagedCallersOnly]
        public static int ExportRepeatedly(IntPtr workbook, int count)
        {
            try
            {
                PlexoWorkbook book = Handles.Require<PlexoWorkbook>(workbook);
                for (int i = 0; i < count; i++)
                {
                    GC.KeepAlive(book.ExportToJson());
                }
                return count;
            }
            catch (Exception ex)
            {
                return EntryFailure.Report(ex, -1);
            }
        }

        /// <summary><c>UpdateCell(p, null)</c> with the UTF-8 JSON <paramref name="p"/>, <paramref name="count"/> times.</summary>
        [UnmanagedCallersOnly]
        public static int UpdateRepeatedly(IntPtr workbook, byte* p, int count)
        {
            try
            {
                PlexoWorkbook book = Handles.Require<PlexoWorkbook>(workbook);
                string? update = Marshal.PtrToStringUTF8((IntPtr)p);
                for (int i = 0; i < count; i++)
                {
                    GC.KeepAlive(book.UpdateCell(update, null));
                }
                return count;
            }
            catch (Exception ex)
            {
                return EntryFailure.Report(ex, -1);
            }
        }
    }
}
