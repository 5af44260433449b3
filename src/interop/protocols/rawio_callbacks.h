// The raw I/O callbacks through which managed code reads, writes and seeks a
// Python file object (io.RawIOBase, io.BufferedIOBase, quorin.zentak.BytesAsStream)
// that it holds as a System.IO.Stream. The file object is always borrowed.
//
// Counts and statuses: -1 (and -2 where noted) with a Python exception pending
// for managed code to take through the catch-and-clear callback.
#pragma once
#include "interop/interop.h"

// 0: file.write(read-only view of the bytes); the count written, None as 0.
QRN_EXPORT int32_t fn_clbk_rawio_write(PyObject* file, const void* data, int32_t count);
// 1: fn_clbk_rawio_write of the low byte.
QRN_EXPORT int32_t fn_clbk_rawio_write_byte(PyObject* file, int32_t value);
// 2: file.readinto(writable view); the count read, 0 at the end of the file.
QRN_EXPORT int32_t fn_clbk_rawio_read(PyObject* file, void* data, int32_t count);
// 3: one byte (0..255); -1 at the end of the file; -2 on failure.
QRN_EXPORT int32_t fn_clbk_rawio_readbyte(PyObject* file);
// 4: file.seek(offset, whence); the new position.
QRN_EXPORT int64_t fn_clbk_rawio_seek(PyObject* file, int64_t offset, int32_t whence);
// 5: SetLength: truncate, then the position moved back to the new end if it lay beyond.
QRN_EXPORT int32_t fn_clbk_rawio_truncate(PyObject* file, int64_t size);
// 6: file.flush().
QRN_EXPORT int32_t fn_clbk_rawio_flush(PyObject* file);
// 7: file.close(); never leaves an error of its own pending.
QRN_EXPORT void fn_clbk_rawio_close(PyObject* file);
// 8, 9, 10: 0 when closed, else the answer of readable(), writable(), seekable().
QRN_EXPORT int32_t fn_clbk_rawio_readable(PyObject* file);
QRN_EXPORT int32_t fn_clbk_rawio_writable(PyObject* file);
QRN_EXPORT int32_t fn_clbk_rawio_seekable(PyObject* file);
// 11: file.tell().
QRN_EXPORT int64_t fn_clbk_rawio_tell(PyObject* file);
// 12: the length; -2 not seekable, -3 closed (nothing pending for either).
QRN_EXPORT int64_t fn_clbk_rawio_length(PyObject* file);
