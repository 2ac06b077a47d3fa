#include "platform/linux/save_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenlith::platform {

namespace {

constexpr std::size_t kMaxKeptExtension = 16;
constexpr int kMaxNumber = 10000;

// The longest prefix of `text` of at most `max` bytes that does not end inside a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::size_t ExtensionStart(std::string_view name) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxKeptExtension) return name.size();
    return dot;
}

std::string Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

}  // namespace

std::string FitFileName(std::string_view name, std::size_t max_bytes) {
    if (name.size() <= max_bytes) return std::string(name);
    const std::size_t dot = ExtensionStart(name);
    const std::string_view ext = name.substr(dot);
    if (ext.size() >= max_bytes) return std::string(CutUtf8(name, max_bytes));
    return std::string(CutUtf8(name.substr(0, dot), max_bytes - ext.size())) + std::string(ext);
}

std::string NumberedName(std::string_view name, int n) {
    if (n == 0) return FitFileName(name);
    const std::string suffix = " (" + std::to_string(n) + ")";
    const std::size_t dot = ExtensionStart(name);
    const std::string_view ext = name.substr(dot);
    const std::size_t room = kMaxFileNameBytes - suffix.size() - ext.size();
    return std::string(CutUtf8(name.substr(0, dot), room)) + suffix + std::string(ext);
}

int KernelRenameNoReplace(const char* from, const char* to) {
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

Result<std::string> MoveIntoPlace(const std::string& temp, const std::string& folder, std::string_view name,
                                  RenameNoReplaceFn rename_no_replace) {
    for (int n = 0; n < kMaxNumber; ++n) {
        const std::string candidate = NumberedName(name, n);
        const std::string target = Join(folder, candidate);
        // The kernel refuses an existing name: nothing can appear in between.
        if (rename_no_replace(temp.c_str(), target.c_str()) == 0) return candidate;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Fail(std::strerror(errno));
        // No RENAME_NOREPLACE here: take the name with an exclusive create,
        // then put the file over that empty placeholder of our own.
        const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Fail(std::strerror(errno));
        }
        close(fd);
        if (rename(temp.c_str(), target.c_str()) == 0) return candidate;
        const int error = errno;
        unlink(target.c_str());
        return Fail(std::strerror(error));
    }
    return Fail("no free name for " + std::string(name) + " in " + folder);
}

}  // namespace quenlith::platform
