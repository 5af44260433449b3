using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Text;

namespace StandIn.Library
{
    /// <summary>
    /// The library's workbook text format: CSV rows under directive lines.
    ///
    ///     #sheet &lt;name&gt;                  starts a sheet (rows before the first one go to "Sheet1");
    ///                                    a name in double quotes may hold anything, with \ " \n \r \t \uXXXX
    ///     #password &lt;password&gt;          a protected file (the writer stores "sha256:&lt;hex&gt;" instead)
    ///     #warn &lt;TesselWarningType&gt; &lt;text&gt;  a warning raised through the workbook's callback while loading
    ///     #error &lt;text&gt;                  the load fails with an InvalidDataException carrying the text
    ///     #ole &lt;id&gt; &lt;label&gt; &lt;text&gt;        an embedded object: its label (one word) and its bytes (UTF-8 text)
    ///
    /// A row's fields are separated by a comma (CSV) or a tab (TSV); a field in
    /// double quotes may hold the separator, a '#' at its start and "" for a
    /// quote; an empty field is no cell. Warning type names match the enum
    /// member ignoring case and underscores ("FORMULA", "Formula", "DATA_TYPE").
    /// Files are UTF-8. The writer quotes a sheet name only when the plain form
    /// would not read back the same (blanks at either end, a control character,
    /// a leading quote), and a value holding a comma or a tab whatever the
    /// separator, so that no written row holds the other separator unquoted.
    /// </summary>
    public static class WorkbookText
    {
        public const string DefaultSheet = "Sheet1";

        /// <summary>
        /// The separator a load format stands for: CSV a comma, TSV (TAB_DELIMITED)
        /// a tab, AUTO by the file name's extension (".tsv" and ".tab" a tab, ".csv"
        /// a comma) and null for any other name or none (a stream): the reader then
        /// finds it in the content (<see cref="DetectSeparator"/>). Any other format
        /// is refused naming it.
        /// </summary>
        public static char? Separator(TesselLoadFormat format, string? fileName)
        {
            switch (format)
            {
                case TesselLoadFormat.Csv:
                    return ',';
                case TesselLoadFormat.Tsv:
                    return '\t';
                case TesselLoadFormat.Auto:
                    return Path.GetExtension(fileName ?? "").ToLowerInvariant() switch
                    {
                        ".tsv" or ".tab" => '\t',
                        ".csv" => ',',
                        _ => null,
                    };
                default:
                    throw new NotSupportedException("The load format " + format + " (" + (int)format + ") is not supported; CSV, TSV and AUTO are.");
            }
        }

        /// <summary>
        /// Reads a workbook. A protected file is checked first: a missing or wrong
        /// password fails before anything else is read, and the texts never show
        /// either password. Warnings go to <paramref name="warn"/> in file order,
        /// synchronously; an exception it throws ends the load.
        /// </summary>
        public static WorkbookContent Read(TextReader reader, char? separator, string? password, Action<TesselWarningInfo>? warn)
        {
            var lines = new List<string>();
            for (string? line = reader.ReadLine(); line is not null; line = reader.ReadLine())
            {
                lines.Add(line);
            }
            char fieldSeparator = separator ?? DetectSeparator(lines);
            var content = new WorkbookContent();
            foreach (string line in lines)
            {
                if (Directive(line, "#password", out string secret))
                {
                    if (secret.Length == 0)
                    {
                        throw new InvalidDataException("The password line of the workbook is empty.");
                    }
                    if (password is null)
                    {
                        throw new UnauthorizedAccessException("The workbook is protected: a password is needed to open it.");
                    }
                    if (!WorkbookCells.PasswordMatches(secret, password))
                    {
                        throw new UnauthorizedAccessException("The workbook is protected: the password given does not open it.");
                    }
                    content.PasswordHash = WorkbookCells.HashPassword(password);
                }
            }
            WorkbookSheet? sheet = null;
            int row = 0;
            for (int n = 0; n < lines.Count; n++)
            {
                string line = lines[n];
                if (Directive(line, "#sheet", out string rest))
                {
                    string name = SheetName(rest, n);
                    sheet = content.SheetOrNew(name.Length == 0 ? throw Bad(n, "a sheet needs a name") : name);
                    row = 0;
                }
                else if (Directive(line, "#password", out _))
                {
                }
                else if (Directive(line, "#warn", out string warning))
                {
                    string[] parts = warning.Split(' ', 2);
                    var info = new TesselWarningInfo { Type = WarningType(parts[0], n), Description = parts.Length > 1 ? parts[1] : "" };
                    warn?.Invoke(info);
                }
                else if (Directive(line, "#error", out string error))
                {
                    throw new InvalidDataException(error);
                }
                else if (Directive(line, "#ole", out string ole))
                {
                    string[] parts = ole.Split(' ', 3);
                    if (parts.Length < 2 || !int.TryParse(parts[0], NumberStyles.Integer, CultureInfo.InvariantCulture, out int id))
                    {
                        throw Bad(n, "an embedded object needs an id and a label");
                    }
                    content.Oles[id] = new WorkbookOle(parts[1], Encoding.UTF8.GetBytes(parts.Length > 2 ? parts[2] : ""));
                }
                else if (line.StartsWith('#'))
                {
                    throw Bad(n, "unknown directive '" + line.Split(' ')[0] + "'");
                }
                else
                {
                    sheet ??= content.SheetOrNew(DefaultSheet);
                    List<string> fields = Fields(line, fieldSeparator, n);
                    for (int column = 0; column < fields.Count; column++)
                    {
                        if (fields[column].Length > 0)
                        {
                            sheet[new CellAddress(row, column)] = new WorkbookCell(fields[column]);
                        }
                    }
                    row++;
                }
            }
            return content;
        }

        public static WorkbookContent Read(Stream stream, char? separator, string? password, Action<TesselWarningInfo>? warn)
        {
            using var reader = new StreamReader(stream, new UTF8Encoding(false), detectEncodingFromByteOrderMarks: true, bufferSize: 4096, leaveOpen: true);
            return Read(reader, separator, password, warn);
        }

        /// <summary>
        /// Writes a workbook: its password hash (never a password), its embedded
        /// objects, then each sheet with its rows up to the last cell. Values are
        /// written, not formulas.
        /// </summary>
        public static void Write(WorkbookContent content, TextWriter writer, char separator = ',')
        {
            if (content.PasswordHash is not null)
            {
                writer.Write("#password " + content.PasswordHash + "\n");
            }
            foreach (var pair in content.Oles)
            {
                writer.Write("#ole " + pair.Key.ToString(CultureInfo.InvariantCulture) + " " + pair.Value.Label + " "
                             + Encoding.UTF8.GetString(pair.Value.Data) + "\n");
            }
            foreach (WorkbookSheet sheet in content.Sheets)
            {
                writer.Write("#sheet " + SheetNameText(sheet.Name) + "\n");
                int row = 0;
                var fields = new List<string>();
                void Flush()
                {
                    writer.Write(string.Join(separator, fields) + "\n");
                    fields.Clear();
                    row++;
                }
                foreach (var pair in sheet.Cells)
                {
                    while (row < pair.Key.Row)
                    {
                        Flush();
                    }
                    while (fields.Count < pair.Key.Column)
                    {
                        fields.Add("");
                    }
                    fields.Add(Quote(pair.Value.Value));
                }
                if (fields.Count > 0)
                {
                    Flush();
                }
            }
        }

        public static void Write(WorkbookContent content, Stream stream, char separator = ',')
        {
            using var writer = new StreamWriter(stream, new UTF8Encoding(false), bufferSize: 4096, leaveOpen: true);
            Write(content, writer, separator);
        }

        private static bool Directive(string line, string name, out string rest)
        {
            rest = "";
            if (!line.StartsWith(name, StringComparison.Ordinal) || line.Length > name.Length && line[name.Length] != ' ')
            {
                return false;
            }
            rest = line.Length > name.Length ? line.Substring(name.Length + 1).Trim() : "";
            return true;
        }

        private static TesselWarningType WarningType(string name, int line)
        {
            string wanted = name.Replace("_", "");
            foreach (TesselWarningType type in Enum.GetValues<TesselWarningType>())
            {
                if (string.Equals(type.ToString(), wanted, StringComparison.OrdinalIgnoreCase))
                {
                    return type;
                }
            }
            throw Bad(line, "unknown warning type '" + name + "'");
        }

        private static List<string> Fields(string line, char separator, int lineIndex)
        {
            var fields = new List<string>();
            var field = new StringBuilder();
            int i = 0;
            while (true)
            {
                field.Clear();
                if (i < line.Length && line[i] == '"')
                {
                    i++;
                    while (true)
                    {
                        if (i >= line.Length)
                        {
                            throw Bad(lineIndex, "a quoted field is not closed");
                        }
                        if (line[i] == '"')
                        {
                            if (i + 1 < line.Length && line[i + 1] == '"')
                            {
                                field.Append('"');
                                i += 2;
                                continue;
                            }
                            i++;
                            break;
                        }
                        field.Append(line[i++]);
                    }
                    if (i < line.Length && line[i] != separator)
                    {
                        throw Bad(lineIndex, "text follows a quoted field");
                    }
                }
                else
                {
                    while (i < line.Length && line[i] != separator)
                    {
                        field.Append(line[i++]);
                    }
                }
                fields.Add(field.ToString());
                if (i >= line.Length)
                {
                    return fields;
                }
                i++;  // the separator
            }
        }

        private static string Quote(string value) =>
            value.IndexOfAny(QuotedChars) >= 0 || value.StartsWith('#')
                ? "\"" + value.Replace("\"", "\"\"") + "\""
                : value;

        private static readonly char[] QuotedChars = { ',', '\t', '"' };

        /// <summary>
        /// The separator of rows read without one: the first row line that holds a
        /// comma or a tab outside double quotes decides, a tab when it holds at
        /// least as many tabs as commas there (text with a comma is common in a
        /// tab-separated row); a comma when no row line holds either.
        /// </summary>
        public static char DetectSeparator(IEnumerable<string> lines)
        {
            foreach (string line in lines)
            {
                if (line.StartsWith('#'))
                {
                    continue;
                }
                int tabs = 0, commas = 0;
                bool quoted = false;
                foreach (char c in line)
                {
                    if (c == '"')
                    {
                        quoted = !quoted;
                    }
                    else if (!quoted)
                    {
                        tabs += c == '\t' ? 1 : 0;
                        commas += c == ',' ? 1 : 0;
                    }
                }
                if (tabs + commas > 0)
                {
                    return tabs >= commas ? '\t' : ',';
                }
            }
            return ',';
        }

        /// <summary>A sheet name as the #sheet line holds it: plain when that reads back the same, else quoted.</summary>
        private static string SheetNameText(string name)
        {
            string line = OneLine(name);
            bool plain = name.Length > 0 && !char.IsWhiteSpace(name[0]) && !char.IsWhiteSpace(name[^1]) && name[0] != '"'
                         && line == name;
            if (plain)
            {
                return name;
            }
            // Backslash and quote first: the escapes OneLine writes must keep their single backslash.
            return "\"" + OneLine(name.Replace("\\", "\\\\").Replace("\"", "\\\"")) + "\"";
        }

        /// <summary>
        /// <paramref name="text"/> as one line that tells every character: \n, \r
        /// and \t, the other control characters and lone surrogates as \uXXXX.
        /// The text itself when nothing needs an escape.
        /// </summary>
        internal static string OneLine(string text)
        {
            StringBuilder? line = null;
            for (int i = 0; i < text.Length; i++)
            {
                char c = text[i];
                string? escape = c switch
                {
                    '\n' => "\\n",
                    '\r' => "\\r",
                    '\t' => "\\t",
                    _ when char.IsControl(c) || IsLoneSurrogate(text, i) =>
                        "\\u" + ((int)c).ToString("x4", CultureInfo.InvariantCulture),
                    _ => null,
                };
                if (escape is null)
                {
                    line?.Append(c);
                    continue;
                }
                line ??= new StringBuilder(text.Length + 8).Append(text, 0, i);
                line.Append(escape);
            }
            return line?.ToString() ?? text;
        }

        private static bool IsLoneSurrogate(string text, int i) =>
            char.IsHighSurrogate(text[i]) ? i + 1 >= text.Length || !char.IsLowSurrogate(text[i + 1])
            : char.IsLowSurrogate(text[i]) && (i == 0 || !char.IsHighSurrogate(text[i - 1]));

        /// <summary>The name a #sheet line holds: the text itself, or a quoted name with its escapes read.</summary>
        private static string SheetName(string text, int line)
        {
            if (!text.StartsWith('"'))
            {
                return text;
            }
            var name = new StringBuilder();
            int i = 1;
            while (true)
            {
                if (i >= text.Length)
                {
                    throw Bad(line, "a quoted sheet name is not closed");
                }
                char c = text[i++];
                if (c == '"')
                {
                    break;
                }
                if (c != '\\')
                {
                    name.Append(c);
                    continue;
                }
                char escaped = i < text.Length ? text[i++] : throw Bad(line, "a quoted sheet name ends in an escape");
                switch (escaped)
                {
                    case '\\':
                    case '"':
                        name.Append(escaped);
                        break;
                    case 'n':
                        name.Append('\n');
                        break;
                    case 'r':
                        name.Append('\r');
                        break;
                    case 't':
                        name.Append('\t');
                        break;
                    case 'u' when i + 4 <= text.Length
                                 && int.TryParse(text.AsSpan(i, 4), NumberStyles.AllowHexSpecifier, CultureInfo.InvariantCulture, out int code):
                        name.Append((char)code);
                        i += 4;
                        break;
                    default:
                        throw Bad(line, "a quoted sheet name holds the unknown escape '\\" + escaped + "'");
                }
            }
            if (i != text.Length)
            {
                throw Bad(line, "text follows a quoted sheet name");
            }
            return name.ToString();
        }

        private static InvalidDataException Bad(int line, string what) =>
            new InvalidDataException("Line " + (line + 1).ToString(CultureInfo.InvariantCulture) + " of the workbook: " + what + ".");
    }
}
