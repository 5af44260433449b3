"""src/bindings/catalogue: the one declarative description of every wrapped type.

    enums.ENUMS        the wrapped .NET enums
    classes.CLASSES    the wrapped classes and interfaces, and the colour reference
    generics.GENERICS  the generic instantiations
    boundary.SERVICES, HOSTS, TABLES
                       the rest of the managed boundary: protocol and host
                       services, callback tables
    REGISTRATION       the order in which the module start-up registers the types

kinds.py defines every kind a row may name, names.py derives every name a row
implies, rows.py is the row shapes. Plain data, importable by any CPython 3.8+.
"""
from .boundary import CALLBACK_HEADERS, CASTS, HOSTS, SERVICE_HEADERS, SERVICES, TABLES
from .classes import CLASSES
from .enums import ENUMS
from .generics import ELEMENTS, GENERICS

# Every Python type of the module, in start-up order (module attribute names;
# the two generic types go into _shimlab._generic).
REGISTRATION = (
    "_ArrayWrapper_B3A70401", "PdfSecurityOptions", "SheetSet",
    "CoWorkOperationType", "CoWorkUserPermission", "DefaultEditLanguage", "EmfRenderSetting",
    "TesselExceptionType", "PlexoLogLevel", "PlexoLogRolling", "TesselLoadFormat",
    "TesselWarningType", "GridlineType", "PdfCompliance", "PdfCompressionCore",
    "PdfCustomPropertiesExport", "PdfFontEncoding", "PdfOptimizationType",
    "PdfSaveOptions", "OprMessageService", "IWarningCallback", "ITextTranslator",
    "_IterWrapper_B3A70401", "CoWorkUserProvider", "Config", "TesselAbstractCalculationEngine",
    "TesselCacheForStream", "TesselCalculationData", "TesselCellException",
    "PlexoControllerBase", "PrintingPageType", "PlexoLogger", "PlexoPermissionException",
    "PlexoWorkbook", "TesselReferredArea", "TesselUpdateMonitor", "TesselWarningInfo",
    "TesselWorkbookSettings", "IPlexoService", "PlexoOptions", "TextCrossType", "PlexoService",
)

ALL = ENUMS + CLASSES + GENERICS


def by_name():
    """{catalogue name: row} over enums, classes and generics."""
    return dict((t.name, t) for t in ALL)
