using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Security.Cryptography;
using System.Text;
using System.Text.Json;
using System.Text.RegularExpressions;

namespace StandIn.Library
{
    /// <summary>
    /// A workbook loaded from the library's text format (<see cref="WorkbookText"/>),
    /// viewed as JSON, edited cell by cell and saved. Every member names the
    /// overload that ran in <see cref="LastCall"/> (shown by <see cref="ToString"/>).
    /// After <see cref="Dispose"/> every member throws ObjectDisposedException.
    /// Python may run inside a member (the warning callback, a Python file
    /// object) and call this workbook meanwhile, even dispose it or load another
    /// file into it: such a member checks the workbook again before it changes
    /// it (a load into a workbook disposed meanwhile fails), and changes only
    /// what is current then.
    /// </summary>
    public sealed class PlexoWorkbook : IDisposable
    {
        private WorkbookContent content = new WorkbookContent();
        private readonly WorkbookView view = new WorkbookView();
        private IWarningCallback? warningCallback;
        private bool disposed;
        private static string imageUrlBase = "/image/";

        // ------------------------------------------------------------ statics

        /// <summary>Where images and cached workbooks are kept (default: the in-memory cache).</summary>
        public static TesselCacheForStream? CacheImp { get; set; } = new TesselCacheForStream();

        /// <summary>The formula engine (default: SUM and MAX); null leaves every formula to the warning callback.</summary>
        public static TesselAbstractCalculationEngine? CalculateEngine { get; set; } = new TesselSumEngine();

        /// <summary>Told after every cell update (default: one that keeps its last call); null tells nobody.</summary>
        public static TesselUpdateMonitor? UpdateMonitor { get; set; } = new TesselUpdateMonitor();

        public static object pictureType => "png";

        // ------------------------------------------------------------ state

        public string? Uid => view.Uid;

        public IReadOnlyList<WorkbookSheet> Sheets => content.Sheets;

        public WorkbookContent Content => Live(content);

        public string LastCall { get; private set; } = "PlexoWorkbook()";

        [System.Diagnostics.CodeAnalysis.AllowNull]
        public TesselWorkbookSettings Settings
        {
            get => Live(view.Settings);
            set => view.Settings = Live(value) ?? throw new ArgumentNullException(nameof(value), "A workbook needs settings.");
        }

        /// <summary>
        /// Receives the warnings of loads and updates. A callback this workbook
        /// held and no longer holds (replaced, or the workbook disposed) is
        /// released (<see cref="IReleasable"/>).
        /// </summary>
        public IWarningCallback? WarningCallback
        {
            get => Live(warningCallback);
            set
            {
                Live(0);
                HeldCallback.Replace(ref warningCallback, value);
            }
        }

        public string? CacheDirectory { get; set; }

        // ------------------------------------------------------------ loading

        public void ImportExcelFile(string? uid, string? fileName, string? password) =>
            Load("ImportExcelFile(uid, fileName, password)", uid, fileName, password);

        public void ImportExcelFile(string? uid, string? fileName) => Load("ImportExcelFile(uid, fileName)", uid, fileName, null);

        public void ImportExcelFile(string? fileName) => Load("ImportExcelFile(fileName)", null, fileName, null);

        public void ImportExcelFile(string? uid, Stream? filestream, TesselLoadFormat format, string? password) =>
            Load("ImportExcelFile(uid, filestream, format, password)", uid, filestream, format, password);

        public void ImportExcelFile(string? uid, Stream? filestream, TesselLoadFormat format) =>
            Load("ImportExcelFile(uid, filestream, format)", uid, filestream, format, null);

        public void ImportExcelFile(Stream? filestream, TesselLoadFormat format, string? password) =>
            Load("ImportExcelFile(filestream, format, password)", null, filestream, format, password);

        public void ImportExcelFile(Stream? filestream, TesselLoadFormat format) =>
            Load("ImportExcelFile(filestream, format)", null, filestream, format, null);

        public void ImportExcelFileFromJson(string? json)
        {
            Enter("ImportExcelFileFromJson(json)");
            var loaded = new WorkbookContent();
            string? uid = WorkbookExport.ReadJson(json, loaded);
            content = loaded;
            view.Uid = uid;
            view.Redactions.Clear();  // they named cells of the workbook replaced
        }

        public void MergeExcelFileFromJson(string? uid, string? json)
        {
            Enter("MergeExcelFileFromJson(uid, json)");
            CheckUid(uid);
            WorkbookContent merged = content.Copy();
            WorkbookExport.ReadJson(json, merged);
            content = merged;
        }

        /// <summary>A stable uid for a file name: the first 16 hex digits of its SHA-256.</summary>
        public static string GetUidForFile(string? fileName)
        {
            if (fileName is null)
            {
                throw new ArgumentNullException(nameof(fileName), "There is no file name.");
            }
            return Convert.ToHexString(SHA256.HashData(Encoding.UTF8.GetBytes(fileName))).Substring(0, 16).ToLowerInvariant();
        }

        /// <summary>.csv CSV, .tsv TSV, .xlsx XLSX, .json JSON, anything else UNKNOWN (with or without the dot, any case).</summary>
        public static TesselLoadFormat GetTesselLoadFormat(string? extension)
        {
            string e = (extension ?? "").Trim().TrimStart('.').ToLowerInvariant();
            return e switch
            {
                "csv" => TesselLoadFormat.Csv,
                "tsv" => TesselLoadFormat.Tsv,
                "xlsx" => TesselLoadFormat.Xlsx,
                "json" => TesselLoadFormat.Json,
                _ => TesselLoadFormat.Unknown,
            };
        }

        // ------------------------------------------------------------ JSON

        public string ExportToJson(string? filename)
        {
            Enter("ExportToJson(filename)");
            string json = WorkbookExport.Json(view, content);
            File.WriteAllText(filename ?? throw new ArgumentNullException(nameof(filename), "There is no file name."), json,
                new UTF8Encoding(false));
            return json;
        }

        public string ExportToJson()
        {
            Enter("ExportToJson()");
            return WorkbookExport.Json(view, content);
        }

        /// <summary>Writes the JSON when <paramref name="uid"/> names this workbook (loading
        /// <paramref name="filename"/> first when given): true; another uid writes nothing: false.</summary>
        public bool JsonToStreamByUid(Stream? stream, string? uid, string? filename)
        {
            Enter("JsonToStreamByUid(stream, uid, filename)");
            Stream target = Required(stream);
            if (filename is not null)
            {
                Read(uid, filename, null);
            }
            if (!string.Equals(uid, view.Uid, StringComparison.Ordinal))
            {
                return false;
            }
            WorkbookExport.WriteJson(view, content, target);
            return true;
        }

        public void JsonToStream(Stream? stream, string? filename)
        {
            Enter("JsonToStream(stream, filename)");
            Stream target = Required(stream);
            if (filename is not null)
            {
                Read(null, filename, null);
            }
            WorkbookExport.WriteJson(view, content, target);
        }

        public void LazyLoadingStream(Stream? stream, string? uid, string? sheetName)
        {
            Enter("LazyLoadingStream(stream, uid, sheetName)");
            Stream target = Required(stream);
            CheckUid(uid);
            WorkbookExport.WriteJson(view, content, target, sheetName ?? throw new ArgumentNullException(nameof(sheetName)));
        }

        /// <summary>The JSON of the workbook the uid names: this one, or one kept in the cache
        /// (then loaded), or <paramref name="filename"/> loaded under that uid; else the error JSON.</summary>
        public string GetJsonStrByUid(string? uid, string? filename)
        {
            Enter("GetJsonStrByUid(uid, filename)");
            if (uid is null || !string.Equals(uid, view.Uid, StringComparison.Ordinal))
            {
                if (uid is not null && CacheImp?.LoadStream(uid) is Stream cached)
                {
                    using (cached)
                    {
                        Commit(uid, view.FileName, WorkbookText.Read(cached, ',', null, Warn));
                    }
                }
                else if (filename is not null)
                {
                    Read(uid, filename, null);
                }
                else
                {
                    return WorkbookExport.ErrorJson("No workbook is known by the uid " + (uid ?? "<null>") + ".");
                }
            }
            return WorkbookExport.Json(view, content);
        }

        public string LazyLoadingJsonStr(string? uid, string? sheetName)
        {
            Enter("LazyLoadingJsonStr(uid, sheetName)");
            CheckUid(uid);
            return WorkbookExport.Json(view, content, sheetName ?? throw new ArgumentNullException(nameof(sheetName)));
        }

        public string ErrorJson(string? msg)
        {
            Enter("ErrorJson(msg)");
            return WorkbookExport.ErrorJson(msg);
        }

        // ------------------------------------------------------------ saving

        public void SaveToExcelFile(Stream? stream) => Save("SaveToExcelFile(stream)", stream, s => WorkbookText.Write(content, s));

        public void SaveToExcelFile(string? path) => Save("SaveToExcelFile(path)", path, s => WorkbookText.Write(content, s));

        public void SaveToXlsx(string? path) => Save("SaveToXlsx(path)", path, s => WorkbookText.Write(content, s));

        public void SaveToXlsx(Stream? stream) => Save("SaveToXlsx(stream)", stream, s => WorkbookText.Write(content, s));

        /// <summary>The PDF text with the process-wide PDF options (<see cref="PdfExport.Choose"/>).</summary>
        public void SaveToPdf(string? path) => Save("SaveToPdf(path)", path, s => WritePdf(s, null));

        public void SaveToPdf(Stream? stream) => Save("SaveToPdf(stream)", stream, s => WritePdf(s, null));

        /// <summary>A service's PDF download: its own options come first (<see cref="PdfExport.Choose"/>).</summary>
        internal void SaveToPdf(string? path, PlexoOptions? serviceOptions) =>
            Save("SaveToPdf(path, serviceOptions)", path, s => WritePdf(s, serviceOptions));

        public void SaveToHtml(string? path) => Save("SaveToHtml(path)", path, s => WorkbookExport.WriteHtml(content, s));

        public void SaveToHtml(Stream? stream) => Save("SaveToHtml(stream)", stream, s => WorkbookExport.WriteHtml(content, s));

        /// <summary>Keeps the workbook in the cache under the uid, protected by the password when one is given.</summary>
        public void SaveToCacheWithFileName(string? uid, string? filename, string? password)
        {
            Enter("SaveToCacheWithFileName(uid, filename, password)");
            TesselCacheForStream cache = Cache();
            WorkbookContent saved = content.Copy();
            if (password is not null)
            {
                saved.PasswordHash = WorkbookCells.HashPassword(password);
            }
            using var buffer = new MemoryStream();
            WorkbookText.Write(saved, buffer);
            buffer.Position = 0;
            cache.SaveStream(buffer, uid);
            view.FileName = filename;
        }

        public bool CheckInCacheForCollaborative(string? uid)
        {
            Enter("CheckInCacheForCollaborative(uid)");
            return CacheImp?.IsExisted(uid) ?? false;
        }

        // ------------------------------------------------------------ cells

        /// <summary>
        /// Applies <paramref name="p"/>, JSON {"sheet", "cell", "value"}. A value
        /// "=FUNC(A1:B2, ...)" is calculated by the engine; when there is none, or
        /// it leaves the function uncalculated, a FORMULA warning whose ErrorObject
        /// is the calculation data goes to the warning callback, which may set the
        /// value itself ("#NAME?" otherwise). Then the update monitor is told.
        /// Answers JSON {"sheet", "cell", "value"} of the cell as stored.
        /// </summary>
        public string UpdateCell(string? p, string? uid)
        {
            Enter("UpdateCell(p, uid)");
            CheckUid(uid);
            using JsonDocument request = JsonDocument.Parse(p ?? throw new ArgumentNullException(nameof(p), "There is no update."));
            JsonElement root = request.RootElement;
            string sheetName = Text(root, "sheet") ?? (content.Sheets.Count > 0 ? content.Sheets[0].Name : WorkbookText.DefaultSheet);
            CellAddress address = CellAddress.Parse(Text(root, "cell"));
            string value = WorkbookCell.Checked(Text(root, "value") ?? "");
            // Nothing changes until the cell is made: a refused name, value or formula leaves the workbook as it was.
            WorkbookSheet sheet = content.Sheet(sheetName) ?? new WorkbookSheet(sheetName);
            WorkbookCell stored = value.StartsWith('=') && value.Length > 1
                ? new WorkbookCell(Calculate(content, sheet, address, value), value)
                : new WorkbookCell(value);
            // The warning callback of the calculation may have disposed the workbook or replaced its content.
            Live(0);
            sheet = content.SheetOrNew(sheetName);
            sheet[address] = stored;
            UpdateMonitor?.AfterUpdate("UpdateCell", view.Uid, new ArrayList { sheet.Name + "!" + address });
            return CellJson(sheet.Name, address, stored.Value);
        }

        // ------------------------------------------------------------ images and objects

        /// <summary>Reads <paramref name="s"/> to its end into the cache as a new image; p is JSON {"sheet", "cell"} (either may be missing).</summary>
        public string InsertImage(string? uid, string? p, Stream? s, string? imageUrl)
        {
            Enter("InsertImage(uid, p, s, image_url)");
            CheckUid(uid);
            var bytes = new MemoryStream();
            Required(s).CopyTo(bytes);
            Live(0);  // a Python file object may have disposed the workbook while it was read
            (string? sheet, string? cell) = Place(p);
            return AddImage(new WorkbookImage(NextPicId(), sheet, cell, bytes.Length, imageUrl), bytes);
        }

        /// <summary>Copies the image p names (JSON {"picid", "sheet", "cell"}) to a new one.</summary>
        public string CopyImageOrShape(string? uid, string? p)
        {
            Enter("CopyImageOrShape(uid, p)");
            CheckUid(uid);
            using JsonDocument request = JsonDocument.Parse(p ?? throw new ArgumentNullException(nameof(p)));
            string? picid = Text(request.RootElement, "picid");
            WorkbookImage source = view.Images.FirstOrDefault(i => i.PicId == picid)
                                   ?? throw new KeyNotFoundException("The workbook has no image '" + picid + "'.");
            using Stream bytes = GetImageStream(view.Uid, source.PicId, CacheDirectory)
                                 ?? throw new FileNotFoundException("The bytes of the image '" + picid + "' are not in the cache.");
            var copy = new MemoryStream();
            bytes.CopyTo(copy);
            (string? sheet, string? cell) = Place(p);
            return AddImage(source with { PicId = NextPicId(), Sheet = sheet ?? source.Sheet, Cell = cell ?? source.Cell }, copy);
        }

        /// <summary>
        /// A new writable stream with a copy of the image's bytes from the cache (or
        /// from &lt;cachedir&gt;/&lt;uid&gt;/&lt;picid&gt;), at position 0; null when there is none.
        /// </summary>
        public static Stream? GetImageStream(string? uid, string? picid, string? cachedir)
        {
            string key = ImageKey(uid, picid);
            using Stream? cached = CacheImp?.LoadStream(key);
            var copy = new MemoryStream();
            if (cached is not null)
            {
                cached.CopyTo(copy);
            }
            else if (cachedir is not null && File.Exists(Path.Combine(cachedir, PathPart(uid!), PathPart(picid!))))
            {
                copy.Write(File.ReadAllBytes(Path.Combine(cachedir, uid!, picid!)));
            }
            else
            {
                return null;
            }
            copy.Position = 0;
            return copy;
        }

        public static string GetImageUrl(string? uid, string? picid, string? delimiter) =>
            imageUrlBase + (uid ?? "") + (delimiter ?? "/") + (picid ?? "");

        public static void SetImageUrlBase(string? baseImageUrl) => imageUrlBase = baseImageUrl ?? "";

        /// <summary>The bytes of embedded object <paramref name="oleid"/> and its label; null and null when there is none.</summary>
        public byte[]? GetOle(string? uid, string? sheetname, int oleid, out string? label)
        {
            Enter("GetOle(uid, sheetname, oleid, label)");
            CheckUid(uid);
            if (content.Oles.TryGetValue(oleid, out WorkbookOle? ole))
            {
                label = ole.Label;
                return (byte[])ole.Data.Clone();
            }
            label = null;
            return null;
        }

        // ------------------------------------------------------------ redaction

        /// <summary>
        /// Keeps the redactions, each "Sheet!A1" (the sheet name is all before the
        /// last '!') or "A1" (the first sheet); they show in the JSON until burnt.
        /// An entry that names no cell of a sheet the workbook has is an
        /// ArgumentException, and then none of them is kept.
        /// </summary>
        public void RedactFile(string? excelFilePath, string? uid, string?[]? arrayOfRedactionOpr)
        {
            Enter("RedactFile(excelFilePath, uid, arrayOfRedactionOpr)");
            CheckUid(uid);
            string[] redactions = (arrayOfRedactionOpr ?? throw new ArgumentNullException(nameof(arrayOfRedactionOpr)))
                .Select(r => r ?? throw new ArgumentException("A redaction is null.", nameof(arrayOfRedactionOpr))).ToArray();
            foreach (string redaction in redactions)
            {
                Redacted(content, redaction);
            }
            view.Redactions.AddRange(redactions);
        }

        public void SetTransParentView(string? excelFilePath, string? uid, bool isTransparent)
        {
            Enter("SetTransParentView(excelFilePath, uid, isTransparent)");
            CheckUid(uid);
            view.TransparentView = isTransparent;
        }

        /// <summary>Replaces each redacted cell by "REDACTED", forgets the redactions and,
        /// with a path, saves the workbook there.</summary>
        public void BurnRedactionFile(string? excelFilePath, string? uid)
        {
            Enter("BurnRedactionFile(excelFilePath, uid)");
            CheckUid(uid);
            WorkbookContent burnt = content.Copy();
            foreach (string redaction in view.Redactions)
            {
                (WorkbookSheet sheet, CellAddress cell) = Redacted(burnt, redaction);
                sheet[cell] = new WorkbookCell("REDACTED");
            }
            content = burnt;
            view.Redactions.Clear();
            if (excelFilePath is not null)
            {
                using var file = File.Create(excelFilePath);
                WorkbookText.Write(content, file);
            }
        }

        // ------------------------------------------------------------ life

        /// <summary>Releases the warning callback it holds; every later call throws ObjectDisposedException.</summary>
        public void Dispose()
        {
            if (disposed)
            {
                return;
            }
            HeldCallback.Replace(ref warningCallback, null);
            disposed = true;
        }

        public override string ToString() =>
            "PlexoWorkbook(" + (view.Uid ?? "<no uid>") + ", " + content.Sheets.Count + " sheets" + (disposed ? ", disposed" : "")
            + "; last: " + LastCall + ")";

        // ------------------------------------------------------------ helpers

        private void Enter(string call)
        {
            LastCall = call;
            Live(0);
        }

        private T Live<T>(T value) =>
            disposed ? throw new ObjectDisposedException(nameof(PlexoWorkbook), "The workbook was disposed.") : value;

        private void Load(string call, string? uid, string? fileName, string? password)
        {
            Enter(call);
            Read(uid, fileName, password);
        }

        private void Load(string call, string? uid, Stream? stream, TesselLoadFormat format, string? password)
        {
            Enter(call);
            Stream source = Required(stream, nameof(stream));
            char? separator = WorkbookText.Separator(format, null);
            var bytes = new MemoryStream();
            source.CopyTo(bytes);
            bytes.Position = 0;
            WorkbookContent loaded = WorkbookText.Read(bytes, separator, password, Warn);
            Commit(uid ?? Convert.ToHexString(SHA256.HashData(bytes.ToArray())).Substring(0, 16).ToLowerInvariant(), null, loaded);
        }

        private void Read(string? uid, string? fileName, string? password)
        {
            if (fileName is null)
            {
                throw new ArgumentNullException(nameof(fileName), "There is no file name.");
            }
            char? separator = WorkbookText.Separator(TesselLoadFormat.Auto, fileName);
            using var file = File.OpenRead(fileName);
            Commit(uid ?? GetUidForFile(fileName), fileName, WorkbookText.Read(file, separator, password, Warn));
        }

        /// <summary>Makes a loaded file the workbook's content, unless the workbook was disposed while it was read.</summary>
        private void Commit(string? uid, string? fileName, WorkbookContent loaded)
        {
            Live(0);
            content = loaded;
            view.Uid = uid;
            view.FileName = fileName is null ? null : Path.GetFileName(fileName);
            view.Images.Clear();
            view.Redactions.Clear();
        }

        private void Warn(TesselWarningInfo info) => warningCallback?.Warning(info);

        // A save makes the whole output first: an export that fails writes nothing.
        private void Save(string call, string? path, Action<Stream> write)
        {
            Enter(call);
            string target = path ?? throw new ArgumentNullException(nameof(path), "There is no path to save to.");
            File.WriteAllBytes(target, Made(write));
        }

        private void Save(string call, Stream? stream, Action<Stream> write)
        {
            Enter(call);
            Stream target = Required(stream);
            byte[] bytes = Made(write);
            target.Write(bytes, 0, bytes.Length);
            target.Flush();
        }

        private static byte[] Made(Action<Stream> write)
        {
            using var buffer = new MemoryStream();
            write(buffer);
            return buffer.ToArray();
        }

        private void WritePdf(Stream stream, PlexoOptions? serviceOptions)
        {
            PdfExportSettings settings = PdfExport.Choose(serviceOptions);
            byte[] pdf = PdfExport.Render(settings.Options.CalculateFormula ? Recalculated() : content, settings);
            stream.Write(pdf, 0, pdf.Length);
        }

        /// <summary>A copy of the workbook whose formula cells are calculated again, sheet by sheet and row by row.</summary>
        private WorkbookContent Recalculated()
        {
            WorkbookContent copy = content.Copy();
            foreach (WorkbookSheet sheet in copy.Sheets)
            {
                foreach (var pair in sheet.Cells.Where(c => c.Value.Formula is not null).ToList())
                {
                    sheet[pair.Key] = new WorkbookCell(Calculate(copy, sheet, pair.Key, pair.Value.Formula!), pair.Value.Formula);
                }
            }
            return copy;
        }

        private static Stream Required(Stream? stream, string name = "stream") =>
            stream ?? throw new ArgumentNullException(name, "There is no stream.");

        private void CheckUid(string? uid)
        {
            if (uid is not null && !string.Equals(uid, view.Uid, StringComparison.Ordinal))
            {
                throw new ArgumentException("The uid " + uid + " does not name this workbook (" + (view.Uid ?? "<no uid>") + ").", nameof(uid));
            }
        }

        /// <summary>The sheet and cell of <paramref name="book"/> a redaction names; an ArgumentException naming the entry when there is none.</summary>
        private static (WorkbookSheet Sheet, CellAddress Cell) Redacted(WorkbookContent book, string redaction)
        {
            int mark = redaction.LastIndexOf('!');
            string? sheetName = mark >= 0 ? redaction.Substring(0, mark) : book.Sheets.FirstOrDefault()?.Name;
            WorkbookSheet sheet = book.Sheet(sheetName)
                                  ?? throw new ArgumentException("The redaction '" + redaction + "' names no sheet of the workbook.");
            return CellAddress.TryParse(redaction.Substring(mark + 1), out CellAddress cell)
                ? (sheet, cell)
                : throw new ArgumentException("The redaction '" + redaction + "' names no cell (Sheet!A1 or A1).");
        }

        private TesselCacheForStream Cache() => CacheImp ?? throw new InvalidOperationException("There is no cache (PlexoWorkbook.CacheImp is null).");

        private string NextPicId()
        {
            int n = view.Images.Count + 1;
            while (view.Images.Any(i => i.PicId == "image" + n))
            {
                n++;
            }
            return "image" + n;
        }

        private string AddImage(WorkbookImage image, MemoryStream bytes)
        {
            bytes.Position = 0;
            Cache().SaveStream(bytes, ImageKey(view.Uid, image.PicId));
            view.Images.Add(image);
            return WorkbookExport.ImageJson(image);
        }

        /// <summary>A uid or picture id used as one part of a path: no folder separators, not "." or "..".</summary>
        private static string PathPart(string part) =>
            part.Length == 0 || part is "." or ".." || part.IndexOfAny(new[] { '/', '\\', '\0' }) >= 0
                ? throw new ArgumentException("'" + part + "' cannot name a cached file.")
                : part;

        private static string ImageKey(string? uid, string? picid) =>
            (uid ?? throw new ArgumentNullException(nameof(uid))) + "/" + (picid ?? throw new ArgumentNullException(nameof(picid)));

        private static (string? Sheet, string? Cell) Place(string? p)
        {
            if (string.IsNullOrEmpty(p))
            {
                return (null, null);
            }
            using JsonDocument place = JsonDocument.Parse(p);
            return (Text(place.RootElement, "sheet"), Text(place.RootElement, "cell"));
        }

        private static string? Text(JsonElement root, string name) =>
            root.ValueKind == JsonValueKind.Object && root.TryGetProperty(name, out JsonElement e)
                ? e.ValueKind switch
                {
                    JsonValueKind.String => e.GetString(),
                    JsonValueKind.Null => null,
                    _ => e.GetRawText(),
                }
                : null;

        private static string CellJson(string sheet, CellAddress address, string value)
        {
            using var buffer = new MemoryStream();
            using (var json = new Utf8JsonWriter(buffer))
            {
                json.WriteStartObject();
                json.WriteString("sheet", sheet);
                json.WriteString("cell", address.ToString());
                json.WriteString("value", value);
                json.WriteEndObject();
            }
            return Encoding.UTF8.GetString(buffer.ToArray());
        }

        private static readonly Regex FormulaShape = new Regex(@"^=\s*([A-Za-z][A-Za-z0-9.]*)\s*\((.*)\)\s*$", RegexOptions.CultureInvariant);

        /// <summary>The cell text a formula gives (see <see cref="UpdateCell"/>).</summary>
        private string Calculate(WorkbookContent book, WorkbookSheet sheet, CellAddress address, string formula)
        {
            Match match = FormulaShape.Match(formula);
            if (!match.Success)
            {
                throw new FormatException("The formula " + formula + " is not of the form =FUNCTION(arguments).");
            }
            string[] texts = match.Groups[2].Value.Trim().Length == 0
                ? Array.Empty<string>()
                : match.Groups[2].Value.Split(',').Select(t => t.Trim()).ToArray();
            object?[] parameters = texts.Select(t => Parameter(book, sheet, t, formula)).ToArray();
            var data = new TesselCalculationData(sheet.Name, address, sheet[address]?.Value, formula,
                match.Groups[1].Value.ToUpperInvariant(), parameters, texts);
            CalculateEngine?.Calculate(data);
            if (!data.IsCalculated)
            {
                Warn(new TesselWarningInfo
                {
                    Type = TesselWarningType.Formula,
                    Description = "The function " + data.FunctionName + " of " + sheet.Name + "!" + address + " is not known to the calculation engine.",
                    ErrorObject = data,
                });
            }
            return data.IsCalculated ? WorkbookCells.Text(data.CalculatedValue) : "#NAME?";
        }

        private static object? Parameter(WorkbookContent book, WorkbookSheet sheet, string text, string formula)
        {
            if (double.TryParse(text, NumberStyles.Float, CultureInfo.InvariantCulture, out double number))
            {
                return number;
            }
            string[] sheetAndArea = text.Split('!', 2);
            WorkbookSheet source = sheetAndArea.Length == 2
                ? book.Sheet(sheetAndArea[0].Trim('\''))
                  ?? throw new KeyNotFoundException("The formula " + formula + " names the missing sheet " + sheetAndArea[0] + ".")
                : sheet;
            string[] corners = sheetAndArea[^1].Split(':');
            if (corners.Length > 2 || !CellAddress.TryParse(corners[0], out CellAddress start)
                || !CellAddress.TryParse(corners[^1], out CellAddress end))
            {
                throw new FormatException("The argument " + text + " of the formula " + formula + " is neither a number nor a cell area.");
            }
            return new TesselReferredArea(source, start, end);
        }
    }
}
