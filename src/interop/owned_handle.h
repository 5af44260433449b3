// interop/owned_handle.h: owners for what managed code hands the module, as
// PyRef is for Python references.
//
// OwnedHandle holds one managed handle and gives it back exactly once when it
// goes out of scope still holding it (PyShWrp_GiveBack through free_instance:
// the Python error state is kept). A handle that
// goes on into a wrapper record, a safe-target object or a factory leaves the
// owner through release() at that point and nowhere earlier, so every path
// that returns before it gives the handle back by itself.
//
// OwnedValue does the same for a tagged result value (VariantArg) a managed
// call wrote: tag 6 carries a Python reference, tag 2 a borrowed object, any
// other tag a handle (PyShWrp_FreeTwinOriginObj).
#pragma once
#include "interop/interop.h"
#include "interop/wrapper_base.h"

class OwnedHandle {
public:
    OwnedHandle() noexcept = default;
    // Takes over a handle the caller owns (may be NULL).
    static OwnedHandle steal(void* handle) noexcept {
        OwnedHandle owned;
        owned.handle_ = handle;
        return owned;
    }

    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~OwnedHandle() { reset(); }

    void* get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    // Gives the handle up to the caller (a record, a factory, managed code).
    void* release() noexcept {
        void* handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    // Gives the held handle back and takes over `handle`.
    void reset(void* handle = nullptr) noexcept {
        void* old = handle_;
        handle_ = handle;
        if (old) PyShWrp_GiveBack(old, false);
    }
    // For out-parameters of managed calls that hand out a handle.
    void** out() noexcept {
        reset();
        return &handle_;
    }

private:
    void* handle_ = nullptr;
};

class OwnedValue {
public:
    OwnedValue() noexcept = default;
    // Takes over a value the caller owns.
    static OwnedValue steal(const VariantArg& value) noexcept {
        OwnedValue owned;
        owned.value_ = value;
        return owned;
    }

    OwnedValue(const OwnedValue&) = delete;
    OwnedValue& operator=(const OwnedValue&) = delete;
    OwnedValue(OwnedValue&& other) noexcept : value_(other.release()) {}
    OwnedValue& operator=(OwnedValue&& other) noexcept {
        if (this != &other) {
            reset();
            value_ = other.release();
        }
        return *this;
    }
    ~OwnedValue() { reset(); }

    const VariantArg& get() const noexcept { return value_; }
    // Gives the value up to the caller; this owner is left empty.
    VariantArg release() noexcept {
        const VariantArg value = value_;
        value_ = VariantArg{0, 0, nullptr};
        return value;
    }
    // Releases what the held value owns; this owner is left empty.
    void reset() noexcept {
        if (!value_.payload) return;
        const VariantArg value = release();
        PyShWrp_FreeTwinOriginObj(&value);
    }
    // For the out-variant of a managed call.
    VariantArg* out() noexcept {
        reset();
        return &value_;
    }

private:
    VariantArg value_{0, 0, nullptr};
};

// The answer of an entry that handed out `handle`: NULL when the call left a
// Python error pending (the handle is then given back), else what wrap makes
// of the handle, which it takes over.
template <class Wrap>
PyObject* handed_out(OwnedHandle handle, Wrap wrap) {
    if (PyErr_Occurred()) return nullptr;
    return wrap(handle.release());
}
