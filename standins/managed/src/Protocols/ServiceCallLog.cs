using System;
using System.Collections.Generic;
using System.Globalization;
using System.Threading;

namespace Quorin.Shimlab.Interop
{
    /// <summary>
    /// A per-service log of the protocol entries that ran, for tests: one line
    /// per call, "&lt;Entry&gt;" followed by its integer arguments separated by
    /// blanks ("MpRemoveItems 4 3 -2"). Off until a test starts it for a
    /// service, so the everyday paths pay one flag test: no record is built,
    /// no lock taken, no argument array made while no service is logged.
    /// </summary>
    internal static class ServiceCallLog
    {
        private static readonly object Gate = new object();
        private static readonly Dictionary<string, List<string>> Logs = new Dictionary<string, List<string>>();
        private static int active;
        private static long passed;

        /// <summary>Whether any service is being logged (read before building a record).</summary>
        public static bool Active => Volatile.Read(ref active) != 0;

        /// <summary>
        /// How many calls got past the flag test since the process started, for
        /// any service: while no log is on, the count stays where it is.
        /// </summary>
        public static long Passed => Interlocked.Read(ref passed);

        /// <summary>Starts (or restarts, emptied) the log of <paramref name="service"/>.</summary>
        public static void Start(string service)
        {
            lock (Gate)
            {
                Logs[service] = new List<string>();
                Volatile.Write(ref active, 1);
            }
        }

        /// <summary>Stops and drops the log of <paramref name="service"/>.</summary>
        public static void Stop(string service)
        {
            lock (Gate)
            {
                Logs.Remove(service);
                Volatile.Write(ref active, Logs.Count > 0 ? 1 : 0);
            }
        }

        /// <summary>The lines logged for <paramref name="service"/> so far, joined with "\n".</summary>
        public static string Read(string service)
        {
            lock (Gate)
            {
                return Logs.TryGetValue(service, out List<string>? lines) ? string.Join("\n", lines) : string.Empty;
            }
        }

        // The overloads test the flag before any argument array is made.
        public static void Record(string service, string entry)
        {
            if (Active) Write(service, entry);
        }

        public static void Record(string service, string entry, long a)
        {
            if (Active) Write(service, entry, a);
        }

        public static void Record(string service, string entry, long a, long b)
        {
            if (Active) Write(service, entry, a, b);
        }

        public static void Record(string service, string entry, long a, long b, long c)
        {
            if (Active) Write(service, entry, a, b, c);
        }

        public static void Record(string service, string entry, long a, long b, long c, long d)
        {
            if (Active) Write(service, entry, a, b, c, d);
        }

        private static void Write(string service, string entry, params long[] arguments)
        {
            Interlocked.Increment(ref passed);
            lock (Gate)
            {
                if (!Logs.TryGetValue(service, out List<string>? lines))
                {
                    return;
                }
                var line = new System.Text.StringBuilder(entry);
                foreach (long argument in arguments)
                {
                    line.Append(' ').Append(argument.ToString(CultureInfo.InvariantCulture));
                }
                lines.Add(line.ToString());
            }
        }
    }
}
