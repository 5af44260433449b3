// interop/greenlets.h: which greenlet runs on the calling thread, once the
// greenlet library (the one gevent and eventlet run on) is loaded.
//
// A greenlet switch inside a callback from .NET leaves .NET frames waiting on
// the thread's stack while another greenlet runs there; the module must know
// whether a call into .NET comes from the greenlet that waits in the callback
// (managed_call.h). The library is never imported here: it is found in
// sys.modules once a program has imported it, and asked through the C API it
// publishes for other extensions. Every callback from .NET asks, so the
// answer while the library is not loaded costs one comparison.
#pragma once
#include <Python.h>

namespace greenlets {

namespace detail {
// PyGreenlet_GetCurrent, once the library is found.
extern PyObject* (*get_current)();
// sys.modules (a reference kept), and its size when it was last searched:
// the library is looked for again only after the program imported something.
extern PyObject* modules;
extern Py_ssize_t modules_searched;
const void* find_and_ask() noexcept;
const void* ask() noexcept;
}  // namespace detail

// The running greenlet of this thread, as an identity to compare (never
// dereferenced), or null while the greenlet library is not loaded. Interpreter
// lock held; sets no error.
inline const void* current() noexcept {
    if (detail::get_current) return detail::ask();
    if (detail::modules && PyDict_GET_SIZE(detail::modules) == detail::modules_searched) return nullptr;
    return detail::find_and_ask();
}

}  // namespace greenlets
