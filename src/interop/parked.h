// interop/parked.h: what waits for a call into .NET to return, and what
// other threads and other greenlets give back meanwhile.
//
// Everything here is released or given back when an outermost
// ManagedCallScope closes (managed_call.h), by whichever thread's comes next
// unless it belongs to one thread:
//
// - Parked objects. Some callbacks hand managed code a Python object that
//   nothing else keeps alive (an element produced by a sequence's
//   __getitem__, say) as a borrowed pointer; the handle converters park the
//   same way the object a handle was read from, so that it outlives the call
//   that uses the handle. Such an object belongs to the calling thread and is
//   released when its outermost scope closes, that is when the managed call
//   that asked for it has returned. One parked while its thread has no scope
//   open (a converter or managed code reached directly rather than through
//   the module) waits for the next outermost close of any thread.
// - References that managed finalizers give back from their own thread
//   (release_later): queued without touching Python, released under the
//   interpreter lock.
// - Handles that may not be given back to .NET where they were dropped
//   (give_back_later): a handle dropped by another greenlet while a callback
//   from .NET waits on the thread (callback_scope.h), or where the thread
//   lacks the stack a call into .NET needs (deep in a recursion). Such a
//   handle is given back at the next outermost close, of any thread, where a
//   give-back is admitted: one with room, and on a thread where a callback
//   waits, one made from within that callback. On its own thread that is
//   once the callback returned, or, when .NET was entered past the module
//   (through ctypes, say) so that the callback's own calls of the module are
//   outermost ones, already a call of the callback's own greenlet.
//   Nothing gives them back at the interpreter's exit: a handle that no call
//   gave back by then keeps its managed object until the process ends (the
//   runtime neither collects nor finalizes it then). Giving it back there
//   would need a call into .NET during finalization, from whichever thread
//   finalizes, which may be one a waiting callback refuses.
//
// All of it runs with the interpreter lock held, on the calling thread,
// except release_later, which managed code calls from any thread.
#pragma once
#include <Python.h>

#include <atomic>

#include "interop/interop.h"

struct ThreadCalls;

namespace parked {

// Takes over the new reference `owned` until the calling thread's outermost
// scope closes. On memory failure the reference is released at once and
// MemoryError is set; answers false.
bool park(PyObject* owned) noexcept;

// A reference given back from a thread that may not hold the interpreter lock.
void release_later(PyObject* owned) noexcept;

// A handle that may not be given back now (ManagedCallScope::may_give_back).
void give_back_later(void* handle, bool is_struct) noexcept;

namespace detail {
// Something waits that any thread may release.
extern std::atomic<bool> pending;
}  // namespace detail

inline bool shared_pending() noexcept { return detail::pending.load(std::memory_order_relaxed); }

// Releases what waits for the outermost scope of `calls` to close.
void release(ThreadCalls& calls) noexcept;

}  // namespace parked

// Object API slot for managed code: parked::release_later.
QRN_EXPORT void fn_xdec_ref_later(PyObject* o);
