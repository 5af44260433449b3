namespace StandIn.Library
{
    // The enums of the stand-in spreadsheet library. Members are in declared
    // order (not sorted); a repeated value is an alias of the earlier name.

    public enum CoWorkOperationType
    {
        View = 0,
        Load = 1,
        LoadSheet = 2,
        GetImage = 3,
        GetOle = 4,
        Edit = 5,
        UpdateCell = 6,
        AddImage = 7,
        CopyImage = 8,
        InsertRow = 9,
        DeleteRow = 10,
        InsertColumn = 11,
        DeleteColumn = 12,
        Download = 13,
        AdminConfig = 14,
        UserManagement = 15,
    }

    public enum CoWorkUserPermission
    {
        ReadOnly = 0,
        Editable = 1,
        Download = 2,
        Admin = 3,
    }

    public enum DefaultEditLanguage
    {
        Auto = 0,
        English = 1,
        Cjk = 2,
    }

    public enum EmfRenderSetting
    {
        EmfOnly = 0,
        EmfPlusPrefer = 1,
    }

    public enum TesselExceptionType
    {
        Chart = 0,
        DataType = 1,
        DataValidation = 2,
        ConditionalFormatting = 3,
        FileFormat = 4,
        Formula = 5,
        InvalidData = 6,
        InvalidOperator = 7,
        IncorrectPassword = 8,
        Limitation = 10,
        PageSetup = 11,
        PivotTable = 12,
        Shape = 13,
        Sparkline = 14,
        SheetName = 15,
        SheetType = 16,
        Interrupted = 17,
        IO = 18,
        Permission = 19,
        UnsupportedFeature = 20,
        UnsupportedStream = 21,
        UndisclosedInformation = 22,
    }

    public enum PlexoLogLevel
    {
        Debug = 0,
        Info = 1,
        Warn = 2,
        Error = 3,
        None = 4,
    }

    public enum PlexoLogRolling
    {
        None = 0,
        Daily = 1,
        Monthly = 3,
    }

    public enum TesselLoadFormat
    {
        Auto = 0,
        Csv = 1,
        Xlsx = 6,
        Tsv = 11,
        TabDelimited = 11,
        Html = 12,
        MHtml = 13,
        Ods = 14,
        Excel97To2003 = 5,
        SpreadsheetML = 15,
        Xlsb = 16,
        Ots = 31,
        Numbers = 56,
        Fods = 59,
        Sxc = 60,
        Xml = 51,
        Epub = 52,
        Azw3 = 53,
        Chm = 54,
        Markdown = 55,
        Unknown = 255,
        Image = 254,
        Json = 513,
        Dif = 30,
        Dbf = 515,
    }

    public enum TesselWarningType
    {
        Chart = 0,
        DataType = 1,
        DataValidation = 2,
        ConditionalFormatting = 3,
        FileFormat = 4,
        Formula = 5,
        InvalidData = 6,
        InvalidOperator = 7,
        IncorrectPassword = 8,
        Limitation = 10,
        PageSetup = 11,
        PivotTable = 12,
        Shape = 13,
        Sparkline = 14,
        SheetName = 15,
        SheetType = 16,
        Interrupted = 17,
        IO = 18,
        Permission = 19,
        UnsupportedFeature = 20,
        UnsupportedStream = 21,
        UndisclosedInformation = 22,
        FileCorrupted = 23,
        DefinedName = 24,
        Font = 25,
        AutoFilter = 26,
        FontSubstitution = 27,
    }

    public enum GridlineType
    {
        Dotted = 0,
        Hair = 1,
    }

    public enum PdfCompliance
    {
        Pdf14 = 0,
        Pdf15 = 3,
        Pdf16 = 4,
        Pdf17 = 5,
        PdfA1b = 1,
        PdfA1a = 2,
        PdfA2b = 6,
        PdfA2u = 7,
        PdfA2a = 8,
        PdfA3b = 9,
        PdfA3u = 10,
        PdfA3a = 11,
    }

    public enum PdfCompressionCore
    {
        None = 0,
        Rle = 1,
        Lzw = 2,
        Flate = 3,
    }

    public enum PdfCustomPropertiesExport
    {
        None = 0,
        Standard = 1,
    }

    public enum PdfFontEncoding
    {
        Identity = 0,
        AnsiPrefer = 1,
    }

    public enum PdfOptimizationType
    {
        Standard = 0,
        MinimumSize = 1,
    }

    public enum PrintingPageType
    {
        Default = 0,
        IgnoreBlank = 1,
        IgnoreStyle = 2,
    }

    public enum TextCrossType
    {
        Default = 1,
        CrossKeep = 2,
        CrossOverride = 3,
        StrictInCell = 4,
    }
}
