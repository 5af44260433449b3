using System;
using System.Globalization;
using System.IO;
using System.Text;

namespace StandIn.Library
{
    /// <summary>
    /// The library's process-wide log: a level, a console switch and a file
    /// (one named file, or one per day or month in a folder), with a size limit
    /// after which the file starts over. Every member is static.
    /// </summary>
    public sealed class PlexoLogger
    {
        // Guards the settings and the file for any managed thread; only managed work runs under it, never Python.
        private static readonly object Gate = new object();
        private static PlexoLogLevel level = PlexoLogLevel.Info;
        private static long maxFileSize = 10 * 1024 * 1024;
        private static string? directory;
        private static PlexoLogRolling rolling;
        private const string DefaultPrefix = "plexo";
        private static string prefix = DefaultPrefix;

        private PlexoLogger()
        {
        }

        /// <summary>The lowest level written; None writes nothing.</summary>
        public static PlexoLogLevel Level
        {
            get { lock (Gate) { return level; } }
            set { lock (Gate) { level = Enum.IsDefined(value) ? value : throw new ArgumentOutOfRangeException(nameof(value), value, "Not a log level."); } }
        }

        /// <summary>Lines also go to standard error.</summary>
        public static bool EnableConsoleOutput { get; set; }

        /// <summary>Lines go to <see cref="LogFilePath"/> (needs a file or folder set).</summary>
        public static bool EnableFileOutput { get; set; }

        /// <summary>The file the next line goes to; null when no file or folder is set.</summary>
        public static string? LogFilePath
        {
            get
            {
                lock (Gate)
                {
                    if (directory is null)
                    {
                        return fixedPath;
                    }
                    string stamp = rolling switch
                    {
                        PlexoLogRolling.Daily => DateTime.Now.ToString("yyyyMMdd", CultureInfo.InvariantCulture),
                        PlexoLogRolling.Monthly => DateTime.Now.ToString("yyyyMM", CultureInfo.InvariantCulture),
                        _ => "",
                    };
                    return Path.Combine(directory, prefix + (stamp.Length > 0 ? "-" + stamp : "") + ".log");
                }
            }
        }

        private static string? fixedPath;

        /// <summary>A file beyond this many bytes starts over; at least 1.</summary>
        public static long MaxFileSize
        {
            get { lock (Gate) { return maxFileSize; } }
            set { lock (Gate) { maxFileSize = value > 0 ? value : throw new ArgumentOutOfRangeException(nameof(value), value, "The size must be positive."); } }
        }

        public static void SetLogFile(string? filePath) => SetLogFile(filePath, true);

        /// <summary>Writes to one file from now on (emptied first unless <paramref name="append"/>).</summary>
        public static void SetLogFile(string? filePath, bool append)
        {
            if (string.IsNullOrEmpty(filePath))
            {
                throw new ArgumentException("The log file path is empty.", nameof(filePath));
            }
            lock (Gate)
            {
                directory = null;
                fixedPath = Path.GetFullPath(filePath);
                if (!append)
                {
                    File.WriteAllText(fixedPath, "");
                }
            }
            EnableFileOutput = true;
        }

        public static void SetLogDirectory(string? directory) => SetLogDirectory(directory, PlexoLogRolling.None, "");

        public static void SetLogDirectory(string? directory, PlexoLogRolling rolling) =>
            SetLogDirectory(directory, rolling, "");

        /// <summary>
        /// Writes to a file of the folder from now on: <c>prefix.log</c>, or one
        /// file per day or month when rolling (<c>prefix-yyyyMMdd.log</c>,
        /// <c>prefix-yyyyMM.log</c>); no prefix is "plexo".
        /// </summary>
        public static void SetLogDirectory(string? directory, PlexoLogRolling rolling, string? filePrefix)
        {
            if (string.IsNullOrEmpty(directory))
            {
                throw new ArgumentException("The log directory is empty.", nameof(directory));
            }
            lock (Gate)
            {
                PlexoLogger.directory = Path.GetFullPath(directory);
                PlexoLogger.rolling = rolling;
                prefix = string.IsNullOrEmpty(filePrefix) ? DefaultPrefix : filePrefix;
                fixedPath = null;
            }
            EnableFileOutput = true;
        }

        /// <summary>Stops writing to a file; the console setting stays.</summary>
        public static void CloseLogFile()
        {
            lock (Gate)
            {
                directory = null;
                fixedPath = null;
            }
            EnableFileOutput = false;
        }

        public static void Debug(string? message) => Log(PlexoLogLevel.Debug, message);

        public static void Info(string? message) => Log(PlexoLogLevel.Info, message);

        public static void Warn(string? message) => Log(PlexoLogLevel.Warn, message);

        public static void Error(string? message) => Log(PlexoLogLevel.Error, message);

        /// <summary>One line "[LEVEL] message" (null: an empty message) when the level is at least <see cref="Level"/>.</summary>
        public static void Log(PlexoLogLevel level, string? message)
        {
            if (level == PlexoLogLevel.None || level < Level || Level == PlexoLogLevel.None)
            {
                return;
            }
            string line = "[" + level.ToString().ToUpperInvariant() + "] " + (message ?? "") + "\n";
            if (EnableConsoleOutput)
            {
                Console.Error.Write(line);
            }
            string? path = LogFilePath;
            if (!EnableFileOutput || path is null)
            {
                return;
            }
            lock (Gate)
            {
                var file = new FileInfo(path);
                if (file.Exists && file.Length + Encoding.UTF8.GetByteCount(line) > maxFileSize)
                {
                    File.WriteAllText(path, "");
                }
                File.AppendAllText(path, line, new UTF8Encoding(false));
            }
        }
    }
}
