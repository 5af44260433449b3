using System;
using System.Collections.Generic;
using System.IO;

namespace StandIn.Library
{
    /// <summary>
    /// The service a browser view talks to: workbooks loaded by uid, their JSON
    /// (whole, by uid, one sheet), cell updates, images, embedded objects,
    /// downloads and the collaborative cache, and the warning callback loads
    /// report to.
    /// </summary>
    public interface IPlexoService : IDisposable
    {
        object? UpdateCell(string? p, string? uid);

        bool CheckInCacheForCollaborative(string? uid);

        void DetailStreamJsonWithUid(Stream? stream, string? filePath, string? uid);

        void DetailStreamJson(Stream? stream, string? filePath);

        void LazyLoadingStreamJson(Stream? stream, string? sheetName, string? uid);

        object? AddImage(string? p, string? uid, string? iscontrol, Stream? fileInputStream);

        object? AddImageByURL(string? p, string? uid, string? imageurl);

        object? CopyImage(string? p, string? uid);

        object? Load(string? uid, string? filename);

        Stream? Image(string? uid, string? picid);

        object? Ole(string? uid, string? sheetname, int oleid, out string? label);

        object? ImageUrl(string? baseUrl, string? picid, string? uid);

        Stream? GetFile(string? fileid);

        object? Download(string? p, string? uid, string? filename);

        IWarningCallback? GetWarningCallback();

        void SetWarningCallback(IWarningCallback? callback);
    }

    /// <summary>
    /// The library's service over <see cref="PlexoWorkbook"/>, built from options
    /// (null: the defaults). Each uid loaded names one workbook the service keeps
    /// until it is destroyed; images go through the workbooks (into
    /// <see cref="PlexoWorkbook.CacheImp"/>); downloads go into the options' file
    /// cache folder, where <see cref="GetFile"/> finds them again. The warnings
    /// of loads and updates go to the service's warning callback (at first one
    /// that logs them). <see cref="Destroy"/> and <see cref="Dispose"/> let
    /// everything go, the callback too; any later call but those two is an
    /// ObjectDisposedException.
    /// <para>
    /// There is no lock. Every call reaches the service under the interpreter
    /// lock, which serialises them, but Python runs inside some calls (the
    /// warning callback, a Python file object, giving back a Python reference),
    /// and meanwhile other calls on this service, from that callback or from
    /// another thread, may run to their end: a lock held there would deadlock
    /// against the interpreter lock. So the state is whole whenever Python may
    /// run, and a call checks again what it depends on once Python has run: a
    /// load finishes only on a service that is still open (else it fails with
    /// ObjectDisposedException and its workbook is let go); of two loads of one
    /// uid the one that ends last stays.
    /// </para>
    /// </summary>
    public sealed class PlexoService : IPlexoService
    {
        /// <summary>What the service's workbooks report to: always the service's current callback.</summary>
        private sealed class Warnings : IWarningCallback
        {
            private readonly PlexoService service;

            public Warnings(PlexoService service)
            {
                this.service = service;
            }

            public void Warning(TesselWarningInfo? warningInfo) => service.warningCallback?.Warning(warningInfo);
        }

        private readonly PlexoOptions options;
        private readonly Dictionary<string, PlexoWorkbook> books = new Dictionary<string, PlexoWorkbook>(StringComparer.Ordinal);
        private TesselWorkbookSettings settings = new TesselWorkbookSettings();
        private IWarningCallback? warningCallback = new LoggingWarningCallback();
        private bool disposed;

        public PlexoService(PlexoOptions? options)
        {
            this.options = options ?? new PlexoOptions();
        }

        /// <summary>The settings every workbook this service loads from now on gets (null refused).</summary>
        public TesselWorkbookSettings? Settings
        {
            get => Open(() => settings);
            set => Open(() => settings = value ?? throw new ArgumentNullException(nameof(value), "The settings are null."));
        }

        public IWarningCallback? GetWarningCallback() => Open(() => warningCallback);

        /// <summary>Replaces the callback; the one replaced is released.</summary>
        public void SetWarningCallback(IWarningCallback? callback)
        {
            if (disposed)
            {
                (callback as IReleasable)?.Release();
                throw Disposed();
            }
            HeldCallback.Replace(ref warningCallback, callback);
        }

        /// <summary>True only when the options ask for the collaborative mode and the uid is loaded.</summary>
        public bool CheckInCacheForCollaborative(string? uid) =>
            Open(() => options.IsCollaborative && uid is not null && books.ContainsKey(uid));

        /// <summary>The workbook's cell update (formulas calculated, warnings to the callback).</summary>
        public object? UpdateCell(string? p, string? uid) => Open(() => Loaded(uid).UpdateCell(p, uid));

        /// <summary>Loads the file under the uid when it is not loaded, then writes its JSON to the stream.</summary>
        public void DetailStreamJsonWithUid(Stream? stream, string? filePath, string? uid) => Open(() =>
        {
            Stream target = stream ?? throw new ArgumentNullException(nameof(stream), "The stream is null.");
            PlexoWorkbook book = uid is not null && books.TryGetValue(uid, out PlexoWorkbook? loaded) ? loaded : LoadBook(uid, filePath);
            return book.JsonToStreamByUid(target, uid, null);
        });

        /// <summary>As <see cref="DetailStreamJsonWithUid"/> under the file's own uid (<see cref="PlexoWorkbook.GetUidForFile"/>).</summary>
        public void DetailStreamJson(Stream? stream, string? filePath) =>
            DetailStreamJsonWithUid(stream, filePath, PlexoWorkbook.GetUidForFile(filePath));

        /// <summary>The JSON of one sheet of a loaded workbook.</summary>
        public void LazyLoadingStreamJson(Stream? stream, string? sheetName, string? uid) => Open(() =>
        {
            Loaded(uid).LazyLoadingStream(stream, uid, sheetName);
            return 0;
        });

        /// <summary>
        /// Reads the stream to its end into a new image of the workbook (p:
        /// {"sheet", "cell"}, both optional); answers the image's JSON, its length
        /// the byte count.
        /// </summary>
        public object? AddImage(string? p, string? uid, string? iscontrol, Stream? fileInputStream) =>
            Open(() => Loaded(uid).InsertImage(uid, p, fileInputStream ?? throw new ArgumentNullException(nameof(fileInputStream), "The image stream is null."), null));

        /// <summary>An image that lives at a URL: recorded with the URL and no bytes.</summary>
        public object? AddImageByURL(string? p, string? uid, string? imageurl) => Open(() =>
            Loaded(uid).InsertImage(uid, p, new MemoryStream(), imageurl ?? throw new ArgumentNullException(nameof(imageurl), "The image URL is null.")));

        /// <summary>p is {"picid", "sheet"?, "cell"?}: a new image with the bytes of that one.</summary>
        public object? CopyImage(string? p, string? uid) => Open(() => Loaded(uid).CopyImageOrShape(uid, p));

        /// <summary>Loads the workbook file under the uid (a loaded one is replaced); answers its JSON.</summary>
        public object? Load(string? uid, string? filename) => Open(() => LoadBook(uid, filename).ExportToJson());

        /// <summary>A new stream of an image's bytes; null when there is none.</summary>
        public Stream? Image(string? uid, string? picid) => Open(() =>
            uid is not null && picid is not null ? PlexoWorkbook.GetImageStream(uid, picid, options.PictureCacheDirectory) : null);

        /// <summary>The bytes of an embedded object and its label; null (and a null label) when there is none.</summary>
        public object? Ole(string? uid, string? sheetname, int oleid, out string? label)
        {
            PlexoWorkbook book = Open(() => Loaded(uid));
            return book.GetOle(uid, sheetname, oleid, out label);
        }

        /// <summary>"&lt;base&gt;?uid=&lt;uid&gt;&amp;picid=&lt;picid&gt;", both escaped.</summary>
        public object? ImageUrl(string? baseUrl, string? picid, string? uid) => Open(() =>
            (baseUrl ?? throw new ArgumentNullException(nameof(baseUrl), "The base URL is null."))
            + "?uid=" + Uri.EscapeDataString(uid ?? "") + "&picid=" + Uri.EscapeDataString(picid ?? ""));

        /// <summary>A file of the file cache folder (a download), open for reading.</summary>
        public Stream? GetFile(string? fileid) => Open<Stream?>(() =>
            new FileStream(Path.Combine(CacheFolder(), PlainName(fileid, nameof(fileid))), FileMode.Open, FileAccess.Read, FileShare.Read));

        /// <summary>
        /// Saves a loaded workbook into the file cache folder under the file name
        /// (a plain name, no folder) in the format p names: "csv" or null the
        /// workbook text, "html", "pdf"; answers the file's full path.
        /// </summary>
        public object? Download(string? p, string? uid, string? filename) => Open(() =>
        {
            PlexoWorkbook book = Loaded(uid);
            string name = PlainName(filename, nameof(filename));
            Action<string> save = (p ?? "csv").ToLowerInvariant() switch
            {
                "csv" => book.SaveToExcelFile,
                "html" => book.SaveToHtml,
                "pdf" => target => book.SaveToPdf(target, options),
                _ => throw new NotSupportedException("The download format '" + p + "' is not supported; csv, html and pdf are."),
            };
            string folder = CacheFolder();
            Directory.CreateDirectory(folder);
            string path = Path.GetFullPath(Path.Combine(folder, name));
            save(path);
            return path;
        });

        /// <summary>Lets the workbooks and the warning callback go (the callback is released).</summary>
        public void Destroy() => Dispose();

        /// <summary>
        /// As <see cref="Destroy"/>; a second call does nothing. The service is
        /// closed before anything is let go: releasing the callback may run
        /// Python, which then finds it disposed.
        /// </summary>
        public void Dispose()
        {
            if (disposed)
            {
                return;
            }
            disposed = true;
            var loaded = new List<PlexoWorkbook>(books.Values);
            books.Clear();
            foreach (PlexoWorkbook book in loaded)
            {
                book.Dispose();
            }
            HeldCallback.Replace(ref warningCallback, null);
        }

        public override string ToString() => disposed ? "PlexoService(disposed)" : "PlexoService(" + books.Count + " workbooks)";

        private ObjectDisposedException Disposed() => new ObjectDisposedException(nameof(PlexoService), "The service was destroyed.");

        private T Open<T>(Func<T> call) => disposed ? throw Disposed() : call();

        /// <summary>
        /// A new workbook of the file under the uid, replacing a loaded one. The
        /// warning callback runs during the import, so the service is checked
        /// again before the workbook joins it.
        /// </summary>
        private PlexoWorkbook LoadBook(string? uid, string? filename)
        {
            string key = uid ?? throw new ArgumentNullException(nameof(uid), "The uid is null.");
            var book = new PlexoWorkbook { Settings = settings, WarningCallback = new Warnings(this) };
            try
            {
                book.ImportExcelFile(key, filename);
                if (disposed)
                {
                    throw Disposed();
                }
            }
            catch
            {
                book.Dispose();
                throw;
            }
            if (books.TryGetValue(key, out PlexoWorkbook? previous))
            {
                previous.Dispose();
            }
            books[key] = book;
            return book;
        }

        private PlexoWorkbook Loaded(string? uid) =>
            uid is not null && books.TryGetValue(uid, out PlexoWorkbook? book)
                ? book
                : throw new KeyNotFoundException("No workbook is loaded under the uid '" + uid + "'.");

        private string CacheFolder() =>
            options.FileCacheDirectory ?? throw new InvalidOperationException("The options name no file cache folder.");

        /// <summary>A file name without any folder part; anything else is an ArgumentException.</summary>
        private static string PlainName(string? name, string parameter)
        {
            if (string.IsNullOrEmpty(name) || name != Path.GetFileName(name) || name == "." || name == ".."
                || name.IndexOfAny(new[] { '/', '\\' }) >= 0)
            {
                throw new ArgumentException("A plain file name is needed, without any folder.", parameter);
            }
            return name;
        }
    }

    /// <summary>The base of the controllers a web front end builds over a service.</summary>
    public sealed class PlexoControllerBase
    {
        public PlexoControllerBase(IPlexoService? plexoService)
        {
            Service = plexoService ?? throw new ArgumentNullException(nameof(plexoService), "A controller needs a service.");
        }

        public IPlexoService Service { get; }

        public override string ToString() => "PlexoControllerBase(" + Service + ")";
    }
}
