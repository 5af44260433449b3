"""Streams across the boundary, 64 MiB at a time: a managed MemoryStream read
through the stream wrapper (readinto into a preallocated bytearray, in one call
and in 64 KiB calls, and read()) against io.BytesIO doing the same; and managed
code copying a Python io.BytesIO into a MemoryStream through the raw I/O
callbacks, 80 KiB at a time, against two references doing the same copy with
the same chunks: a Python loop over the same file object (readinto into one
80 KiB buffer, each chunk written to an io.BytesIO), and managed code alone
(a MemoryStream read into an 80 KiB array, each chunk written to a
MemoryStream).

    tools/pyrun default bench/bench_streams.py
"""
import ctypes
import gc
import io
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python"))

from harness import Bench, per_op  # noqa: E402
from protocol_support import I32, OBJ, P, wrap  # noqa: E402
from support import managed_function  # noqa: E402
from wrapper_support import live_handles  # noqa: E402

SIZE = 64 << 20
CHUNK = 64 << 10
COPY_BUFFER = 81920  # Stream.CopyTo's own default

new_memory_stream = managed_function("StandIn.Testing.StreamFixtures", "NewMemoryStream", P, ctypes.c_char_p, I32)
copy_to_memory = managed_function("StandIn.Testing.PyFileProbes", "CopyToMemory", ctypes.c_int64, OBJ, I32)
copy_managed = managed_function("StandIn.Testing.PyFileProbes", "CopyManaged", ctypes.c_int64, P, I32)


def main():
    live = live_handles()
    data = os.urandom(SIZE)
    handle = new_memory_stream(data, SIZE)
    ns = {
        "w": wrap("stream", handle),
        "b": io.BytesIO(data),
        "buf": bytearray(SIZE),
        "chunk": bytearray(CHUNK),
        "SIZE": SIZE,
    }

    bench = Bench("64 MiB through the stream wrapper", reference="io.BytesIO")
    bench.case("readinto(bytearray(64 MiB))", "w.seek(0); w.readinto(buf)", ns,
               reference="b.seek(0); b.readinto(buf)", reference_name="BytesIO.readinto")
    bench.case("readinto 64 KiB at a time", "w.seek(0)\nwhile w.readinto(chunk): pass", ns,
               reference="b.seek(0)\nwhile b.readinto(chunk): pass", reference_name="BytesIO, same loop")
    # BytesIO.read() of its whole content hands back its own buffer without a
    # copy; from offset 1 it allocates and copies as the wrapper must.
    bench.case("read(64 MiB)", "w.seek(0); w.read(SIZE)", ns,
               reference="b.seek(1); b.read(SIZE)", reference_name="BytesIO.read(SIZE) from offset 1")
    bench.case("read() to the end", "w.seek(0); w.read()", ns,
               reference="b.seek(1); b.read()", reference_name="BytesIO.read() from offset 1")

    copy = Bench("managed code copying 64 MiB out of a Python io.BytesIO, 80 KiB at a time",
                 reference="reference")
    source = io.BytesIO(data)
    managed_source = new_memory_stream(data, SIZE)
    chunk = memoryview(bytearray(COPY_BUFFER))

    def through_callbacks():
        source.seek(0)
        assert copy_to_memory(source, COPY_BUFFER) == SIZE

    def python_loop():
        source.seek(0)
        target = io.BytesIO()
        n = source.readinto(chunk)
        while n:
            target.write(chunk[:n])
            n = source.readinto(chunk)
        assert target.tell() == SIZE

    def managed_alone():
        assert copy_managed(managed_source, COPY_BUFFER) == SIZE

    callbacks = per_op(through_callbacks)
    copy.row("raw I/O callbacks into a MemoryStream", callbacks, per_op(python_loop),
             "Python: readinto, BytesIO.write")
    copy.row("raw I/O callbacks into a MemoryStream", callbacks, per_op(managed_alone),
             "managed: MemoryStream.Read, MemoryStream.Write")

    ns.clear()
    wrap("stream", managed_source)  # its wrapper gives the handle back
    gc.collect()
    if live_handles() != live:
        print("warning: %d managed handles not given back" % (live_handles() - live))


if __name__ == "__main__":
    main()
