using System;
using System.Collections.Generic;

namespace StandIn.Library
{
    /// <summary>
    /// A callback that holds something outside the library (a Python
    /// implementation holds a reference to its Python object): whoever keeps it
    /// calls <see cref="Release"/> once it lets it go.
    /// </summary>
    public interface IReleasable
    {
        void Release();
    }

    /// <summary>How the library keeps a callback it was handed.</summary>
    public static class HeldCallback
    {
        /// <summary>
        /// Puts <paramref name="next"/> into <paramref name="slot"/>; the callback
        /// it replaces is released (unless it is the same object). Releasing may
        /// run Python (a Python object's last reference goes), which may call the
        /// holder again: the slot holds <paramref name="next"/> before that, and
        /// no caller may hold a lock across this.
        /// </summary>
        public static void Replace<T>(ref T? slot, T? next) where T : class
        {
            T? previous = slot;
            slot = next;
            if (!ReferenceEquals(previous, next))
            {
                (previous as IReleasable)?.Release();
            }
        }
    }

    /// <summary>Receives the warnings the library raises while it loads or processes a workbook.</summary>
    public interface IWarningCallback
    {
        void Warning(TesselWarningInfo? warningInfo);
    }

    /// <summary>Who the current user of the collaborative mode is, and what that user may do.</summary>
    public abstract class CoWorkUserProvider
    {
        public abstract string? GetCurrentUserName();

        public abstract long GetCurrentUserId();

        public abstract CoWorkUserPermission GetPermission();
    }

    /// <summary>A warning callback that keeps every warning it receives, one line each.</summary>
    public sealed class LoggingWarningCallback : IWarningCallback
    {
        private readonly List<string> entries = new List<string>();

        public void Warning(TesselWarningInfo? warningInfo)
        {
            lock (entries)
            {
                entries.Add(warningInfo is null ? "<null>" : warningInfo.Type + ": " + (warningInfo.Description ?? "<null>"));
            }
        }

        /// <summary>The warnings received so far, oldest first.</summary>
        public string[] Entries
        {
            get
            {
                lock (entries)
                {
                    return entries.ToArray();
                }
            }
        }

        public override string ToString() => "LoggingWarningCallback(" + Entries.Length + " warnings)";
    }

    /// <summary>A user provider that always answers the same user.</summary>
    public sealed class FixedUserProvider : CoWorkUserProvider
    {
        private readonly string? name;
        private readonly long id;
        private readonly CoWorkUserPermission permission;

        public FixedUserProvider(string? name, long id, CoWorkUserPermission permission)
        {
            this.name = name;
            this.id = id;
            this.permission = permission;
        }

        public override string? GetCurrentUserName() => name;

        public override long GetCurrentUserId() => id;

        public override CoWorkUserPermission GetPermission() => permission;

        public override string ToString() => "FixedUserProvider(" + (name ?? "<null>") + ", " + id + ", " + permission + ")";
    }
}
