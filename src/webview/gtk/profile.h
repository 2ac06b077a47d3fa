// The program's folders on this machine: the profile (cookies, site data)
// and the cache, private to the user, and one run of the program per profile.
// A folder that cannot be written never stops the program: it runs, and what
// cannot be kept is said once on standard error.
#pragma once

#include <functional>
#include <string>

#include <gio/gio.h>

#include "webview/gtk/gref.h"

namespace quenlith::webview::gtk {

struct ProfileFolders {
    std::string data;    // empty: nothing is kept after this run
    std::string cache;   // a private temporary folder when the user's cannot be written
    bool temporary_cache = false;
    std::string temporary;   // the program's own TMPDIR for this run, if it needed one
};

// Makes (or repairs) the folders under the user's data and cache folders:
// 0700, writable; falls back as above.
ProfileFolders PrepareProfile(const std::string& identifier);

// Removes the temporary cache, if one was made.
void ForgetTemporaryCache(const ProfileFolders& folders);

// One run per profile: two runs writing the same storage lose data. The
// first run holds a lock in the profile folder and listens on a name made
// from the profile's path; a second run finds the lock and asks the first to
// show its window. HeldByAnotherRun once the first said it did; a run that
// does not answer in time (stopped, hung) is HeldByARunNotAnswering.
// `later` is kept for the run by the caller: it listens there and shows the
// windows with its `show`.
enum class ProfileClaim { Ours, HeldByAnotherRun, HeldByARunNotAnswering };
struct LaterStarts {
    GRef<GSocketService> service;
    std::function<void()> show;
};
ProfileClaim ClaimProfile(const std::string& data_folder, LaterStarts& later);

// The engine makes files in the process's temporary folder (it compiles the
// navigation rules there, then moves them into its store), as its helper
// processes do: a TMPDIR that is missing or cannot be written must not stop
// the program. Then TMPDIR names a folder of the program's own: tmp in its
// cache, else a private one in the runtime folder or the system's temporary
// folder; said once. Returns that folder (to remove at the end of the run),
// or empty when TMPDIR was fine or no folder could be made.
// Must run before anything reads TMPDIR (GLib keeps the first value it reads)
// and while no other thread uses the environment.
std::string KeepTemporaryFolderWritable(const std::string& identifier);

// A private temporary folder (0700), or empty with `why` set.
std::string MakeTemporaryFolder(const char* name_template, std::string& why);
void RemoveFolderTree(const std::string& path);

}  // namespace quenlith::webview::gtk
