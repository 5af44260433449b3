using System;
using System.Drawing;
using System.Linq;

namespace StandIn.Library
{
    /// <summary>
    /// The options of a PDF export (<see cref="PdfExport"/> applies every one of
    /// them). <see cref="SecurityOptions"/> is one object made with the options
    /// and returned on every read (it has no setter: security is set through its
    /// properties).
    /// </summary>
    public sealed class PdfSaveOptions
    {
        private int pageCount;
        private int pageIndex;

        public PdfFontEncoding FontEncoding { get; set; } = PdfFontEncoding.Identity;
        public bool DisplayDocTitle { get; set; }
        public bool ExportDocumentStructure { get; set; }
        public PdfCustomPropertiesExport CustomPropertiesExport { get; set; } = PdfCustomPropertiesExport.None;
        public PdfOptimizationType OptimizationType { get; set; } = PdfOptimizationType.Standard;
        public string? Producer { get; set; } = "Plexo";
        public DateTime CreatedTime { get; set; } = new DateTime(2000, 1, 1, 0, 0, 0, DateTimeKind.Unspecified);
        public PdfCompressionCore PdfCompression { get; set; } = PdfCompressionCore.Flate;
        public bool CalculateFormula { get; set; }
        public PdfSecurityOptions SecurityOptions { get; } = new PdfSecurityOptions();
        public PdfCompliance Compliance { get; set; } = PdfCompliance.Pdf17;
        public bool EmbedStandardWindowsFonts { get; set; } = true;
        public bool EmbedAttachments { get; set; }
        public DefaultEditLanguage DefaultEditLanguage { get; set; } = DefaultEditLanguage.Auto;
        public TextCrossType TextCrossType { get; set; } = TextCrossType.Default;
        public Color GridlineColor { get; set; } = Color.FromArgb(unchecked((int)0xFFC0C0C0));
        public GridlineType GridlineType { get; set; } = GridlineType.Dotted;
        public PrintingPageType PrintingPageType { get; set; } = PrintingPageType.Default;
        public EmfRenderSetting EmfRenderSetting { get; set; } = EmfRenderSetting.EmfPlusPrefer;

        /// <summary>How many pages to write from <see cref="PageIndex"/>; 0 writes them all.</summary>
        public int PageCount
        {
            get => pageCount;
            set => pageCount = value >= 0 ? value : throw new ArgumentOutOfRangeException(nameof(value), value, "PageCount cannot be negative.");
        }

        public int PageIndex
        {
            get => pageIndex;
            set => pageIndex = value >= 0 ? value : throw new ArgumentOutOfRangeException(nameof(value), value, "PageIndex cannot be negative.");
        }

        public bool IgnoreError { get; set; }
        public bool OutputBlankPageWhenNothingToPrint { get; set; }
        public string? DefaultFont { get; set; }
        public bool CheckWorkbookDefaultFont { get; set; } = true;
        public bool CheckFontCompatibility { get; set; } = true;
        public bool IsFontSubstitutionCharGranularity { get; set; }
        public bool OnePagePerSheet { get; set; }
        public bool AllColumnsInOnePagePerSheet { get; set; }

        /// <summary>The sheets to export; null: all of them.</summary>
        public SheetSet? Sheets { get; private set; }

        /// <summary>Images are resampled to this resolution (0: not resampled).</summary>
        public int DesiredPpi { get; private set; }

        public int JpegQuality { get; private set; }

        public void SetSheetSet(int[]? sheetIndexes) => Sheets = new SheetSet(sheetIndexes);

        public void SetSheetSet(string?[]? sheetNames) => Sheets = new SheetSet(sheetNames);

        /// <summary>Resamples images to <paramref name="desiredPpi"/> (positive) with a JPEG quality from 0 to 100.</summary>
        public void SetImageResample(int desiredPpi, int jpegQuality)
        {
            if (desiredPpi <= 0)
            {
                throw new ArgumentOutOfRangeException(nameof(desiredPpi), desiredPpi, "The resolution must be positive.");
            }
            if (jpegQuality < 0 || jpegQuality > 100)
            {
                throw new ArgumentOutOfRangeException(nameof(jpegQuality), jpegQuality, "The JPEG quality must be within 0 to 100.");
            }
            DesiredPpi = desiredPpi;
            JpegQuality = jpegQuality;
        }

        /// <summary>What a PDF written with these options states about itself: the compliance and whether it is encrypted.</summary>
        public string OutputSummary() =>
            "compliance=" + Compliance + " encrypted=" + (SecurityOptions.IsEncrypted ? "yes" : "no");

        public override string ToString() =>
            "PdfSaveOptions(Compliance=" + Compliance + ", Sheets=" + (Sheets?.ToString() ?? "all")
            + ", ImageResample=" + (DesiredPpi == 0 ? "off" : DesiredPpi + "/" + JpegQuality)
            + ", Security=" + SecurityOptions + ")";
    }

    /// <summary>
    /// The security settings of a PDF export: two passwords and eight
    /// permissions. The passwords are never shown, logged or put into an
    /// exception text; <see cref="ToString"/> says only whether each is set.
    /// </summary>
    public sealed class PdfSecurityOptions
    {
        private string? userPassword;
        private string? ownerPassword;

        public string? UserPassword
        {
            get => userPassword;
            set
            {
                userPassword = value;
                PlexoLogger.Debug("PDF security: the user password was " + (value is null ? "cleared" : "changed"));
            }
        }

        public string? OwnerPassword
        {
            get => ownerPassword;
            set
            {
                ownerPassword = value;
                PlexoLogger.Debug("PDF security: the owner password was " + (value is null ? "cleared" : "changed"));
            }
        }

        public bool PrintPermission { get; set; } = true;
        public bool ModifyDocumentPermission { get; set; } = true;
        public bool AnnotationsPermission { get; set; } = true;
        public bool FillFormsPermission { get; set; } = true;
        public bool ExtractContentPermission { get; set; } = true;
        public bool AccessibilityExtractContent { get; set; } = true;
        public bool AssembleDocumentPermission { get; set; } = true;
        public bool FullQualityPrintPermission { get; set; } = true;

        /// <summary>A PDF written with these settings is encrypted: a password is set.</summary>
        public bool IsEncrypted => IsSet(userPassword) || IsSet(ownerPassword);

        /// <summary>The property names of the passwords that are set, the user's first; never their values.</summary>
        internal string[] PasswordsSet =>
            new[] { (Name: nameof(UserPassword), Value: userPassword), (Name: nameof(OwnerPassword), Value: ownerPassword) }
                .Where(p => IsSet(p.Value)).Select(p => p.Name).ToArray();

        /// <summary>The eight permissions by property name, in the order they are declared.</summary>
        internal (string Name, bool Allowed)[] Permissions => new[]
        {
            (nameof(PrintPermission), PrintPermission),
            (nameof(ModifyDocumentPermission), ModifyDocumentPermission),
            (nameof(AnnotationsPermission), AnnotationsPermission),
            (nameof(FillFormsPermission), FillFormsPermission),
            (nameof(ExtractContentPermission), ExtractContentPermission),
            (nameof(AccessibilityExtractContent), AccessibilityExtractContent),
            (nameof(AssembleDocumentPermission), AssembleDocumentPermission),
            (nameof(FullQualityPrintPermission), FullQualityPrintPermission),
        };

        public override string ToString() =>
            "PdfSecurityOptions(UserPassword=" + State(userPassword) + ", OwnerPassword=" + State(ownerPassword)
            + ", Print=" + PrintPermission + ", Modify=" + ModifyDocumentPermission + ")";

        /// <summary>"set" or "unset": all a password may tell of itself.</summary>
        internal static string State(string? password) => IsSet(password) ? "set" : "unset";

        private static bool IsSet(string? password) => !string.IsNullOrEmpty(password);
    }
}
