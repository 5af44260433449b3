using System;
using System.Collections.Generic;
using System.Globalization;
using System.Linq;
using System.Security.Cryptography;
using System.Text;

namespace StandIn.Library
{
    /// <summary>A cell position: 0-based row and column, written "B3" (column letters, 1-based row).</summary>
    public readonly struct CellAddress : IComparable<CellAddress>, IEquatable<CellAddress>
    {
        public CellAddress(int row, int column)
        {
            if (row < 0 || column < 0)
            {
                throw new ArgumentOutOfRangeException(row < 0 ? nameof(row) : nameof(column), "A cell position cannot be negative.");
            }
            Row = row;
            Column = column;
        }

        public int Row { get; }

        public int Column { get; }

        /// <summary>"A1" is row 0, column 0; "AB12" is row 11, column 27. Anything else is a FormatException.</summary>
        public static CellAddress Parse(string? text)
        {
            if (!TryParse(text, out CellAddress address))
            {
                throw new FormatException("'" + text + "' is not a cell reference.");
            }
            return address;
        }

        public static bool TryParse(string? text, out CellAddress address)
        {
            address = default;
            if (string.IsNullOrEmpty(text))
            {
                return false;
            }
            int i = 0;
            long column = 0;
            while (i < text.Length && char.IsAsciiLetter(text[i]))
            {
                column = column * 26 + (char.ToUpperInvariant(text[i]) - 'A' + 1);
                if (column > 16384)
                {
                    return false;
                }
                i++;
            }
            if (i == 0 || i == text.Length
                || !int.TryParse(text.AsSpan(i), NumberStyles.None, CultureInfo.InvariantCulture, out int row)
                || row < 1)
            {
                return false;
            }
            address = new CellAddress(row - 1, (int)column - 1);
            return true;
        }

        public static string ColumnName(int column)
        {
            var name = new StringBuilder();
            for (int c = column + 1; c > 0; c = (c - 1) / 26)
            {
                name.Insert(0, (char)('A' + (c - 1) % 26));
            }
            return name.ToString();
        }

        public int CompareTo(CellAddress other) => Row != other.Row ? Row.CompareTo(other.Row) : Column.CompareTo(other.Column);

        public bool Equals(CellAddress other) => Row == other.Row && Column == other.Column;

        public override bool Equals(object? obj) => obj is CellAddress other && Equals(other);

        public override int GetHashCode() => HashCode.Combine(Row, Column);

        public override string ToString() => ColumnName(Column) + (Row + 1).ToString(CultureInfo.InvariantCulture);
    }

    /// <summary>One cell: its text and, for a calculated cell, the formula it came from.</summary>
    public sealed class WorkbookCell
    {
        private static readonly char[] LineBreaks = { '\n', '\r' };

        public WorkbookCell(string value, string? formula = null)
        {
            Value = Checked(value);
            Formula = formula;
        }

        /// <summary>The value when a cell can hold it (not null, no line break); else an ArgumentException.</summary>
        public static string Checked(string value)
        {
            if (value is null)
            {
                throw new ArgumentNullException(nameof(value));
            }
            if (value.IndexOfAny(LineBreaks) >= 0)
            {
                throw new ArgumentException("A cell value cannot hold a line break.", nameof(value));
            }
            return value;
        }

        public string Value { get; }

        public string? Formula { get; }

        /// <summary>The value as a number when it reads as one (invariant culture), else its text.</summary>
        public object Typed => WorkbookCells.Typed(Value);
    }

    /// <summary>A named sheet: cells by position.</summary>
    public sealed class WorkbookSheet
    {
        private readonly SortedDictionary<CellAddress, WorkbookCell> cells = new SortedDictionary<CellAddress, WorkbookCell>();

        public WorkbookSheet(string name)
        {
            Name = string.IsNullOrEmpty(name) ? throw new ArgumentException("A sheet needs a name.", nameof(name)) : name;
        }

        public string Name { get; }

        public IEnumerable<KeyValuePair<CellAddress, WorkbookCell>> Cells => cells;

        public int CellCount => cells.Count;

        public WorkbookCell? this[CellAddress address]
        {
            get => cells.TryGetValue(address, out WorkbookCell? cell) ? cell : null;
            set
            {
                if (value is null || value.Value.Length == 0 && value.Formula is null)
                {
                    cells.Remove(address);
                }
                else
                {
                    cells[address] = value;
                }
            }
        }

        public WorkbookSheet Copy()
        {
            var copy = new WorkbookSheet(Name);
            foreach (var pair in cells)
            {
                copy.cells.Add(pair.Key, pair.Value);
            }
            return copy;
        }
    }

    /// <summary>An embedded object: a label and its bytes.</summary>
    public sealed record WorkbookOle(string Label, byte[] Data);

    /// <summary>
    /// What a workbook file holds: its sheets in order, its embedded objects and,
    /// for a protected file, the salted hash of its password (never the password).
    /// </summary>
    public sealed class WorkbookContent
    {
        public List<WorkbookSheet> Sheets { get; } = new List<WorkbookSheet>();

        public SortedDictionary<int, WorkbookOle> Oles { get; } = new SortedDictionary<int, WorkbookOle>();

        /// <summary>"sha256:&lt;hex&gt;" of a protected file, null for an open one.</summary>
        public string? PasswordHash { get; set; }

        public WorkbookSheet? Sheet(string? name) => Sheets.FirstOrDefault(s => string.Equals(s.Name, name, StringComparison.Ordinal));

        /// <summary>The sheet of that name, added at the end when there is none.</summary>
        public WorkbookSheet SheetOrNew(string name)
        {
            WorkbookSheet? sheet = Sheet(name);
            if (sheet is null)
            {
                sheet = new WorkbookSheet(name);
                Sheets.Add(sheet);
            }
            return sheet;
        }

        public int CellCount => Sheets.Sum(s => s.CellCount);

        public WorkbookContent Copy()
        {
            var copy = new WorkbookContent { PasswordHash = PasswordHash };
            copy.Sheets.AddRange(Sheets.Select(s => s.Copy()));
            foreach (var pair in Oles)
            {
                copy.Oles.Add(pair.Key, pair.Value);
            }
            return copy;
        }
    }

    /// <summary>Helpers on cell texts and passwords shared by the readers and writers.</summary>
    public static class WorkbookCells
    {
        public static object Typed(string value) =>
            double.TryParse(value, NumberStyles.Float, CultureInfo.InvariantCulture, out double number) ? number : value;

        /// <summary>A calculated value as cell text: numbers in the invariant round-trip form, null as empty.</summary>
        public static string Text(object? value) => value switch
        {
            null => "",
            double d => d.ToString("R", CultureInfo.InvariantCulture),
            float f => f.ToString("R", CultureInfo.InvariantCulture),
            IFormattable f => f.ToString(null, CultureInfo.InvariantCulture),
            _ => value.ToString() ?? "",
        };

        /// <summary>The stored form of a password: "sha256:" and the hex digest of a fixed salt and the text.</summary>
        public static string HashPassword(string password) =>
            "sha256:" + Convert.ToHexString(SHA256.HashData(Encoding.UTF8.GetBytes("tessel-toy:" + password))).ToLowerInvariant();

        /// <summary>Whether <paramref name="password"/> opens a file protected by <paramref name="secret"/>
        /// (a plain password as the file states it, or a stored hash).</summary>
        public static bool PasswordMatches(string secret, string password) =>
            secret.StartsWith("sha256:", StringComparison.Ordinal)
                ? CryptographicOperations.FixedTimeEquals(Encoding.ASCII.GetBytes(secret), Encoding.ASCII.GetBytes(HashPassword(password)))
                : string.Equals(secret, password, StringComparison.Ordinal);
    }
}
