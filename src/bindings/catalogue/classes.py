"""src/bindings/catalogue/classes.py: the wrapped classes and interfaces.

One row per type: tag, managed type name, shape, then in bind order its
constructors, its methods (managed declaration order, each with its overloads
in the order they are tried), its instance properties and its static
properties. Kinds are those of kinds.py; every other name follows from
names.py. `converters` lists the converters other members use.
"""
from .rows import C, M, O, P

_FMT = "enum:TesselLoadFormat"
_PERMISSION = "enum:CoWorkUserPermission"

# Members PlexoService and IPlexoService share, with the same keywords, kinds and
# results; each type lists the ones it has in its own bind order.
_SERVICE = dict((m.managed, m) for m in (
    M("GetWarningCallback", O(result="iface:IWarningCallback")),
    M("SetWarningCallback", O(("callback", "iface:IWarningCallback"))),
    M("CheckInCacheForCollaborative", O(("uid", "str"), result="bool")),
    M("UpdateCell", O(("p", "str"), ("uid", "str"), result="built")),
    M("DetailStreamJsonWithUid", O(("stream", "stream"), ("file_path", "str"), ("uid", "str"))),
    M("DetailStreamJson", O(("stream", "stream"), ("file_path", "str"))),
    M("LazyLoadingStreamJson", O(("stream", "stream"), ("sheet_name", "str"), ("uid", "str"))),
    M("AddImage", O(("p", "str"), ("uid", "str"), ("iscontrol", "str"),
                    ("file_input_stream", "stream"), result="built")),
    M("AddImageByURL", O(("p", "str"), ("uid", "str"), ("imageurl", "str"), result="built")),
    M("CopyImage", O(("p", "str"), ("uid", "str"), result="built")),
    M("Load", O(("uid", "str"), ("filename", "str"), result="built")),
    M("Image", O(("uid", "str"), ("picid", "str"), result="stream")),
    M("Ole", O(("uid", "str"), ("sheetname", "str"), ("oleid", "int32"), ("label", "outref"),
               result="built")),
    M("ImageUrl", O(("base_url", "str"), ("picid", "str"), ("uid", "str"), result="built")),
    M("GetFile", O(("fileid", "str"), result="stream")),
    M("Download", O(("p", "str"), ("uid", "str"), ("filename", "str"), result="built")),
    M("Destroy", O()),
))


def _service(*names):
    return [_SERVICE[n] for n in names]


# The settings Config holds process-wide (static properties) and PlexoOptions
# per service (instance properties): one row each, in PlexoOptions' order;
# Config lacks the ones only a service has.
_SETTINGS = (
    P("SaveHtmlAsZip", "bool"),
    P("SkipInvisibleShapes", "bool"),
    P("LazyLoading", "bool"),
    P("SameImageDetecting", "bool"),
    P("AutoOptimizeForLargeCells", "bool"),
    P("IslimitShapeOrImage", "bool"),
    P("MaxShapeOrImageCount", "int32"),
    P("MaxTotalShapeOrImageCount", "int32"),
    P("MaxShapeOrImageWidthOrHeight", "int32"),
    P("MaxPdfSaveSeconds", "int32"),
    P("IgnoreEmptyContent", "bool"),
    P("UsePrintArea", "bool"),
    P("IsCollaborative", "bool"),
    P("EnableChartClientRendering", "bool"),
    P("CustomPdfSaveOptions", "class:PdfSaveOptions"),
    P("LoadTimeOut", "int32"),
    P("ShowChartSheet", "bool"),
    P("EmptySheetMaxRow", "int32"),
    P("EmptySheetMaxCol", "int32"),
    P("PictureCacheDirectory", "str"),
    P("FileCacheDirectory", "str"),
    P("FontFolders", "strarr"),
    P("BaseRouteName", "str"),
    P("MessageTopic", "str"),
    P("AutoFitRowsHeightOnLoad", "bool"),
    P("AutoFitColumnsOnLoad", "bool"),
    P("CacheImp", "class:TesselCacheForStream"),
    P("RedactionUseClientGenerateId", "bool"),
)
_SERVICE_ONLY_SETTINGS = ("FontFolders", "CacheImp")


CLASSES = (
    C("B4D1940E", "PlexoWorkbook", "sealed", published=True,
      ctors=[O()],
      methods=[
          M("ImportExcelFile",
            O(("uid", "str"), ("file_name", "str"), ("password", "str")),
            O(("uid", "str"), ("file_name", "str")),
            O(("file_name", "str")),
            O(("uid", "str"), ("filestream", "stream"), ("format", _FMT), ("password", "str")),
            O(("uid", "str"), ("filestream", "stream"), ("format", _FMT)),
            O(("filestream", "stream"), ("format", _FMT), ("password", "str")),
            O(("filestream", "stream"), ("format", _FMT))),
          M("ExportToJson", O(("filename", "str"), result="built"), O(result="built")),
          M("SaveToExcelFile", O(("stream", "stream")), O(("path", "str"))),
          M("SaveToPdf", O(("path", "str")), O(("stream", "stream"))),
          M("SaveToXlsx", O(("path", "str")), O(("stream", "stream"))),
          M("SaveToHtml", O(("path", "str")), O(("stream", "stream"))),
          M("JsonToStreamByUid", O(("stream", "stream"), ("uid", "str"), ("filename", "str"),
                                   result="bool")),
          M("JsonToStream", O(("stream", "stream"), ("filename", "str"))),
          M("LazyLoadingStream", O(("stream", "stream"), ("uid", "str"), ("sheet_name", "str"))),
          M("GetJsonStrByUid", O(("uid", "str"), ("filename", "str"), result="built")),
          M("LazyLoadingJsonStr", O(("uid", "str"), ("sheet_name", "str"), result="built")),
          M("GetUidForFile", O(("file_name", "str"), result="built"), static=True),
          M("ImportExcelFileFromJson", O(("json", "str"))),
          M("MergeExcelFileFromJson", O(("uid", "str"), ("json", "str"))),
          M("SaveToCacheWithFileName", O(("uid", "str"), ("filename", "str"), ("password", "str"))),
          M("GetImageStream", O(("uid", "str"), ("picid", "str"), ("cachedir", "str"),
                                result="stream"), static=True),
          M("GetOle", O(("uid", "str"), ("sheetname", "str"), ("oleid", "int32"),
                        ("label", "outref"), result="built")),
          M("CheckInCacheForCollaborative", O(("uid", "str"), result="bool")),
          M("UpdateCell", O(("p", "str"), ("uid", "str"), result="built")),
          M("RedactFile", O(("excel_file_path", "str"), ("uid", "str"),
                            ("array_of_redaction_opr", "strarr"))),
          M("SetTransParentView", O(("excel_file_path", "str"), ("uid", "str"),
                                    ("is_transparent", "bool"))),
          M("BurnRedactionFile", O(("excel_file_path", "str"), ("uid", "str"))),
          M("Dispose", O()),
          M("InsertImage", O(("uid", "str"), ("p", "str"), ("s", "stream"), ("image_url", "str"),
                             result="built")),
          M("CopyImageOrShape", O(("uid", "str"), ("p", "str"), result="built")),
          M("ErrorJson", O(("msg", "str"), result="built")),
          M("GetTesselLoadFormat", O(("extension", "str"), result=_FMT), static=True),
          M("GetImageUrl", O(("uid", "str"), ("picid", "str"), ("delimiter", "str"),
                             result="built"), static=True),
          M("SetImageUrlBase", O(("base_image_url", "str")), static=True),
      ],
      props=[
          P("Settings", "class:TesselWorkbookSettings"),
          P("WarningCallback", "iface:IWarningCallback"),
          P("CacheDirectory", "str"),
      ],
      static_props=[
          P("CacheImp", "class:TesselCacheForStream"),
          P("CalculateEngine", "class:TesselAbstractCalculationEngine"),
          P("UpdateMonitor", "class:TesselUpdateMonitor"),
          P("pictureType", "object", readonly=True, python="PICTURE_TYPE"),
      ]),

    C("A9EFBA09", "PlexoService", "sealed", disposable=True, gate_refs=["protocol:Disposable"], published=True,
      ctors=[O(("options", "class:PlexoOptions"))],
      methods=_service(
          "GetWarningCallback", "SetWarningCallback", "CheckInCacheForCollaborative",
          "UpdateCell", "DetailStreamJsonWithUid", "DetailStreamJson", "LazyLoadingStreamJson",
          "AddImage", "AddImageByURL", "CopyImage", "Load", "Image", "Ole", "ImageUrl",
          "GetFile", "Download", "Destroy"),
      props=[P("Settings", "class:TesselWorkbookSettings")]),

    C("483B70E6", "IPlexoService", "interface", disposable=True, gate_refs=["protocol:Disposable"], published=True,
      converters=["arg"],
      methods=_service(
          "UpdateCell", "CheckInCacheForCollaborative", "DetailStreamJsonWithUid",
          "DetailStreamJson", "LazyLoadingStreamJson", "AddImage", "AddImageByURL", "CopyImage",
          "Load", "Image", "Ole", "ImageUrl", "GetFile", "Download", "GetWarningCallback",
          "SetWarningCallback")),

    C("15CA32EC", "PlexoControllerBase", "sealed", published=True,
      ctors=[O(("plexo_service", "iface:IPlexoService"))]),

    C("97DBE8B2", "ITextTranslator", "sealed", published=True),

    C("AEDA149B", "OprMessageService", "sealed", published=True,
      ctors=[O()]),

    C("DED202F6", "TesselCacheForStream", "sealed", converters=["arg", "result"], published=True,
      methods=[
          M("SaveStream", O(("s", "stream"), ("uid", "str"))),
          M("LoadStream", O(("uid", "str"), result="stream")),
          M("IsExisted", O(("uid", "str"), result="bool")),
          M("GetFileUrl", O(("uid", "str"), result="built")),
      ]),

    # The two types Python code implements: every method is also a reverse call,
    # whose Python result `reverse_out` converts (reverse-call table: these
    # methods in catalogue order), looked up by the interned identifier
    # PyWrpIdUcsO_<interned>.
    C("086E07AA", "CoWorkUserProvider", "python-implementable", published=True,
      methods=[
          M("GetCurrentUserName", O(result="built"), reverse_out="str", interned="AB9379AD"),
          M("GetCurrentUserId", O(result="int64"), reverse_out="int64", interned="F15C890A"),
          M("GetPermission", O(result=_PERMISSION), reverse_out=_PERMISSION, interned="87C5D79A"),
      ]),

    C("0F7060BE", "IWarningCallback", "python-implementable", converters=["arg", "result"], published=True,
      methods=[
          M("Warning", O(("warning_info", "class:TesselWarningInfo")), interned="FF7287D9"),
      ]),

    C("5A53DDBB", "TesselAbstractCalculationEngine", "sealed", converters=["arg", "result"], published=True,
      methods=[
          M("Calculate", O(("data", "class:TesselCalculationData"))),
      ]),

    C("9CBAC104", "TesselCalculationData", "sealed", converters=["arg"], published=True,
      methods=[
          M("GetParamValue", O(("index", "int32"), result="built")),
          M("GetParamText", O(("index", "int32"), result="built")),
      ],
      props=[
          P("CalculatedValue", "object"),
          P("Row", "int32", readonly=True),
          P("Column", "int32", readonly=True),
          P("StringValue", "str", readonly=True),
          P("Value", "object", readonly=True),
          P("Formula", "str", readonly=True),
          P("SheetName", "str", readonly=True),
          P("FunctionName", "str", readonly=True),
          P("ParamCount", "int32", readonly=True),
      ]),

    C("F761F805", "TesselReferredArea", "sealed", published=True,
      methods=[
          M("GetValues", O(result="built")),
          M("GetValue", O(("row_offset", "int32"), ("col_offset", "int32"), result="built")),
      ],
      props=[
          P("IsExternalLink", "bool", readonly=True),
          P("ExternalFileName", "str", readonly=True),
          P("SheetName", "str", readonly=True),
          P("IsArea", "bool", readonly=True),
          P("EndColumn", "int32", readonly=True),
          P("StartColumn", "int32", readonly=True),
          P("EndRow", "int32", readonly=True),
          P("StartRow", "int32", readonly=True),
      ]),

    C("C8D3962F", "TesselUpdateMonitor", "sealed", converters=["arg", "result"], published=True,
      methods=[
          M("AfterUpdate", O(("op", "str"), ("uid", "str"), ("cells", "arraylist"))),
      ]),

    C("7170DBA3", "TesselWarningInfo", "sealed", converters=["arg", "result"], published=True,
      ctors=[O()],
      props=[
          P("Type", "enum:TesselWarningType"),
          P("Description", "str"),
          P("CorrectedObject", "object"),
          P("ErrorObject", "object"),
      ]),

    C("4403BCF2", "TesselCellException", "sealed", published=True,
      methods=[
          M("ToString", O(result="built")),
      ],
      props=[
          P("Code", "enum:TesselExceptionType", readonly=True),
      ]),

    C("307B0425", "PlexoPermissionException", "sealed", published=True,
      ctors=[
          O(("operation", "str"), ("required_permission", _PERMISSION),
            ("current_permission", _PERMISSION)),
          O(("message", "str"), ("operation", "str"), ("required_permission", _PERMISSION),
            ("current_permission", _PERMISSION)),
      ],
      methods=[
          M("GetRequiredPermission", O(result=_PERMISSION)),
          M("GetCurrentPermission", O(result=_PERMISSION)),
          M("GetOperation", O(result="built")),
      ]),

    C("C83D9C2B", "SheetSet", "sealed", published=True,
      ctors=[
          O(("sheet_indexes", "int32arr")),
          O(("sheet_names", "strarr")),
      ]),

    C("30392A49", "TesselWorkbookSettings", "sealed", converters=["arg", "result"], published=True,
      ctors=[O()],
      props=[
          P("MaxIteration", "int32"),
          P("Iteration", "bool"),
          P("ForceFullCalculate", "bool"),
          P("CreateCalcChain", "bool"),
          P("ReCalculateOnOpen", "bool"),
          P("PrecisionAsDisplayed", "bool"),
          P("Date1904", "bool"),
          P("EnableMacros", "bool"),
          P("CheckCustomNumberFormat", "bool"),
          P("CheckExcelRestriction", "bool"),
          P("Author", "str"),
      ]),

    # The drawing module's colour: no Python type of its own, only the
    # converters and the assignability check bound on a generic-side class.
    C("18668428", "Color", "reference", converters=["arg", "result"],
      managed_class="Quorin.Shimlab.Generic.WrpQr_Color_18668428",
      library_type="System.Drawing.Color", module="quorin.pinterra", published=True),

    C("DFEFEDAB", "Config", "sealed", published=True,
      ctors=[O()],
      methods=[
          M("SetFontFolder", O(("font_folder", "str"), ("recursive", "bool")), static=True),
          M("SetFontFolders", O(("font_folders", "strarr"), ("recursive", "bool")), static=True),
      ],
      static_props=[p for p in _SETTINGS if p.managed not in _SERVICE_ONLY_SETTINGS]),

    C("84B61EED", "PlexoOptions", "sealed", converters=["arg"], published=True,
      ctors=[O()],
      props=list(_SETTINGS)),

    C("48C3BE97", "PlexoLogger", "static-only", published=True,
      methods=[
          M("SetLogFile",
            O(("file_path", "str")),
            O(("file_path", "str"), ("append", "bool")), static=True),
          M("SetLogDirectory",
            O(("directory", "str")),
            O(("directory", "str"), ("rolling", "enum:PlexoLogRolling")),
            O(("directory", "str"), ("rolling", "enum:PlexoLogRolling"), ("file_prefix", "str")),
            static=True),
          M("CloseLogFile", O(), static=True),
          M("Debug", O(("message", "str")), static=True),
          M("Info", O(("message", "str")), static=True),
          M("Warn", O(("message", "str")), static=True),
          M("Error", O(("message", "str")), static=True),
          M("Log", O(("level", "enum:PlexoLogLevel"), ("message", "str")), static=True),
      ],
      static_props=[
          P("Level", "enum:PlexoLogLevel"),
          P("EnableConsoleOutput", "bool"),
          P("EnableFileOutput", "bool"),
          P("LogFilePath", "str", readonly=True),
          P("MaxFileSize", "int64"),
      ]),

    C("06C05D7F", "PdfSaveOptions", "sealed", converters=["arg", "result"], published=True,
      ctors=[O()],
      methods=[
          M("SetSheetSet", O(("sheet_indexes", "int32arr")), O(("sheet_names", "strarr"))),
          M("SetImageResample", O(("desired_ppi", "int32"), ("jpeg_quality", "int32"))),
      ],
      props=[
          P("FontEncoding", "enum:PdfFontEncoding"),
          P("DisplayDocTitle", "bool"),
          P("ExportDocumentStructure", "bool"),
          P("CustomPropertiesExport", "enum:PdfCustomPropertiesExport"),
          P("OptimizationType", "enum:PdfOptimizationType"),
          P("Producer", "str"),
          P("CreatedTime", "datetime"),
          P("PdfCompression", "enum:PdfCompressionCore"),
          P("CalculateFormula", "bool"),
          P("SecurityOptions", "class:PdfSecurityOptions", readonly=True),
          P("Compliance", "enum:PdfCompliance"),
          P("EmbedStandardWindowsFonts", "bool"),
          P("EmbedAttachments", "bool"),
          P("DefaultEditLanguage", "enum:DefaultEditLanguage"),
          P("TextCrossType", "enum:TextCrossType"),
          P("GridlineColor", "color"),
          P("GridlineType", "enum:GridlineType"),
          P("PrintingPageType", "enum:PrintingPageType"),
          P("EmfRenderSetting", "enum:EmfRenderSetting"),
          P("PageCount", "int32"),
          P("PageIndex", "int32"),
          P("IgnoreError", "bool"),
          P("OutputBlankPageWhenNothingToPrint", "bool"),
          P("DefaultFont", "str"),
          P("CheckWorkbookDefaultFont", "bool"),
          P("CheckFontCompatibility", "bool"),
          P("IsFontSubstitutionCharGranularity", "bool"),
          P("OnePagePerSheet", "bool"),
          P("AllColumnsInOnePagePerSheet", "bool"),
      ]),

    C("F9F48D86", "PdfSecurityOptions", "sealed", converters=["result"], published=True,
      ctors=[O()],
      props=[
          P("UserPassword", "str"),
          P("OwnerPassword", "str"),
          P("PrintPermission", "bool"),
          P("ModifyDocumentPermission", "bool"),
          P("AnnotationsPermission", "bool"),
          P("FillFormsPermission", "bool"),
          P("ExtractContentPermission", "bool"),
          P("AccessibilityExtractContent", "bool"),
          P("AssembleDocumentPermission", "bool"),
          P("FullQualityPrintPermission", "bool"),
      ]),
)
