"""Process-wide settings and PDF options, each a whole call from Python into
the managed library and back: reading and writing one static property of
Config (a static-field descriptor and a static set_<name> method) and one
instance property of PdfSaveOptions. The reference column is the same
operation on a plain Python class attribute or object attribute. Config is put
back as it was at the end.

    tools/pyrun default bench/bench_config.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Bench  # noqa: E402

import quorin.ormelplexo as m  # noqa: E402


class PlainConfig:
    max_pdf_save_seconds = 10

    @classmethod
    def set_max_pdf_save_seconds(cls, value):
        cls.max_pdf_save_seconds = value


class PlainPdf:
    def __init__(self):
        self.page_index = 0


def main():
    namespace = {"C": m.Config, "PC": PlainConfig, "o": m.PdfSaveOptions(), "p": PlainPdf()}
    cases = [
        ("Config.max_pdf_save_seconds (read)", "C.max_pdf_save_seconds", "PC.max_pdf_save_seconds"),
        ("Config.set_max_pdf_save_seconds(7)", "C.set_max_pdf_save_seconds(7)", "PC.set_max_pdf_save_seconds(7)"),
        ("pdf.page_index (read)", "o.page_index", "p.page_index"),
        ("pdf.page_index = 7 (write)", "o.page_index = 7", "p.page_index = 7"),
    ]
    saved = m.Config.max_pdf_save_seconds
    try:
        bench = Bench("process-wide settings and PDF options", reference="python object")
        for name, stmt, reference in cases:
            bench.case(name, stmt, namespace, reference=reference)
    finally:
        m.Config.set_max_pdf_save_seconds(saved)


if __name__ == "__main__":
    main()
