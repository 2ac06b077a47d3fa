#include "services/opener/reveal_paths.h"

#include <algorithm>
#include <filesystem>

namespace quenlith::opener {

namespace fs = std::filesystem;

namespace {

Result<std::string> CheckedAbsolute(const std::string& path) {
    if (path.empty()) return Fail("cannot make an empty path absolute");
    // A NUL cannot be part of a file name: no such file exists.
    if (path.find('\0') != std::string::npos) return Fail("path doesn't exist");
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec) return Fail(ec.message());
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (!fs::exists(fs::path(text), ec)) return Fail("path doesn't exist");
    return text;
}

}  // namespace

Result<std::vector<RevealGroup>> PrepareRevealPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> absolute;
    absolute.reserve(paths.size());
    for (const auto& path : paths) {
        auto checked = CheckedAbsolute(path);
        if (!checked) return Fail(checked.error());
        absolute.push_back(std::move(*checked));
    }
    std::vector<RevealGroup> groups;
    for (const auto& path : absolute) {
        const auto slash = path.rfind('/');
        if (path == "/" || slash == std::string::npos) return Fail("Path doesn't have a parent: " + path);
        std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const RevealGroup& g) { return g.folder == folder; });
        if (group == groups.end()) {
            groups.push_back(RevealGroup{std::move(folder), {path}});
        } else {
            group->items.push_back(path);
        }
    }
    return groups;
}

}  // namespace quenlith::opener
