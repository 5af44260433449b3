"""src/bindings/catalogue/enums.py: the wrapped .NET enums.

One row per enum: tag, Python name, member rows (NAME, value) in declared
order (not sorted; a repeated value makes the later name an alias), and the
converters the class bindings use ("arg": a parameter or a setter takes it,
"result": a result or a getter gives it).
"""
from .rows import enum

ENUMS = (
    enum("3D19BE78", "CoWorkOperationType", [
        ("VIEW", 0), ("LOAD", 1), ("LOAD_SHEET", 2), ("GET_IMAGE", 3), ("GET_OLE", 4),
        ("EDIT", 5), ("UPDATE_CELL", 6), ("ADD_IMAGE", 7), ("COPY_IMAGE", 8),
        ("INSERT_ROW", 9), ("DELETE_ROW", 10), ("INSERT_COLUMN", 11), ("DELETE_COLUMN", 12),
        ("DOWNLOAD", 13), ("ADMIN_CONFIG", 14), ("USER_MANAGEMENT", 15),
    ], converters=(), published=True),
    enum("123B2CE6", "CoWorkUserPermission", [
        ("READ_ONLY", 0), ("EDITABLE", 1), ("DOWNLOAD", 2), ("ADMIN", 3),
    ], published=True),
    enum("D02110DC", "DefaultEditLanguage", [
        ("AUTO", 0), ("ENGLISH", 1), ("CJK", 2),
    ], published=True),
    enum("4F0456BF", "EmfRenderSetting", [
        ("EMF_ONLY", 0), ("EMF_PLUS_PREFER", 1),
    ], published=True),
    enum("E275456B", "TesselExceptionType", [
        ("CHART", 0), ("DATA_TYPE", 1), ("DATA_VALIDATION", 2), ("CONDITIONAL_FORMATTING", 3),
        ("FILE_FORMAT", 4), ("FORMULA", 5), ("INVALID_DATA", 6), ("INVALID_OPERATOR", 7),
        ("INCORRECT_PASSWORD", 8), ("LIMITATION", 10), ("PAGE_SETUP", 11), ("PIVOT_TABLE", 12),
        ("SHAPE", 13), ("SPARKLINE", 14), ("SHEET_NAME", 15), ("SHEET_TYPE", 16),
        ("INTERRUPTED", 17), ("IO", 18), ("PERMISSION", 19), ("UNSUPPORTED_FEATURE", 20),
        ("UNSUPPORTED_STREAM", 21), ("UNDISCLOSED_INFORMATION", 22),
    ], converters=("result",), published=True),
    enum("0654339B", "PlexoLogLevel", [
        ("DEBUG", 0), ("INFO", 1), ("WARN", 2), ("ERROR", 3), ("NONE", 4),
    ], published=True),
    enum("DD705F06", "PlexoLogRolling", [
        ("NONE", 0), ("DAILY", 1), ("MONTHLY", 3),
    ], converters=("arg",), published=True),
    enum("D0FB7428", "TesselLoadFormat", [
        ("AUTO", 0), ("CSV", 1), ("XLSX", 6), ("TSV", 11), ("TAB_DELIMITED", 11), ("HTML", 12),
        ("M_HTML", 13), ("ODS", 14), ("EXCEL_97_TO_2003", 5), ("SPREADSHEET_ML", 15),
        ("XLSB", 16), ("OTS", 31), ("NUMBERS", 56), ("FODS", 59), ("SXC", 60), ("XML", 51),
        ("EPUB", 52), ("AZW3", 53), ("CHM", 54), ("MARKDOWN", 55), ("UNKNOWN", 255),
        ("IMAGE", 254), ("JSON", 513), ("DIF", 30), ("DBF", 515),
    ], published=True),
    enum("FFFE9117", "TesselWarningType", [
        ("CHART", 0), ("DATA_TYPE", 1), ("DATA_VALIDATION", 2), ("CONDITIONAL_FORMATTING", 3),
        ("FILE_FORMAT", 4), ("FORMULA", 5), ("INVALID_DATA", 6), ("INVALID_OPERATOR", 7),
        ("INCORRECT_PASSWORD", 8), ("LIMITATION", 10), ("PAGE_SETUP", 11), ("PIVOT_TABLE", 12),
        ("SHAPE", 13), ("SPARKLINE", 14), ("SHEET_NAME", 15), ("SHEET_TYPE", 16),
        ("INTERRUPTED", 17), ("IO", 18), ("PERMISSION", 19), ("UNSUPPORTED_FEATURE", 20),
        ("UNSUPPORTED_STREAM", 21), ("UNDISCLOSED_INFORMATION", 22), ("FILE_CORRUPTED", 23),
        ("DEFINED_NAME", 24), ("FONT", 25), ("AUTO_FILTER", 26), ("FONT_SUBSTITUTION", 27),
    ], published=True),
    enum("9B747197", "GridlineType", [
        ("DOTTED", 0), ("HAIR", 1),
    ], published=True),
    enum("6A09159A", "PdfCompliance", [
        ("PDF14", 0), ("PDF15", 3), ("PDF16", 4), ("PDF17", 5), ("PDF_A1B", 1), ("PDF_A1A", 2),
        ("PDF_A2B", 6), ("PDF_A2U", 7), ("PDF_A2A", 8), ("PDF_A3B", 9), ("PDF_A3U", 10),
        ("PDF_A3A", 11),
    ], published=True),
    enum("6249FE8D", "PdfCompressionCore", [
        ("NONE", 0), ("RLE", 1), ("LZW", 2), ("FLATE", 3),
    ], published=True),
    enum("C1E69130", "PdfCustomPropertiesExport", [
        ("NONE", 0), ("STANDARD", 1),
    ], published=True),
    enum("2FA922A2", "PdfFontEncoding", [
        ("IDENTITY", 0), ("ANSI_PREFER", 1),
    ], published=True),
    enum("96225811", "PdfOptimizationType", [
        ("STANDARD", 0), ("MINIMUM_SIZE", 1),
    ], published=True),
    enum("6FA513D2", "PrintingPageType", [
        ("DEFAULT", 0), ("IGNORE_BLANK", 1), ("IGNORE_STYLE", 2),
    ], published=True),
    enum("1E77013E", "TextCrossType", [
        ("DEFAULT", 1), ("CROSS_KEEP", 2), ("CROSS_OVERRIDE", 3), ("STRICT_IN_CELL", 4),
    ], published=True),
)
