using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Linq;
using System.Text;

namespace StandIn.Library
{
    /// <summary>
    /// A formula calculation engine: computes one <see cref="TesselCalculationData"/>
    /// by setting its <see cref="TesselCalculationData.CalculatedValue"/>; a function
    /// it does not know is left uncalculated. Only the library makes engines.
    /// </summary>
    public abstract class TesselAbstractCalculationEngine
    {
        private protected TesselAbstractCalculationEngine()
        {
        }

        public abstract void Calculate(TesselCalculationData? data);
    }

    /// <summary>The default engine: SUM and MAX over the numeric values of their parameters.</summary>
    internal sealed class TesselSumEngine : TesselAbstractCalculationEngine
    {
        public override void Calculate(TesselCalculationData? data)
        {
            if (data is null)
            {
                throw new ArgumentNullException(nameof(data), "There is nothing to calculate.");
            }
            IEnumerable<double> numbers = data.Numbers();
            switch (data.FunctionName.ToUpperInvariant())
            {
                case "SUM":
                    data.CalculatedValue = numbers.Sum();
                    break;
                case "MAX":
                    data.CalculatedValue = numbers.DefaultIfEmpty(0).Max();
                    break;
            }
        }

        public override string ToString() => "TesselAbstractCalculationEngine(SUM, MAX)";
    }

    /// <summary>
    /// One calculation request: the cell (0-based row and column) on its sheet,
    /// the formula, the function name and its parameters (a
    /// <see cref="TesselReferredArea"/> for a reference, a Double for a number),
    /// and the slot for the result.
    /// </summary>
    public sealed class TesselCalculationData
    {
        private readonly object?[] parameters;
        private readonly string[] parameterTexts;
        private object? calculatedValue;

        internal TesselCalculationData(string sheetName, CellAddress cell, string? value, string formula, string functionName,
            object?[] parameters, string[] parameterTexts)
        {
            SheetName = sheetName;
            Row = cell.Row;
            Column = cell.Column;
            StringValue = value;
            Formula = formula;
            FunctionName = functionName;
            this.parameters = parameters;
            this.parameterTexts = parameterTexts;
        }

        /// <summary>Whether anyone set <see cref="CalculatedValue"/> (null included).</summary>
        public bool IsCalculated { get; private set; }

        public object? CalculatedValue
        {
            get => calculatedValue;
            set
            {
                calculatedValue = value;
                IsCalculated = true;
            }
        }

        public int Row { get; }

        public int Column { get; }

        /// <summary>The cell's text before the calculation (null for an empty cell).</summary>
        public string? StringValue { get; }

        /// <summary>The cell's value before the calculation: a Double when its text reads as a number.</summary>
        public object? Value => StringValue is null ? null : WorkbookCells.Typed(StringValue);

        public string Formula { get; }

        public string SheetName { get; }

        public string FunctionName { get; }

        public int ParamCount => parameters.Length;

        public object? GetParamValue(int index) => parameters[Check(index)];

        public string GetParamText(int index) => parameterTexts[Check(index)];

        /// <summary>Every number among the parameters, areas expanded.</summary>
        internal IEnumerable<double> Numbers()
        {
            foreach (object? p in parameters)
            {
                if (p is TesselReferredArea area)
                {
                    foreach (object? v in area.GetValues())
                    {
                        if (v is double d)
                        {
                            yield return d;
                        }
                    }
                }
                else if (p is double d)
                {
                    yield return d;
                }
            }
        }

        private int Check(int index) =>
            index >= 0 && index < parameters.Length
                ? index
                : throw new ArgumentOutOfRangeException(nameof(index), index,
                    "The formula " + Formula + " has " + parameters.Length + " parameters.");

        public override string ToString() =>
            "TesselCalculationData(" + SheetName + "!" + new CellAddress(Row, Column) + " " + Formula + ")";
    }

    /// <summary>A referred cell area of a workbook, with a copy of its values taken when the formula was read.</summary>
    public sealed class TesselReferredArea
    {
        private readonly object?[,] values;

        internal TesselReferredArea(WorkbookSheet sheet, CellAddress start, CellAddress end)
        {
            SheetName = sheet.Name;
            StartRow = Math.Min(start.Row, end.Row);
            EndRow = Math.Max(start.Row, end.Row);
            StartColumn = Math.Min(start.Column, end.Column);
            EndColumn = Math.Max(start.Column, end.Column);
            values = new object?[EndRow - StartRow + 1, EndColumn - StartColumn + 1];
            for (int r = StartRow; r <= EndRow; r++)
            {
                for (int c = StartColumn; c <= EndColumn; c++)
                {
                    values[r - StartRow, c - StartColumn] = sheet[new CellAddress(r, c)]?.Typed;
                }
            }
        }

        public bool IsExternalLink => false;

        public string? ExternalFileName => null;

        public string SheetName { get; }

        public bool IsArea => StartRow != EndRow || StartColumn != EndColumn;

        public int EndColumn { get; }

        public int StartColumn { get; }

        public int EndRow { get; }

        public int StartRow { get; }

        /// <summary>The values row by row (a Double for a number, a String, null for an empty cell).</summary>
        public object?[] GetValues()
        {
            var flat = new object?[values.Length];
            int i = 0;
            foreach (object? v in values)
            {
                flat[i++] = v;
            }
            return flat;
        }

        public object? GetValue(int rowOffset, int colOffset)
        {
            if (rowOffset < 0 || rowOffset >= values.GetLength(0) || colOffset < 0 || colOffset >= values.GetLength(1))
            {
                throw new ArgumentOutOfRangeException(rowOffset < 0 || rowOffset >= values.GetLength(0) ? nameof(rowOffset) : nameof(colOffset),
                    "The offset (" + rowOffset + ", " + colOffset + ") lies outside the area " + Text + ".");
            }
            return values[rowOffset, colOffset];
        }

        private string Text => SheetName + "!" + new CellAddress(StartRow, StartColumn) + ":" + new CellAddress(EndRow, EndColumn);

        public override string ToString() => "TesselReferredArea(" + Text + ")";
    }

    /// <summary>
    /// Told after every change the library makes to cells: the operation, the
    /// workbook's uid and the changed cells. This one keeps a description of the
    /// last call, shown by <see cref="ToString"/>. Only the library makes monitors.
    /// </summary>
    public class TesselUpdateMonitor
    {
        private string last = "no update yet";

        internal TesselUpdateMonitor()
        {
        }

        public int Calls { get; private set; }

        public virtual void AfterUpdate(string? op, string? uid, IList? cells)
        {
            var text = new StringBuilder();
            text.Append(op ?? "<null>").Append(' ').Append(uid ?? "<null>").Append(" [");
            if (cells is null)
            {
                text.Append("<null>");
            }
            else
            {
                text.Append(string.Join(", ", cells.Cast<object?>().Select(c => Convert.ToString(c, CultureInfo.InvariantCulture) ?? "<null>")));
            }
            last = text.Append(']').ToString();
            Calls++;
        }

        public override string ToString() => "TesselUpdateMonitor(" + Calls + " calls; last: " + last + ")";
    }
}
