// The open windows of an adapter, by id: each window object is owned here
// from its creation until its native window has gone. Ids are never reused,
// so an answer or a timer that outlives its window finds nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "webview/webview.h"

namespace quenlith::webview {

template <class Window>
class WindowTable {
public:
    WindowId NextId() { return WindowId{next_++}; }
    Window& Add(WindowId id, std::unique_ptr<Window> window) {
        Window& added = *window;
        windows_.emplace(id.value, std::move(window));
        return added;
    }
    Window* Find(WindowId id) const {
        auto it = windows_.find(id.value);
        return it == windows_.end() ? nullptr : it->second.get();
    }
    // Whether `window` is one of the open windows: callback data is checked
    // here before it is used as one.
    bool Holds(const void* window) const {
        for (const auto& [id, held] : windows_) {
            if (held.get() == window) return true;
        }
        return false;
    }
    // Ends the window object.
    void Remove(WindowId id) { windows_.erase(id.value); }
    bool empty() const { return windows_.empty(); }
    template <class F>
    void ForEach(F&& f) const {
        for (const auto& [id, window] : windows_) f(*window);
    }

private:
    std::uint32_t next_ = 1;
    std::map<std::uint32_t, std::unique_ptr<Window>> windows_;
};

}  // namespace quenlith::webview
