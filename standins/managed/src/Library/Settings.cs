using System;

namespace StandIn.Library
{
    /// <summary>The calculation and load settings of a workbook, with fixed defaults.</summary>
    public sealed class TesselWorkbookSettings
    {
        private int maxIteration = 100;

        /// <summary>At most this many rounds of iterative calculation; never negative.</summary>
        public int MaxIteration
        {
            get => maxIteration;
            set => maxIteration = value >= 0
                ? value
                : throw new ArgumentOutOfRangeException(nameof(value), value, "MaxIteration cannot be negative.");
        }

        public bool Iteration { get; set; }

        public bool ForceFullCalculate { get; set; }

        public bool CreateCalcChain { get; set; } = true;

        public bool ReCalculateOnOpen { get; set; } = true;

        public bool PrecisionAsDisplayed { get; set; }

        public bool Date1904 { get; set; }

        public bool EnableMacros { get; set; }

        public bool CheckCustomNumberFormat { get; set; }

        public bool CheckExcelRestriction { get; set; } = true;

        public string? Author { get; set; }

        public override string ToString() =>
            "TesselWorkbookSettings(MaxIteration=" + MaxIteration + ", Iteration=" + Iteration + ", Author="
            + (Author ?? "<null>") + ")";
    }
}
