using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.Linq;
using System.Text;

namespace StandIn.Library
{
    /// <summary>What one PDF export applies: the options, where they came from, and its time limit in seconds.</summary>
    public sealed record PdfExportSettings(PdfSaveOptions Options, string Source, int MaxSeconds);

    /// <summary>
    /// The one road of every PDF export: the workbook's SaveToPdf (by path and by
    /// stream) and the service's "pdf" download. <see cref="Choose"/> decides
    /// which options apply; <see cref="Render"/> applies every one of them to a
    /// text that stands for the PDF, or refuses the export naming the option it
    /// cannot apply. Nothing is written before the whole text is made, and no
    /// password ever shows in it (only whether one is set).
    ///
    /// Pages: a sheet prints from A1 to its last row and column in pages of
    /// <see cref="RowsPerPage"/> rows and <see cref="ColumnsPerPage"/> columns,
    /// down then over. OnePagePerSheet prints each sheet on one page,
    /// AllColumnsInOnePagePerSheet keeps all columns on one page (rows still
    /// split). PrintingPageType Default prints the pages that hold no cell too;
    /// IgnoreBlank and IgnoreStyle leave them out (a workbook here has no styles).
    /// PageIndex (0-based) and PageCount (0: all the rest; at most the pages
    /// there are) choose the pages written.
    /// </summary>
    public static class PdfExport
    {
        public const int RowsPerPage = 20;
        public const int ColumnsPerPage = 6;

        public const string FromService = "PlexoOptions.CustomPdfSaveOptions";
        public const string FromConfig = "Config.CustomPdfSaveOptions";
        public const string FromDefaults = "defaults";

        /// <summary>
        /// The options an export uses: the service's options when it has some
        /// (<paramref name="service"/>, null for an export outside a service), else
        /// the process-wide ones, else the defaults of a new <see cref="PdfSaveOptions"/>.
        /// The time limit is the service's MaxPdfSaveSeconds, else the process-wide one.
        /// Read at the time of the export, so later changes to either count.
        /// </summary>
        public static PdfExportSettings Choose(PlexoOptions? service)
        {
            int seconds = service?.MaxPdfSaveSeconds ?? Config.MaxPdfSaveSeconds;
            if (service?.CustomPdfSaveOptions is PdfSaveOptions own)
            {
                return new PdfExportSettings(own, FromService, seconds);
            }
            if (Config.CustomPdfSaveOptions is PdfSaveOptions shared)
            {
                return new PdfExportSettings(shared, FromConfig, seconds);
            }
            return new PdfExportSettings(new PdfSaveOptions(), FromDefaults, seconds);
        }

        /// <summary>
        /// The PDF text of <paramref name="content"/> with every option of
        /// <paramref name="settings"/> applied. Options that contradict each other
        /// or the workbook are an InvalidOperationException naming them (a sheet set
        /// entry that names no sheet is skipped instead when IgnoreError is on); a
        /// time limit passed is a TimeoutException.
        /// </summary>
        public static byte[] Render(WorkbookContent content, PdfExportSettings settings)
        {
            var clock = Stopwatch.StartNew();
            PdfSaveOptions options = settings.Options;
            Refuse(Conflicts(options));
            var skipped = new List<string>();
            List<WorkbookSheet> sheets = Selected(content, options, skipped);
            List<Page> pages = sheets.SelectMany(s => Pages(s, options)).ToList();
            if (pages.Count == 0)
            {
                if (!options.OutputBlankPageWhenNothingToPrint)
                {
                    throw new InvalidOperationException(
                        "The PDF export has nothing to print and OutputBlankPageWhenNothingToPrint is off.");
                }
                pages.Add(Page.BlankPage);
            }
            if (options.PageIndex >= pages.Count)
            {
                throw new InvalidOperationException("PageIndex " + Number(options.PageIndex) + " is beyond the last page: the export has "
                                                    + Number(pages.Count) + " pages (PageIndex counts from 0).");
            }
            int first = options.PageIndex;
            int last = options.PageCount == 0 ? pages.Count - 1 : Math.Min(pages.Count, first + options.PageCount) - 1;

            var text = new StringBuilder("%PDF-" + Version(options.Compliance) + " (workbook text)\n");
            Line(text, "Sheets", string.Join(", ", sheets.Select(s => Shown(s.Name))));
            Line(text, "Options", options.OutputSummary());
            Line(text, "Options from", settings.Source);
            Line(text, "Security", Security(options.SecurityOptions));
            foreach ((string name, string value) in Settings(options))
            {
                Line(text, name, value);
            }
            Line(text, "MaxPdfSaveSeconds", Number(settings.MaxSeconds));
            if (skipped.Count > 0)
            {
                Line(text, "Skipped", string.Join("; ", skipped));
            }
            Line(text, "Pages", Number(first + 1) + "-" + Number(last + 1) + " of " + Number(pages.Count));
            for (int n = first; n <= last; n++)
            {
                if (settings.MaxSeconds > 0 && clock.Elapsed.TotalSeconds > settings.MaxSeconds)
                {
                    throw new TimeoutException("The PDF export took longer than MaxPdfSaveSeconds ("
                                               + Number(settings.MaxSeconds) + " s) allows.");
                }
                pages[n].Write(text, n + 1);
            }
            text.Append("%%EOF\n");
            return new UTF8Encoding(false).GetBytes(text.ToString());
        }

        /// <summary>Every option of <paramref name="options"/> but the security ones, by name, as the PDF states it.</summary>
        public static IEnumerable<(string Name, string Value)> Settings(PdfSaveOptions options) => new[]
        {
            ("FontEncoding", options.FontEncoding.ToString()),
            ("DisplayDocTitle", options.DisplayDocTitle.ToString()),
            ("ExportDocumentStructure", options.ExportDocumentStructure.ToString()),
            ("CustomPropertiesExport", options.CustomPropertiesExport.ToString()),
            ("OptimizationType", options.OptimizationType.ToString()),
            ("Producer", Shown(options.Producer)),
            ("CreatedTime", options.CreatedTime.ToString("yyyy-MM-dd'T'HH:mm:ss.FFFFFFF", CultureInfo.InvariantCulture)),
            ("PdfCompression", options.PdfCompression.ToString()),
            ("CalculateFormula", options.CalculateFormula.ToString()),
            ("Compliance", options.Compliance.ToString()),
            ("EmbedStandardWindowsFonts", options.EmbedStandardWindowsFonts.ToString()),
            ("EmbedAttachments", options.EmbedAttachments.ToString()),
            ("DefaultEditLanguage", options.DefaultEditLanguage.ToString()),
            ("TextCrossType", options.TextCrossType.ToString()),
            ("GridlineColor", "#" + options.GridlineColor.ToArgb().ToString("X8", CultureInfo.InvariantCulture)),
            ("GridlineType", options.GridlineType.ToString()),
            ("PrintingPageType", options.PrintingPageType.ToString()),
            ("EmfRenderSetting", options.EmfRenderSetting.ToString()),
            ("PageCount", Number(options.PageCount)),
            ("PageIndex", Number(options.PageIndex)),
            ("IgnoreError", options.IgnoreError.ToString()),
            ("OutputBlankPageWhenNothingToPrint", options.OutputBlankPageWhenNothingToPrint.ToString()),
            ("DefaultFont", Shown(options.DefaultFont)),
            ("CheckWorkbookDefaultFont", options.CheckWorkbookDefaultFont.ToString()),
            ("CheckFontCompatibility", options.CheckFontCompatibility.ToString()),
            ("IsFontSubstitutionCharGranularity", options.IsFontSubstitutionCharGranularity.ToString()),
            ("OnePagePerSheet", options.OnePagePerSheet.ToString()),
            ("AllColumnsInOnePagePerSheet", options.AllColumnsInOnePagePerSheet.ToString()),
            ("SheetSet", options.Sheets?.ToString() ?? "SheetSet(all)"),
            ("ImageResample", options.DesiredPpi == 0
                ? "off"
                : Number(options.DesiredPpi) + " ppi, JPEG quality " + Number(options.JpegQuality)),
        };

        // ------------------------------------------------------------ options that cannot apply together

        private static bool IsPdfA(PdfCompliance c) => c is PdfCompliance.PdfA1a or PdfCompliance.PdfA1b or PdfCompliance.PdfA2a
            or PdfCompliance.PdfA2b or PdfCompliance.PdfA2u or PdfCompliance.PdfA3a or PdfCompliance.PdfA3b or PdfCompliance.PdfA3u;

        private static IEnumerable<string> Conflicts(PdfSaveOptions options)
        {
            PdfSecurityOptions security = options.SecurityOptions;
            PdfCompliance c = options.Compliance;
            if (IsPdfA(c) && security.IsEncrypted)
            {
                string[] passwords = security.PasswordsSet.Select(name => "SecurityOptions." + name).ToArray();
                yield return "Compliance " + c + " does not allow encryption, but " + string.Join(" and ", passwords)
                             + (passwords.Length > 1 ? " are" : " is") + " set";
            }
            string[] restricted = security.Permissions.Where(p => !p.Allowed).Select(p => "SecurityOptions." + p.Name).ToArray();
            if (restricted.Length > 0 && !security.IsEncrypted)
            {
                yield return string.Join(", ", restricted) + (restricted.Length > 1 ? " are" : " is")
                             + " off, but neither SecurityOptions.UserPassword nor SecurityOptions.OwnerPassword is set"
                             + " (a PDF enforces permissions only when it is encrypted)";
            }
            if (IsPdfA(c) && !options.EmbedStandardWindowsFonts)
            {
                yield return "Compliance " + c + " needs every font embedded, but EmbedStandardWindowsFonts is off";
            }
            if (IsPdfA(c) && options.PdfCompression == PdfCompressionCore.Lzw)
            {
                yield return "Compliance " + c + " does not allow PdfCompression Lzw";
            }
            if (options.EmbedAttachments && c is PdfCompliance.PdfA1a or PdfCompliance.PdfA1b or PdfCompliance.PdfA2a
                    or PdfCompliance.PdfA2b or PdfCompliance.PdfA2u)
            {
                yield return "Compliance " + c + " does not allow attachments, but EmbedAttachments is on (PDF/A-3 does)";
            }
            if (c is PdfCompliance.PdfA1a or PdfCompliance.PdfA2a or PdfCompliance.PdfA3a && !options.ExportDocumentStructure)
            {
                yield return "Compliance " + c + " needs a tagged document, but ExportDocumentStructure is off";
            }
        }

        private static void Refuse(IEnumerable<string> conflicts)
        {
            string[] all = conflicts.ToArray();
            if (all.Length > 0)
            {
                throw new InvalidOperationException("The PDF options cannot be applied: " + string.Join("; ", all) + ".");
            }
        }

        // ------------------------------------------------------------ sheets and pages

        /// <summary>The sheets the sheet set chooses, in its order (all of them without one).</summary>
        private static List<WorkbookSheet> Selected(WorkbookContent content, PdfSaveOptions options, List<string> skipped)
        {
            SheetSet? set = options.Sheets;
            var chosen = new List<WorkbookSheet>();
            void Refused(string what)
            {
                if (!options.IgnoreError)
                {
                    throw new InvalidOperationException("The sheet set of the PDF options (SetSheetSet) " + what
                                                        + "; turn IgnoreError on to skip such entries.");
                }
                skipped.Add(what);
            }
            void Take(WorkbookSheet sheet, string entry)
            {
                if (chosen.Contains(sheet))
                {
                    Refused("names " + entry + " twice");
                }
                else
                {
                    chosen.Add(sheet);
                }
            }
            if (set?.Indexes is IReadOnlyList<int> indexes)
            {
                foreach (int index in indexes)
                {
                    if (index < 0 || index >= content.Sheets.Count)
                    {
                        Refused("names the sheet index " + Number(index) + ", but the workbook has " + Number(content.Sheets.Count)
                                + " sheets");
                    }
                    else
                    {
                        Take(content.Sheets[index], "the sheet index " + Number(index));
                    }
                }
            }
            else if (set?.Names is IReadOnlyList<string?> names)
            {
                foreach (string? name in names)
                {
                    if (name is null)
                    {
                        Refused("holds a null sheet name");
                    }
                    else if (content.Sheet(name) is WorkbookSheet sheet)
                    {
                        Take(sheet, "the sheet '" + Shown(name) + "'");
                    }
                    else
                    {
                        Refused("names the sheet '" + Shown(name) + "', which the workbook does not have");
                    }
                }
            }
            else
            {
                chosen.AddRange(content.Sheets);
            }
            return chosen;
        }

        private static IEnumerable<Page> Pages(WorkbookSheet sheet, PdfSaveOptions options)
        {
            if (sheet.CellCount == 0)
            {
                yield break;
            }
            int rows = sheet.Cells.Max(c => c.Key.Row) + 1;
            int columns = sheet.Cells.Max(c => c.Key.Column) + 1;
            int height = options.OnePagePerSheet ? rows : RowsPerPage;
            int width = options.OnePagePerSheet || options.AllColumnsInOnePagePerSheet ? columns : ColumnsPerPage;
            for (int left = 0; left < columns; left += width)
            {
                for (int top = 0; top < rows; top += height)
                {
                    var page = new Page(sheet, top, left, Math.Min(rows, top + height) - 1, Math.Min(columns, left + width) - 1);
                    if (options.PrintingPageType == PrintingPageType.Default || !page.IsBlank)
                    {
                        yield return page;
                    }
                }
            }
        }

        /// <summary>One printed page: a block of a sheet's cells (none for the blank page of an export with nothing to print).</summary>
        private sealed class Page
        {
            public static readonly Page BlankPage = new Page(null, 0, 0, -1, -1);

            private readonly WorkbookSheet? sheet;
            private readonly int top, left, bottom, right;

            public Page(WorkbookSheet? sheet, int top, int left, int bottom, int right)
            {
                this.sheet = sheet;
                this.top = top;
                this.left = left;
                this.bottom = bottom;
                this.right = right;
            }

            public bool IsBlank => sheet is null || !Cells.Any();

            /// <summary>The cells on the page, row by row.</summary>
            private IEnumerable<KeyValuePair<CellAddress, WorkbookCell>> Cells =>
                sheet?.Cells.Where(c => c.Key.Row >= top && c.Key.Row <= bottom && c.Key.Column >= left && c.Key.Column <= right)
                ?? Enumerable.Empty<KeyValuePair<CellAddress, WorkbookCell>>();

            public void Write(StringBuilder text, int number)
            {
                text.Append("Page ").Append(Number(number)).Append(": ");
                if (sheet is null)
                {
                    text.Append("(blank page)\n");
                    return;
                }
                text.Append(Shown(sheet.Name)).Append(' ').Append(new CellAddress(top, left)).Append(':')
                    .Append(new CellAddress(bottom, right)).Append(IsBlank ? " (blank)\n" : "\n");
                foreach (var cell in Cells)
                {
                    text.Append("  ").Append(cell.Key).Append(": ").Append(Shown(cell.Value.Value)).Append('\n');
                }
            }
        }

        // ------------------------------------------------------------ text

        private static string Version(PdfCompliance c) => c switch
        {
            PdfCompliance.Pdf14 or PdfCompliance.PdfA1a or PdfCompliance.PdfA1b => "1.4",
            PdfCompliance.Pdf15 => "1.5",
            PdfCompliance.Pdf16 => "1.6",
            _ => "1.7",
        };

        private static string Security(PdfSecurityOptions s)
        {
            var parts = new List<string>
            {
                "UserPassword=" + PdfSecurityOptions.State(s.UserPassword),
                "OwnerPassword=" + PdfSecurityOptions.State(s.OwnerPassword),
            };
            parts.AddRange(s.Permissions.Select(p => p.Name + "=" + p.Allowed));
            return string.Join(" ", parts);
        }

        private static void Line(StringBuilder text, string name, string value) => text.Append(name).Append(": ").Append(value).Append('\n');

        private static string Number(int n) => n.ToString(CultureInfo.InvariantCulture);

        /// <summary>A text as one line of the PDF text (<see cref="WorkbookText.OneLine"/>); null as "(none)".</summary>
        private static string Shown(string? text) => text is null ? "(none)" : WorkbookText.OneLine(text);
    }
}
