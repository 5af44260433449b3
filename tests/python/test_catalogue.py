"""The binding catalogue: sound as a whole, and holding the facts a slip of
transcription would break (member tables, bind orders, entry counts, names)."""
import copy
import enum
import os
import sys
import types
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "tools", "bindgen"))
import check_catalogue  # noqa: E402

cat = check_catalogue.load()
names = cat.names


def mutated(change):
    """validate() of a copy of the catalogue after `change(rows by name)`."""
    ns = types.SimpleNamespace(kinds=cat.kinds, names=names, ELEMENTS=cat.ELEMENTS,
                               REGISTRATION=cat.REGISTRATION)
    ns.ENUMS, ns.CLASSES, ns.GENERICS = copy.deepcopy((cat.ENUMS, cat.CLASSES, cat.GENERICS))
    ns.ALL = ns.ENUMS + ns.CLASSES + ns.GENERICS
    ns.by_name = lambda: dict((t.name, t) for t in ns.ALL)
    change(ns.by_name())
    return check_catalogue.validate(ns)


def mutated_boundary(change):
    """validate() of the catalogue after `change(services, hosts, tables)` on
    copies of its boundary rows (lists, so a change may add a row)."""
    ns = types.SimpleNamespace(kinds=cat.kinds, names=names, ELEMENTS=cat.ELEMENTS,
                               REGISTRATION=cat.REGISTRATION, ENUMS=cat.ENUMS, CLASSES=cat.CLASSES,
                               GENERICS=cat.GENERICS, ALL=cat.ALL, by_name=cat.by_name, CASTS=cat.CASTS)
    ns.SERVICES, ns.HOSTS, ns.TABLES = (list(copy.deepcopy(r)) for r in (cat.SERVICES, cat.HOSTS, cat.TABLES))
    change(ns.SERVICES, ns.HOSTS, ns.TABLES)
    return check_catalogue.validate(ns)


class CatalogueTest(unittest.TestCase):
    def test_sound(self):
        self.assertEqual(check_catalogue.validate(cat), [])

    def test_checker_refuses_faults(self):
        def set_attr(name, attr, value):
            return lambda t: setattr(t[name], attr, value)

        def set_kind(t):
            t["PlexoWorkbook"].props[0].kind = "class:TesselWorkbookSetting"

        cases = [
            ("SheetSet", set_attr("SheetSet", "tag", "C1E69130"), "also at"),
            ("SheetSet", set_attr("SheetSet", "tag", "c83d9c2b"), "upper-case hex"),
            ("PlexoWorkbook", set_kind, "lacks"),
            ("TesselLoadFormat", set_attr("TesselLoadFormat", "converters", ("arg",)),
             "call_000_GetTesselLoadFormat"),
            ("GridlineType", set_attr("GridlineType", "members", [("DOTTED", 0), ("DOTTED", 1)]),
             "twice"),
        ]
        for name, change, text in cases:
            with self.subTest(name=name, text=text):
                errors = mutated(change)
                self.assertEqual(len(errors), 1, errors)
                self.assertIn(text, errors[0])
                self.assertTrue(errors[0].startswith("src/bindings/catalogue/"), errors[0])

    def test_checker_refuses_boundary_faults(self):
        def entry_signature(text):
            # SiApiCntList's SqSetItemNoCheck, a row of its own (the others are
            # shared with the array services).
            return lambda services, hosts, tables: setattr(services[4].entries[3], "signature", text)

        def twice(services, hosts, tables):
            read = next(t for t in tables if t.name == "Read")
            read.slots = read.slots + (read.slots[0],)

        cases = [
            (entry_signature("i32(handel, i32, obj*)"), "'handel' is no ABI word"),
            (entry_signature("i32 handle"), "is no signature"),
            (entry_signature("i32(handle self extra)"), "is no parameter"),
            (lambda services, hosts, tables: setattr(services[0], "casts", "struct"), "unknown cast family"),
            (lambda services, hosts, tables: setattr(services[0], "target", None), "names its target type"),
            (lambda services, hosts, tables: services.append(services[2]), "listed twice"),
            (twice, "fn_read_py_string twice in table Read"),
            (lambda services, hosts, tables: setattr(services[4], "forward", None), "names the body class"),
            (lambda services, hosts, tables: setattr(tables[0].slots[1], "via", "SetNothing"),
             "no host entry 'SetNothing' hands fn_catch_and_clear_py_error over"),
            (lambda services, hosts, tables: setattr(hosts[0].entries[12], "signature", "void(obj*)"),
             "FreeInstance twice in ExchangeHost with different signatures"),
        ]
        for change, text in cases:
            with self.subTest(text=text):
                errors = mutated_boundary(change)
                self.assertEqual(len(errors), 1, errors)
                self.assertIn(text, errors[0])
                self.assertTrue(errors[0].startswith("src/bindings/catalogue/boundary.py:"), errors[0])

    def test_boundary_rows(self):
        # The ten protocol services and the two hosts, the ten described tables.
        self.assertEqual([s.name for s in cat.SERVICES], [
            "SiApiDisposable", "SiApiEnumerator", "SiApiEnumerable", "SiApiCntCollection", "SiApiCntList",
            "SiApiCollectionBase", "SiApiReadOnlyCollectionBase", "SiApiArray", "SiApiArrayList", "SiApiStream"])
        self.assertEqual([s.name for s in cat.HOSTS], ["ExchangeHost", "ObjectHost"])
        self.assertEqual([(t.name, len(t.slots)) for t in cat.TABLES], [
            ("Single", 6), ("ObjApi", 5), ("Read", 11), ("Write", 15), ("Buffer", 4), ("Iter", 1), ("UCol", 7),
            ("OList", 7), ("OSeq", 3), ("RawIO", 13), ("TpFuncs", 4)])
        self.assertEqual(cat.TABLES[1].slots[4].function, "fn_xdec_ref_later")

    def test_enum_tables(self):
        counts = dict((e.name, len(e.members)) for e in cat.ENUMS)
        self.assertEqual(counts, {
            "CoWorkOperationType": 16, "CoWorkUserPermission": 4, "DefaultEditLanguage": 3,
            "EmfRenderSetting": 2, "TesselExceptionType": 22, "PlexoLogLevel": 5,
            "PlexoLogRolling": 3, "TesselLoadFormat": 25, "TesselWarningType": 27,
            "GridlineType": 2, "PdfCompliance": 12, "PdfCompressionCore": 4,
            "PdfCustomPropertiesExport": 2, "PdfFontEncoding": 2, "PdfOptimizationType": 2,
            "PrintingPageType": 3, "TextCrossType": 4})
        rows = cat.by_name()
        fmt = enum.IntEnum("TesselLoadFormat", list(rows["TesselLoadFormat"].members))
        self.assertEqual(len(fmt), 24)
        self.assertIs(fmt.TAB_DELIMITED, fmt.TSV)
        self.assertEqual((fmt.TSV, fmt.JSON, fmt.DBF, fmt.UNKNOWN, fmt.IMAGE), (11, 513, 515, 255, 254))
        self.assertEqual([m.name for m in fmt][:9],
                         ["AUTO", "CSV", "XLSX", "TSV", "HTML", "M_HTML", "ODS", "EXCEL_97_TO_2003",
                          "SPREADSHEET_ML"])
        self.assertEqual([n for n, _ in rows["PdfCompliance"].members][:5],
                         ["PDF14", "PDF15", "PDF16", "PDF17", "PDF_A1B"])
        self.assertEqual(dict(rows["PlexoLogRolling"].members), {"NONE": 0, "DAILY": 1, "MONTHLY": 3})
        self.assertEqual(rows["TextCrossType"].members[0], ("DEFAULT", 1))
        self.assertEqual(rows["TesselWarningType"].members[-1], ("FONT_SUBSTITUTION", 27))
        converters = dict((e.name, e.converters) for e in cat.ENUMS if e.converters != ("arg", "result"))
        self.assertEqual(converters, {"CoWorkOperationType": (), "TesselExceptionType": ("result",),
                                      "PlexoLogRolling": ("arg",)})

    def test_entry_counts(self):
        counts = dict((t.name, n) for _, t, n in check_catalogue.entry_counts(cat))
        self.assertEqual(sum(counts.values()), 635)
        self.assertEqual(sum(counts[e.name] for e in cat.ENUMS), 17 * 7)
        expected = {"PlexoWorkbook": 59, "PlexoService": 25, "IPlexoService": 21,
                    "PlexoControllerBase": 6, "ITextTranslator": 5, "OprMessageService": 6,
                    "TesselCacheForStream": 9, "CoWorkUserProvider": 9, "IWarningCallback": 7,
                    "Config": 60, "PlexoOptions": 62, "PlexoLogger": 21, "PdfSaveOptions": 66,
                    "PdfSecurityOptions": 26, "Array_B3A70401": 16, "Iter_B3A70401": 5}
        self.assertEqual(dict((n, counts[n]) for n in expected), expected)

    def test_workbook_bind_order(self):
        singles = ("JsonToStreamByUid JsonToStream LazyLoadingStream GetJsonStrByUid "
                   "LazyLoadingJsonStr GetUidForFile ImportExcelFileFromJson MergeExcelFileFromJson "
                   "SaveToCacheWithFileName GetImageStream GetOle CheckInCacheForCollaborative "
                   "UpdateCell RedactFile SetTransParentView BurnRedactionFile Dispose InsertImage "
                   "CopyImageOrShape ErrorJson GetTesselLoadFormat GetImageUrl SetImageUrlBase").split()
        expected = (["ctor_000_PlexoWorkbook"]
                    + ["call_%03d_ImportExcelFile" % i for i in range(7)]
                    + ["call_%03d_%s" % (i, m) for m in ("ExportToJson", "SaveToExcelFile", "SaveToPdf",
                                                        "SaveToXlsx", "SaveToHtml") for i in (0, 1)]
                    + ["call_000_" + m for m in singles]
                    + ["get_Settings", "set_Settings", "get_WarningCallback", "set_WarningCallback",
                       "get_CacheDirectory", "set_CacheDirectory", "getsa_CacheImp", "setsa_CacheImp",
                       "getsa_CalculateEngine", "setsa_CalculateEngine", "getsa_UpdateMonitor",
                       "setsa_UpdateMonitor", "getsa_pictureType",
                       "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs",
                       "btp_IsAssignable"])
        self.assertEqual(names.bind_order(cat.by_name()["PlexoWorkbook"]), expected)

    def test_names_by_rule(self):
        for managed, python in [("CheckInCacheForCollaborative", "check_in_cache_for_collaborative"),
                                ("AddImageByURL", "add_image_by_url"), ("Date1904", "date1904"),
                                ("IslimitShapeOrImage", "islimit_shape_or_image"),
                                ("SetTransParentView", "set_trans_parent_view")]:
            self.assertEqual(names.snake(managed), python)
        rows = cat.by_name()
        workbook = rows["PlexoWorkbook"]
        self.assertEqual([names.property_name(p) for p in workbook.static_props],
                         ["cache_imp", "calculate_engine", "update_monitor", "PICTURE_TYPE"])
        self.assertEqual(
            [names.wrapper_class(rows[n]) for n in ("CoWorkUserPermission", "Config", "IPlexoService",
                                                    "Color", "Iter_B3A70401")],
            ["WrpNs_Quorin.WrpNs_OrmelPlexo.WrpCs_CoWorkUs_123B2CE6",
             "WrpNs_Quorin.WrpNs_OrmelPlexo.WrpCs_Config_DFEFEDAB",
             "WrpNs_Quorin.WrpNs_OrmelPlexo.WrpCs_IPlexoSe_483B70E6",
             "Quorin.Shimlab.Generic.WrpQr_Color_18668428",
             "Quorin.Shimlab.Generic.SiApiEnumerator_B3A70401"])
        forms = dict((m.managed, names.method_form(m)) for m in rows["PlexoLogger"].methods)
        self.assertEqual((forms["CloseLogFile"], forms["SetLogDirectory"], forms["Debug"]),
                         ("noargs", "chain", "keywords"))
        self.assertEqual([names.reverse_call(t, m) for t in cat.CLASSES
                          if t.shape == "python-implementable" for m in t.methods],
                         ["rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_current_user_name",
                          "rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_current_user_id",
                          "rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_permission",
                          "rwpPy_mtfn_0F7060BE_IWarningCallback_000_warning"])

    def test_options_repeat_config(self):
        rows = cat.by_name()
        config = [(p.managed, p.kind) for p in rows["Config"].static_props]
        options = [(p.managed, p.kind) for p in rows["PlexoOptions"].props]
        self.assertEqual([r for r in options if r[0] not in ("FontFolders", "CacheImp")], config)
        self.assertEqual((options[21][0], options[26][0]), ("FontFolders", "CacheImp"))

    def test_registration_kinds(self):
        rows = dict((names.python_type(t), t) for t in cat.ALL if names.python_type(t))
        shapes = [rows[n].shape for n in cat.REGISTRATION]
        self.assertEqual(len(shapes), 42)
        self.assertEqual((shapes.count("enum"), shapes.count("python-implementable"),
                          shapes.count("generic")), (17, 2, 2))


if __name__ == "__main__":
    unittest.main()
