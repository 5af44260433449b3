// Interned identifier strings, made once per run of the start-up road and never
// released. The lists are in interning order.
#pragma once
#include "interop/interop.h"
#include "reverse_calls.gen.h"

// Each entry X(name, text) pairs a global with its text. The same list is expanded three ways:
// declared extern "C" below, defined as nullptr in identifiers.cpp, and assigned from
// PyUnicode_InternFromString in fn_intern_static_ucso. Adding one line here therefore gives a new
// global that is ready after start-up. Several entries are keys read elsewhere: "VERSION" and
// "_BACKWARD_COMPATIBILITY_THRESHOLD" are the sibling attributes checked on import,
// "_quorin_clr_host" and "_qrnsc2p_handle" are type-dictionary marker keys, and "os.path",
// "dirname" and "join" build the hook-folder list.
#define QRN_SHARED_IDENTIFIERS(X)                                       \
    X(PyWrpIdStr_Empty, "")                                             \
    X(PyWrpIdRawIo_Write, "write")                                      \
    X(PyWrpIdRawIo_ReadInto, "readinto")                                \
    X(PyWrpIdRawIo_Seek, "seek")                                        \
    X(PyWrpIdRawIo_Flush, "flush")                                      \
    X(PyWrpIdRawIo_Close, "close")                                      \
    X(PyWrpIdRawIo_Closed, "closed")                                    \
    X(PyWrpIdRawIo_Readable, "readable")                                \
    X(PyWrpIdRawIo_Writable, "writable")                                \
    X(PyWrpIdRawIo_Seekable, "seekable")                                \
    X(PyWrpIdRawIo_Tell, "tell")                                        \
    X(PyWrpIdRawIo_Truncate, "truncate")                                \
    X(PyWrpIdMarkattr_QuorinClrHost, "_quorin_clr_host")                \
    X(PyWrpIdMarkattr_QuorinClrCastableObj, "_quorin_clr_castable_obj") \
    X(PyWrpIdTypeName_EnumType, "EnumType")                             \
    X(PyWrpIdTypeName_IntEnum, "IntEnum")                               \
    X(PyWrpIdTypeName_IntFlag, "IntFlag")                               \
    X(PyWrpIdTypeName_Uuid, "UUID")                                     \
    X(PyWrpIdTypeName_Decimal, "Decimal")                               \
    X(PyWrpIdTypeName_DecimalTuple, "DecimalTuple")                     \
    X(PyWrpIdTypeName_RawIOBase, "RawIOBase")                           \
    X(PyWrpIdTypeName_BufferedIOBase, "BufferedIOBase")                 \
    X(PyWrpIdTypeName_BytesAsStream, "BytesAsStream")                   \
    X(PyWrpIdTypeName_DateTime, "datetime")                             \
    X(PyWrpIdTypeName_TimeZone, "timezone")                             \
    X(PyWrpIdUuid_BytesLe, "bytes_le")                                  \
    X(PyWrpIdDecimal_Exponent, "exponent")                              \
    X(PyWrpIdDecimal_Sign, "sign")                                      \
    X(PyWrpIdDecimal_Digits, "digits")                                  \
    X(PyWrpIdDecimal_AsTuple, "as_tuple")                               \
    X(PyWrpIdDateTime_TzInfo, "tzinfo")                                 \
    X(PyWrpIdDateTime_UtcOffset, "utcoffset")                           \
    X(PyWrpIdDateTime_Utc, "utc")                                       \
    X(PyWrpIdList_Extend, "extend")                                     \
    X(PyWrpIdList_Pop, "pop")                                           \
    X(PyWrpIdList_Clear, "clear")                                       \
    X(PyWrpIdList_Remove, "remove")                                     \
    X(PyWrpIdList_Index, "index")                                       \
    X(PyWrpIdOsPath_DirName, "dirname")                                 \
    X(PyWrpIdOsPath_Join, "join")                                       \
    X(PyWrpIdTraceBack_FormatException, "format_exception")             \
    X(PyWrpIdTraceBack_FormatExceptionOnly, "format_exception_only")    \
    X(PyWrpIdTraceBack_FormatExceptionWarning, "FormatCallbackException") \
    X(PyWrpIdTraceBack_Unknown, "<unknown>")                            \
    X(PyWrpIdType_QualName, "__qualname__")                             \
    X(PyWrpIdWeakref_Finalize, "finalize")                              \
    X(PyWrpIdOwn_Version, "VERSION")                                    \
    X(PyWrpIdOwn_BackwardCompatibilityThreshold, "_BACKWARD_COMPATIBILITY_THRESHOLD") \
    X(PyWrpIdCastMeth_TypeOf, "_type_of")                               \
    X(PyWrpIdCastMeth_AsUniEnum, "_as_uni_enum")                        \
    X(PyWrpIdTypeName_PurePath, "PurePath")                             \
    X(PyWrpIdCastMeth_AssertTp, "_qrnsc2p_asserttp")                    \
    X(PyWrpIdCastMeth_GetTpExtraBind, "_qrnsc2p_gettpextrabind")        \
    X(PyWrpIdCastMeth_GetTpExtraTie, "_qrnsc2p_gettpextratie")          \
    X(PyWrpIdMarkattr_Handle, "_qrnsc2p_handle")                        \
    X(PyWrpIdModuleName_Enum, "enum")                                   \
    X(PyWrpIdModuleName_Uuid, "uuid")                                   \
    X(PyWrpIdModuleName_Decimal, "decimal")                             \
    X(PyWrpIdModuleName_Io, "io")                                       \
    X(PyWrpIdModuleName_DateTime, "datetime")                           \
    X(PyWrpIdModuleName_PathLib, "pathlib")                             \
    X(PyWrpIdModuleName_QuorinZenTak, "quorin.zentak")                  \
    X(PyWrpIdModuleName_Weakref, "weakref")                             \
    X(PyWrpIdFuncName_Super, "super")                                   \
    X(PyWrpIdModuleName_Builtins, "builtins")                           \
    X(PyWrpIdObject_Repr, "__repr__")                                   \
    X(PyWrpIdObject_Hash, "__hash__")                                   \
    X(PyWrpIdObject_LT, "__lt__")                                       \
    X(PyWrpIdObject_LE, "__le__")                                       \
    X(PyWrpIdObject_EQ, "__eq__")                                       \
    X(PyWrpIdObject_NE, "__ne__")                                       \
    X(PyWrpIdObject_GT, "__gt__")                                       \
    X(PyWrpIdObject_GE, "__ge__")                                       \
    X(PyWrpIdObject_Init, "__init__")                                   \
    X(PyWrpIdModuleName_OsPath, "os.path")

// The module's own set: sibling module and type names, then the reverse-call
// names (generated from the catalogue's Python-implementable rows:
// reverse_calls.gen.h).
#define QRN_OWN_IDENTIFIERS(X)                \
    X(PyWrpIdUcsO_C6067AD5, "quorin.mirelle")  \
    X(PyWrpIdUcsO_09723943, "quorin.pinterra") \
    X(PyWrpIdUcsO_15FC0AB4, "quorin.holdrin")  \
    X(PyWrpIdUcsO_1DFEF1EF, "Type")            \
    X(PyWrpIdUcsO_E80999FE, "Object")          \
    X(PyWrpIdUcsO_BEAD0F5C, "Enum")            \
    X(PyWrpIdUcsO_18668428, "Color")           \
    QRN_REVERSE_CALL_IDENTIFIERS(X)

// extern "C" gives each global an unmangled C name, so code built separately can refer to it by
// the identifier shown in the list.
#define QRN_DECLARE_IDENTIFIER(name, text) extern "C" QRN_VISIBLE PyObject* name;
// The own set also carries the reverse-call names from QRN_REVERSE_CALL_IDENTIFIERS, so those
// become globals the same way.
QRN_SHARED_IDENTIFIERS(QRN_DECLARE_IDENTIFIER)
QRN_OWN_IDENTIFIERS(QRN_DECLARE_IDENTIFIER)
#undef QRN_DECLARE_IDENTIFIER

// Points at the pointer to {"quorin.pinterra", "Color", NULL}: the import path of
// the one foreign type the type helpers name by index.
extern "C" QRN_VISIBLE PyObject*** PyWrpIdUcsbTpNamesGlobAreaSign;

// Interns the shared set; results are not checked (a NULL fails its first user).
void fn_intern_static_ucso();
// Interns the module's own set and, on the first run, fills the foreign type
// path area.
void wrpPyj_mlof_FFFFFF_dynamic_ucso();
