// Ownership of GLib references in the type, as WebKit's GRefPtr does: a
// holder releases its reference when it goes, so no code path has to pair a
// ref with an unref by hand. For GObjects by default; boxed types name their
// own ref and unref functions.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace quenlith::webview::gtk {

template <class T, auto Ref = g_object_ref, auto Unref = g_object_unref>
class GRef {
public:
    GRef() = default;
    // Takes over a reference the caller owns (a "transfer full" return).
    static GRef Adopt(T* object) {
        GRef ref;
        ref.object_ = object;
        return ref;
    }
    // Takes a reference of its own (a "transfer none" value).
    static GRef Share(T* object) {
        if (object) Ref(object);
        return Adopt(object);
    }
    GRef(const GRef& other) : object_(other.object_) {
        if (object_) Ref(object_);
    }
    GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GRef& operator=(GRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GRef() {
        if (object_) Unref(object_);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Gives `value` to `object` under `key`: it is deleted with the object (or
// when the key is set again), never by hand.
template <class T>
T* AttachData(gpointer object, const char* key, std::unique_ptr<T> value) {
    T* raw = value.release();
    g_object_set_data_full(G_OBJECT(object), key, raw, [](gpointer data) { delete static_cast<T*>(data); });
    return raw;
}

template <class T>
T* AttachedData(gpointer object, const char* key) {
    return static_cast<T*>(g_object_get_data(G_OBJECT(object), key));
}

}  // namespace quenlith::webview::gtk
