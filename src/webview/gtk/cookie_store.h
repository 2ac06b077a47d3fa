// The profile's cookie database (SQLite, written by the engine's network
// process): its health at start. Needs GLib and SQLite only, not GTK.
#pragma once

#include <string>

namespace quenlith::webview::gtk {

// A cookie database that SQLite cannot read, or whose quick check reports
// damage, is moved aside (with its journal) under a name that says so, so
// that a fresh one can keep the user's sign-ins again; said once on standard
// error. A healthy or busy one is left alone.
void RepairCookieStore(const std::string& path);

}  // namespace quenlith::webview::gtk
