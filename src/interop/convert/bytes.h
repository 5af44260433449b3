// Byte buffers handed to managed code as views (the buffer protocol's own
// memory, no copy), and the buffer callbacks through which managed code takes
// such a view of a bytes-like System.Object argument.
#pragma once
#include "interop/interop.h"

// None: 1, the record untouched. An object without the buffer interface:
// TypeError "can't build byte[] from '%s'". Otherwise the view is acquired into
// out->view and `acquired` set; the caller releases it once `acquired` is set,
// also after a failure ("buffer is not contiguous", "buffer is too long").
QRN_EXPORT int fn_conv_py_bytes_to_clr_bytes(PyObject* obj, PyBytesArg* out);

// The buffer slots (0 size of a view, 1 zero-fill, 2 read, 3 release) are
// declared in interop/callbacks.h.
