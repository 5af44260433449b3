using System;
using System.Collections.Generic;
using System.Linq;

namespace StandIn.Library
{
    /// <summary>
    /// The fixed defaults of the settings <see cref="Config"/> holds for the
    /// whole process and <see cref="PlexoOptions"/> holds per service. Options
    /// start from these, never from the process-wide values.
    /// </summary>
    internal static class SettingDefaults
    {
        public const bool SaveHtmlAsZip = false;
        public const bool SkipInvisibleShapes = true;
        public const bool LazyLoading = false;
        public const bool SameImageDetecting = true;
        public const bool AutoOptimizeForLargeCells = true;
        public const bool IslimitShapeOrImage = true;
        public const int MaxShapeOrImageCount = 100;
        public const int MaxTotalShapeOrImageCount = 300;
        public const int MaxShapeOrImageWidthOrHeight = 10000;
        public const int MaxPdfSaveSeconds = 10;
        public const bool IgnoreEmptyContent = true;
        public const bool UsePrintArea = false;
        public const bool IsCollaborative = false;
        public const bool EnableChartClientRendering = false;
        public const int LoadTimeOut = -1;
        public const bool ShowChartSheet = false;
        public const int EmptySheetMaxRow = 30;
        public const int EmptySheetMaxCol = 15;
        public const string PictureCacheDirectory = "picture-cache";
        public const string FileCacheDirectory = "file-cache";
        public const string BaseRouteName = "/plexo";
        public const string MessageTopic = "plexo-messages";
        public const bool AutoFitRowsHeightOnLoad = false;
        public const bool AutoFitColumnsOnLoad = false;
        public const bool RedactionUseClientGenerateId = false;
    }

    /// <summary>
    /// The library's process-wide configuration: every setting is static, so
    /// one value serves every workbook and service made afterwards. Font
    /// folders are registered with <see cref="SetFontFolder"/> (adds one) and
    /// <see cref="SetFontFolders"/> (replaces the list); an instance only shows
    /// them.
    /// </summary>
    public sealed class Config
    {
        // Guards the font list for any managed thread; only managed work runs under it, never Python.
        private static readonly object Gate = new object();
        private static readonly List<(string Folder, bool Recursive)> Fonts = new List<(string, bool)>();

        public static bool SaveHtmlAsZip { get; set; } = SettingDefaults.SaveHtmlAsZip;
        public static bool SkipInvisibleShapes { get; set; } = SettingDefaults.SkipInvisibleShapes;
        public static bool LazyLoading { get; set; } = SettingDefaults.LazyLoading;
        public static bool SameImageDetecting { get; set; } = SettingDefaults.SameImageDetecting;
        public static bool AutoOptimizeForLargeCells { get; set; } = SettingDefaults.AutoOptimizeForLargeCells;
        public static bool IslimitShapeOrImage { get; set; } = SettingDefaults.IslimitShapeOrImage;
        public static int MaxShapeOrImageCount { get; set; } = SettingDefaults.MaxShapeOrImageCount;
        public static int MaxTotalShapeOrImageCount { get; set; } = SettingDefaults.MaxTotalShapeOrImageCount;
        public static int MaxShapeOrImageWidthOrHeight { get; set; } = SettingDefaults.MaxShapeOrImageWidthOrHeight;
        public static int MaxPdfSaveSeconds { get; set; } = SettingDefaults.MaxPdfSaveSeconds;
        public static bool IgnoreEmptyContent { get; set; } = SettingDefaults.IgnoreEmptyContent;
        public static bool UsePrintArea { get; set; } = SettingDefaults.UsePrintArea;
        public static bool IsCollaborative { get; set; } = SettingDefaults.IsCollaborative;
        public static bool EnableChartClientRendering { get; set; } = SettingDefaults.EnableChartClientRendering;

        /// <summary>The PDF options every PDF export uses (one default object at start); null: the defaults of a new <see cref="PdfSaveOptions"/>.</summary>
        public static PdfSaveOptions? CustomPdfSaveOptions { get; set; } = new PdfSaveOptions();

        public static int LoadTimeOut { get; set; } = SettingDefaults.LoadTimeOut;
        public static bool ShowChartSheet { get; set; } = SettingDefaults.ShowChartSheet;
        public static int EmptySheetMaxRow { get; set; } = SettingDefaults.EmptySheetMaxRow;
        public static int EmptySheetMaxCol { get; set; } = SettingDefaults.EmptySheetMaxCol;
        public static string? PictureCacheDirectory { get; set; } = SettingDefaults.PictureCacheDirectory;
        public static string? FileCacheDirectory { get; set; } = SettingDefaults.FileCacheDirectory;
        public static string? BaseRouteName { get; set; } = SettingDefaults.BaseRouteName;
        public static string? MessageTopic { get; set; } = SettingDefaults.MessageTopic;
        public static bool AutoFitRowsHeightOnLoad { get; set; } = SettingDefaults.AutoFitRowsHeightOnLoad;
        public static bool AutoFitColumnsOnLoad { get; set; } = SettingDefaults.AutoFitColumnsOnLoad;
        public static bool RedactionUseClientGenerateId { get; set; } = SettingDefaults.RedactionUseClientGenerateId;

        /// <summary>Adds one font folder.</summary>
        public static void SetFontFolder(string? fontFolder, bool recursive)
        {
            if (fontFolder is null)
            {
                throw new ArgumentNullException(nameof(fontFolder), "The font folder is null.");
            }
            lock (Gate)
            {
                Fonts.Add((fontFolder, recursive));
            }
        }

        /// <summary>Replaces the font folders with these (an empty list clears them).</summary>
        public static void SetFontFolders(string?[]? fontFolders, bool recursive)
        {
            if (fontFolders is null)
            {
                throw new ArgumentNullException(nameof(fontFolders), "The font folder list is null.");
            }
            if (fontFolders.Any(f => f is null))
            {
                throw new ArgumentException("A font folder in the list is null.", nameof(fontFolders));
            }
            lock (Gate)
            {
                Fonts.Clear();
                Fonts.AddRange(fontFolders.Select(f => (f!, recursive)));
            }
        }

        /// <summary>The registered font folders in order.</summary>
        public static IReadOnlyList<string> FontFolders
        {
            get { lock (Gate) { return Fonts.Select(f => f.Folder).ToArray(); } }
        }

        public override string ToString()
        {
            lock (Gate)
            {
                return "Config(FontFolders=[" + string.Join(", ", Fonts.Select(f => f.Folder + (f.Recursive ? " (recursive)" : ""))) + "])";
            }
        }
    }

    /// <summary>
    /// The options one service is built from: the settings of <see cref="Config"/>
    /// per object, with their fixed defaults, plus the service's font folders
    /// (the same array on every read, so a change made through it stays) and
    /// its stream cache.
    /// </summary>
    public sealed class PlexoOptions
    {
        public bool SaveHtmlAsZip { get; set; } = SettingDefaults.SaveHtmlAsZip;
        public bool SkipInvisibleShapes { get; set; } = SettingDefaults.SkipInvisibleShapes;
        public bool LazyLoading { get; set; } = SettingDefaults.LazyLoading;
        public bool SameImageDetecting { get; set; } = SettingDefaults.SameImageDetecting;
        public bool AutoOptimizeForLargeCells { get; set; } = SettingDefaults.AutoOptimizeForLargeCells;
        public bool IslimitShapeOrImage { get; set; } = SettingDefaults.IslimitShapeOrImage;
        public int MaxShapeOrImageCount { get; set; } = SettingDefaults.MaxShapeOrImageCount;
        public int MaxTotalShapeOrImageCount { get; set; } = SettingDefaults.MaxTotalShapeOrImageCount;
        public int MaxShapeOrImageWidthOrHeight { get; set; } = SettingDefaults.MaxShapeOrImageWidthOrHeight;
        public int MaxPdfSaveSeconds { get; set; } = SettingDefaults.MaxPdfSaveSeconds;
        public bool IgnoreEmptyContent { get; set; } = SettingDefaults.IgnoreEmptyContent;
        public bool UsePrintArea { get; set; } = SettingDefaults.UsePrintArea;
        public bool IsCollaborative { get; set; } = SettingDefaults.IsCollaborative;
        public bool EnableChartClientRendering { get; set; } = SettingDefaults.EnableChartClientRendering;
        public PdfSaveOptions? CustomPdfSaveOptions { get; set; }
        public int LoadTimeOut { get; set; } = SettingDefaults.LoadTimeOut;
        public bool ShowChartSheet { get; set; } = SettingDefaults.ShowChartSheet;
        public int EmptySheetMaxRow { get; set; } = SettingDefaults.EmptySheetMaxRow;
        public int EmptySheetMaxCol { get; set; } = SettingDefaults.EmptySheetMaxCol;
        public string? PictureCacheDirectory { get; set; } = SettingDefaults.PictureCacheDirectory;
        public string? FileCacheDirectory { get; set; } = SettingDefaults.FileCacheDirectory;
        public string?[]? FontFolders { get; set; } = Array.Empty<string?>();
        public string? BaseRouteName { get; set; } = SettingDefaults.BaseRouteName;
        public string? MessageTopic { get; set; } = SettingDefaults.MessageTopic;
        public bool AutoFitRowsHeightOnLoad { get; set; } = SettingDefaults.AutoFitRowsHeightOnLoad;
        public bool AutoFitColumnsOnLoad { get; set; } = SettingDefaults.AutoFitColumnsOnLoad;
        public TesselCacheForStream? CacheImp { get; set; }
        public bool RedactionUseClientGenerateId { get; set; } = SettingDefaults.RedactionUseClientGenerateId;

        public override string ToString() =>
            "PlexoOptions(LazyLoading=" + LazyLoading + ", IsCollaborative=" + IsCollaborative + ", FontFolders="
            + (FontFolders is null ? "<null>" : FontFolders.Length.ToString()) + ")";
    }
}
