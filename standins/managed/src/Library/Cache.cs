using System;
using System.Collections.Generic;
using System.IO;

namespace StandIn.Library
{
    /// <summary>
    /// The stream cache of the workbooks: bytes by uid, held in memory. The
    /// library makes it; there is no public constructor.
    /// </summary>
    public sealed class TesselCacheForStream
    {
        private readonly Dictionary<string, byte[]> entries = new Dictionary<string, byte[]>(StringComparer.Ordinal);

        internal TesselCacheForStream()
        {
        }

        /// <summary>Keeps a copy of the rest of the stream under the uid (replacing an earlier one).</summary>
        public void SaveStream(Stream? s, string? uid)
        {
            if (s is null)
            {
                throw new ArgumentNullException(nameof(s), "There is no stream to save.");
            }
            string key = Key(uid);
            var copy = new MemoryStream();
            s.CopyTo(copy);
            entries[key] = copy.ToArray();
        }

        /// <summary>A new read-only stream over the bytes kept for the uid; null when there are none.</summary>
        public Stream? LoadStream(string? uid)
        {
            return entries.TryGetValue(Key(uid), out byte[]? data) ? new MemoryStream(data, writable: false) : null;
        }

        public bool IsExisted(string? uid) => entries.ContainsKey(Key(uid));

        public string GetFileUrl(string? uid) => "cache://" + Key(uid);

        public override string ToString() => "TesselCacheForStream(" + entries.Count + " entries)";

        private static string Key(string? uid) => uid ?? throw new ArgumentNullException(nameof(uid), "The uid is null.");
    }
}
