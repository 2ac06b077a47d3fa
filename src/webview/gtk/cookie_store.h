// The profile's cookie database (SQLite, written by the engine's network
// process): its health at start. Needs GLib and SQLite only, not GTK.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quenlith::webview::gtk {

// A cookie database that SQLite cannot read, or whose quick check reports
// damage, is moved aside (with its journal) under a name that says so, so
// that a fresh one can keep the user's sign-ins again; said once on standard
// error. A healthy or busy one is left alone.
void RepairCookieStore(const std::string& path);

// A cookie as the store keeps it.
struct StoredCookie {
    std::string name, value, host, path;
    friend bool operator==(const StoredCookie&, const StoredCookie&) = default;
};

// Whether the store at `path` holds every one of `cookies` as given (the
// engine writes each change as it makes it, and says nothing when the write
// fails). Empty when the store cannot be read just now (in use).
std::optional<bool> StoreHolds(const std::string& path, const std::vector<StoredCookie>& cookies);

}  // namespace quenlith::webview::gtk
