// interop/greenlets.h: which greenlet runs on the calling thread, once the
// greenlet library (the one gevent and eventlet run on) is loaded.
//
// callback_scope.h asks it whether a call into .NET comes from the greenlet
// that waits in a callback from .NET. The library is never imported here: it
// is found in sys.modules (looked for again only when the dict's version tag
// shows that sys.modules changed since the last look) and asked through the
// C API capsule it publishes for other extensions (PyGreenlet_GetCurrent).
//
// Asking costs a call into the library, so a thread remembers its last
// answer together with the thread state's mark: PyThreadState.context_ver,
// which greenlet raises at every switch (since greenlet 0.4.17; older
// releases are not supported). While the mark is the same, no switch
// happened and the answer holds.
//
// How and why, and the tests: docs/design/greenlets.md.
#pragma once
#include <Python.h>

#include <cstdint>

namespace greenlets {

// A thread state's mark: equal marks, no greenlet switch between them.
inline uint64_t mark(const PyThreadState* state) noexcept { return state->context_ver; }

// An identity a callback records for the greenlet it runs in (compared, never
// dereferenced): a running greenlet, kNotLoaded when the library was not
// loaded (the code then runs in what is, or will be, its thread's main
// greenlet), or null when the library could not answer.
inline const char kNotLoadedTag = 0;
inline const void* const kNotLoaded = &kNotLoadedTag;

// A thread's last answer.
struct Asked {
    const PyThreadState* state;
    uint64_t id;    // the state's unique id: a state freed and made again differs
    uint64_t mark;
    const void* greenlet;
};

namespace detail {
extern PyObject* (*get_current)();  // PyGreenlet_GetCurrent, once the library is found
extern PyObject* modules;           // sys.modules (a reference kept), once looked at
extern uint64_t modules_seen;       // its version tag at the last look

// The version tag is the one way to tell that a dict changed since it was
// last seen; CPython 3.12 deprecates the field (3.14 removes it), 3.8 to 3.13
// keep it up to date.
inline uint64_t version_of(PyObject* dict) noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
#pragma GCC diagnostic pop
}
bool find() noexcept;
const void* ask(const PyThreadState* state, Asked& asked) noexcept;
}  // namespace detail

// Whether the library has been found.
inline bool loaded() noexcept { return detail::get_current != nullptr; }

// The greenlet running on the calling thread, looking for the library first
// when sys.modules changed since the last look. Interpreter lock held; sets
// no error.
inline const void* running(const PyThreadState* state, Asked& asked) noexcept {
    if (!detail::get_current &&
        ((detail::modules && detail::version_of(detail::modules) == detail::modules_seen) || !detail::find()))
        return kNotLoaded;
    if (asked.mark == mark(state) && asked.state == state && asked.id == state->id) return asked.greenlet;
    return detail::ask(state, asked);
}

// Whether `greenlet`, the running greenlet as running() answered, is the main
// greenlet of its thread. Interpreter lock held; sets no error.
bool is_main(const void* greenlet) noexcept;

}  // namespace greenlets
