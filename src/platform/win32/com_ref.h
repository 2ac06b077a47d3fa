// An owning COM interface pointer: one reference, released on every path.
// mingw-w64 has no WRL.
#pragma once

#include <unknwn.h>

#include <utility>

namespace quenlith::platform::win32 {

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(const Ref& other) : p_(other.p_) { if (p_) p_->AddRef(); }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept { std::swap(p_, other.p_); return *this; }
    ~Ref() { if (p_) p_->Release(); }

    // Takes a reference the caller already owns (an out-parameter's).
    static Ref Adopt(T* p) { Ref r; r.p_ = p; return r; }
    // Adds a reference of its own (a borrowed argument).
    static Ref Share(T* p) { if (p) p->AddRef(); return Adopt(p); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T** put() { *this = Ref(); return &p_; }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    void reset() { *this = Ref(); }

    // QueryInterface for another interface; empty when the object lacks it.
    template <class U>
    Ref<U> As(const IID& iid) const {
        Ref<U> out;
        if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
        return out;
    }

private:
    T* p_ = nullptr;
};

}  // namespace quenlith::platform::win32
