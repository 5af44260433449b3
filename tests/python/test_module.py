"""The imported module: version attributes and type, submodules, hook folders,
exported names."""
import importlib
import os
import subprocess
import sys
import unittest

import support  # noqa: F401  (sets up nothing, keeps paths in one place)
import quorin.ormelplexo as m


class VersionAttributes(unittest.TestCase):
    def test_values(self):
        v, t = m.VERSION, m._BACKWARD_COMPATIBILITY_THRESHOLD
        self.assertEqual(str(v), "26.8.0.0")
        self.assertEqual((v.major, v.minor, v.patch, v.sub, v.view), (26, 8, 0, 0, "26.8.0.0"))
        self.assertEqual((t.major, t.minor, t.patch, t.sub, t.view), (22, 6, 0, 0, "22.6.0.0"))
        self.assertIs(type(v), m._ModuleVersionType)
        self.assertEqual(repr(v), "<quorin.ormelplexo._ModuleVersionType: 26.8.0.0>")

    def test_ordering(self):
        v, t = m.VERSION, m._BACKWARD_COMPATIBILITY_THRESHOLD
        self.assertTrue(v > t and v >= t and t < v and t <= v and v != t)
        self.assertTrue(v == v and v <= v and v >= v)
        self.assertFalse(v == "26.8.0.0")  # not implemented for str: identity fallback
        with self.assertRaises(TypeError):
            v < "26.8.0.0"

    def test_read_only_and_not_constructible(self):
        with self.assertRaises(AttributeError):
            m.VERSION.major = 1
        with self.assertRaises(TypeError):
            m._ModuleVersionType()
        with self.assertRaises(TypeError):
            type("Sub", (m._ModuleVersionType,), {})

    def test_hash_is_fnv1a_of_the_numbers(self):
        def fnv1a(numbers):
            h = 0x811C9DC5
            for n in numbers:
                for byte in (n & 0xFFFFFFFF).to_bytes(4, "little"):
                    h = ((h ^ byte) * 0x01000193) & 0xFFFFFFFF
            h = h - (1 << 32) if h & 0x80000000 else h
            return -2 if h == -1 else h
        self.assertEqual(hash(m.VERSION), fnv1a((26, 8, 0, 0)))
        self.assertEqual(hash(m._BACKWARD_COMPATIBILITY_THRESHOLD), fnv1a((22, 6, 0, 0)))


class Submodules(unittest.TestCase):
    def test_importable_with_packages(self):
        cases = [
            ("quorin.ormelplexo", "quorin.ormelplexo"),
            ("quorin.ormelplexo._shimlab", "quorin.ormelplexo"),
            ("quorin.ormelplexo._shimlab._interop", "quorin.ormelplexo._shimlab"),
            ("quorin.ormelplexo._shimlab._generic", "quorin.ormelplexo._shimlab"),
        ]
        for name, package in cases:
            with self.subTest(name=name):
                sub = importlib.import_module(name)
                self.assertEqual(sub.__name__, name)
                self.assertEqual(sub.__package__, package)
        self.assertIs(m._shimlab._interop, sys.modules["quorin.ormelplexo._shimlab._interop"])
        self.assertIs(m._shimlab._generic, sys.modules["quorin.ormelplexo._shimlab._generic"])

    def test_types_in_main_module(self):
        for name in ("_ModuleVersionType", "_FieldDescrType", "_MixMethodDescrType"):
            with self.subTest(name=name):
                t = getattr(m, name)
                self.assertEqual(t.__module__ + "." + t.__name__, "quorin.ormelplexo." + name)


class HookDirs(unittest.TestCase):
    def test_six_paths_in_order(self):
        package = os.path.dirname(m.__file__)
        expected = [os.path.join(package, "__pyinstaller")] + [
            os.path.join(package, sibling, "__pyinstaller")
            for sibling in ("ormelplexo", "mirelle", "pinterra", "holdrin", "zentak")]
        self.assertEqual(m.get_pyinstaller_hook_dirs(), expected)
        with self.assertRaises(TypeError):
            m.get_pyinstaller_hook_dirs(1)

    def test_docstring(self):
        self.assertEqual(m.get_pyinstaller_hook_dirs.__doc__,
                         "Function required by PyInstaller. Returns paths to module\n"
                         "PyInstaller hooks. Not intended to be called explicitly.\n\n")


class ExportedNames(unittest.TestCase):
    def test_only_unmangled_module_names_are_exported(self):
        out = subprocess.run(["nm", "-D", "--defined-only", m.__file__], stdout=subprocess.PIPE,
                             universal_newlines=True, check=True).stdout
        names = {line.split()[-1] for line in out.splitlines() if line.strip()}
        self.assertIn("PyInit_ormelplexo", names)
        for name in ("on_clr_exception", "fn_catch_and_clear_py_error", "fn_conv_clr_string_to_py_string",
                     "QuorinDomainName", "HostNotReady", "PyWrpIdTraceBack_Unknown",
                     "PyShCastOpResult_New", "PyShSafeTargetHandle_New", "PyShSafeTargetHandle_IsType"):
            self.assertIn(name, names)
        self.assertEqual([n for n in names if n.startswith("_Z")], [])

    def test_exported_texts(self):
        import ctypes
        lib = ctypes.PyDLL(m.__file__)
        self.assertEqual(ctypes.c_char_p.in_dll(lib, "QuorinDomainName").value, b"QuorinCLRHostDomain")
        self.assertEqual(ctypes.c_char_p.in_dll(lib, "HostNotReady").value, b"CLR Host is not ready")

    def test_callback_tables_are_data_the_loader_lays_out(self):
        # Every table handed to managed code is initialised data (d, or r when
        # read-only), never zero-filled storage (b) that code fills at load time.
        tables = ["m_py_obj_api_callbacks", "m_py_read_callbacks", "m_py_write_callbacks", "m_py_buffer_callbacks",
                  "m_py_iter_callbacks", "m_py_ucol_callbacks", "m_py_olist_callbacks", "m_py_oseq_callbacks",
                  "m_py_rawio_callbacks", "m_py_tpfuncs_callbacks", "m_all_statconceptp_pytocsfx",
                  "m_pygn_pylist_1C150A13_pytocsfx", "m_pygn_pylist_B3A70401_pytocsfx",
                  "m_pygn_pyseq_1C150A13_pytocsfx", "m_pygn_pyseq_B3A70401_pytocsfx", "m_all_genconcptp_pytocsfx",
                  "m_all_regltp_pytocsfx"]

        def kinds(*options):
            out = subprocess.run(["nm", "--defined-only"] + list(options) + [m.__file__], stdout=subprocess.PIPE,
                                 universal_newlines=True, check=True).stdout
            return dict((line.split()[-1], line.split()[-2]) for line in out.splitlines() if line.strip())

        every = kinds()
        self.assertEqual(dict((n, every.get(n)) for n in tables if every.get(n, "?").lower() not in "dr"), {})
        self.assertIn(kinds("-D").get("m_all_regltp_pytocsfx"), ("D", "R"))

    def test_not_linked_to_libpython(self):
        out = subprocess.run(["readelf", "-d", m.__file__], stdout=subprocess.PIPE,
                             universal_newlines=True, check=True).stdout
        self.assertNotIn("libpython", out)


if __name__ == "__main__":
    unittest.main()
