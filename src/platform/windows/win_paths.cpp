#include "platform/windows/win_paths.h"

#include <algorithm>
#include <array>

#include "platform/windows/win_text.h"

namespace quenlith::platform::windows {

namespace {

constexpr std::u16string_view kVerbatim = u"\\\\?\\";
constexpr std::u16string_view kVerbatimUnc = u"\\\\?\\UNC\\";

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9 and the superscript
// digits, also with an extension ("nul.txt") or trailing spaces ("con ").
bool IsReservedDeviceName(std::u16string_view name) {
    std::u16string stem(name.substr(0, name.find(u'.')));
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), AsciiUpper);
    for (std::u16string_view fixed : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
        if (stem == fixed) return true;
    }
    if (stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT"))) {
        const char16_t d = stem[3];
        return (d >= u'0' && d <= u'9') || d == u'\u00B9' || d == u'\u00B2' || d == u'\u00B3';
    }
    return false;
}

bool IsPlainComponent(std::u16string_view c) {
    if (c.empty() || c == u"." || c == u"..") return false;
    if (c.back() == u'.' || c.back() == u' ') return false;
    for (char16_t ch : c) {
        if (ch < 32 || std::u16string_view(u"<>:\"/\\|?*").find(ch) != std::u16string_view::npos) return false;
    }
    return !IsReservedDeviceName(c);
}

// Components separated by single backslashes; one trailing backslash allowed.
bool AllPlainComponents(std::u16string_view rest) {
    if (rest.empty()) return true;
    if (rest.back() == u'\\') rest.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = rest.find(u'\\', start);
        if (!IsPlainComponent(rest.substr(start, end - start))) return false;
        if (end == std::u16string_view::npos) return true;
        start = end + 1;
    }
}

struct SplitPath {
    std::u16string root;                     // prefix and root separator, if any
    std::vector<std::u16string_view> parts;  // the components after it
};

SplitPath Split(std::u16string_view path) {
    SplitPath s;
    const bool verbatim = path.starts_with(kVerbatim);
    auto is_sep = [&](char16_t c) { return c == u'\\' || (!verbatim && c == u'/'); };
    std::size_t pos = 0;
    // Takes one component from `pos` into the root, with the separator after it.
    auto take_component = [&] {
        std::size_t end = pos;
        while (end < path.size() && !is_sep(path[end])) ++end;
        pos = end < path.size() ? end + 1 : end;
    };
    if (path.starts_with(kVerbatimUnc)) {
        pos = kVerbatimUnc.size();
        take_component();  // server
        take_component();  // share
    } else if (verbatim) {
        pos = kVerbatim.size();
        take_component();  // "C:" or another verbatim name
    } else if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) {
        pos = 2;
        // "\\.\device" and "\\?\" were handled above or count as one root name.
        if (path.size() > 2 && (path[2] == u'.' || path[2] == u'?') && (path.size() == 3 || is_sep(path[3]))) {
            pos = std::min<std::size_t>(4, path.size());
            take_component();
        } else {
            take_component();  // server
            take_component();  // share
        }
    } else if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':') {
        pos = 2;
        if (pos < path.size() && is_sep(path[pos])) ++pos;
    } else if (!path.empty() && is_sep(path[0])) {
        pos = 1;
    }
    s.root.assign(path.substr(0, pos));
    // A UNC share root always has its separator, as Windows writes it.
    if (pos == path.size() && path.size() > 2 && is_sep(path[0]) && is_sep(path[1]) &&
        !is_sep(s.root.back())) {
        s.root.push_back(u'\\');
    }
    while (pos < path.size()) {
        std::size_t end = pos;
        while (end < path.size() && !is_sep(path[end])) ++end;
        std::u16string_view part = path.substr(pos, end - pos);
        if (!part.empty() && (verbatim || part != u".")) s.parts.push_back(part);
        pos = end + 1;
    }
    return s;
}

}  // namespace

std::u16string SimplifyVerbatimPath(std::u16string_view path) {
    std::u16string plain;
    if (path.starts_with(kVerbatimUnc)) {
        std::u16string_view rest = path.substr(kVerbatimUnc.size());
        const std::size_t server_end = rest.find(u'\\');
        if (server_end == std::u16string_view::npos) return std::u16string(path);
        const std::size_t share_end = rest.find(u'\\', server_end + 1);
        std::u16string_view server = rest.substr(0, server_end);
        std::u16string_view share = rest.substr(server_end + 1, share_end - server_end - 1);
        std::u16string_view tail = share_end == std::u16string_view::npos ? u"" : rest.substr(share_end + 1);
        if (!IsPlainComponent(server) || !IsPlainComponent(share) || !AllPlainComponents(tail)) {
            return std::u16string(path);
        }
        plain = u"\\\\" + std::u16string(rest);
    } else if (path.starts_with(kVerbatim)) {
        std::u16string_view rest = path.substr(kVerbatim.size());
        if (rest.size() < 3 || !IsAsciiLetter(rest[0]) || rest[1] != u':' || rest[2] != u'\\' ||
            !AllPlainComponents(rest.substr(3))) {
            return std::u16string(path);
        }
        plain.assign(rest);
    } else {
        return std::u16string(path);
    }
    return plain.size() < kMaxPath ? plain : std::u16string(path);
}

Result<std::u16string> MakeAbsolute(std::u16string_view path, const FullPathFn& full_path) {
    if (path.empty()) return Fail("cannot make an empty path absolute");
    if (path.find(u'\0') != std::u16string_view::npos) return Fail("strings passed to WinAPI cannot contain NULs");
    if (path.starts_with(kVerbatim)) return std::u16string(path);
    return full_path(std::u16string(path));
}

std::optional<std::u16string> ParentFolder(std::u16string_view path) {
    SplitPath s = Split(path);
    if (s.parts.empty()) return std::nullopt;
    std::u16string parent = s.root;
    for (std::size_t i = 0; i + 1 < s.parts.size(); ++i) {
        if (i > 0) parent.push_back(u'\\');
        parent.append(s.parts[i]);
    }
    return parent;
}

Result<std::vector<FolderItems>> PrepareReveal(const std::vector<std::string>& paths, const FullPathFn& full_path,
                                               const ExistsFn& exists) {
    std::vector<std::u16string> absolute;
    for (const std::string& p : paths) {
        auto made = MakeAbsolute(SimplifyVerbatimPath(WidenUtf8(p)), full_path);
        if (!made) return Fail(made.error());
        if (!exists(*made)) return Fail("path doesn't exist");
        absolute.push_back(std::move(*made));
    }
    std::vector<FolderItems> groups;
    for (std::u16string& p : absolute) {
        auto parent = ParentFolder(p);
        if (!parent) return Fail("Path doesn't have a parent: " + NarrowUtf16(p));
        auto it = std::find_if(groups.begin(), groups.end(), [&](const FolderItems& g) { return g.folder == *parent; });
        if (it == groups.end()) it = groups.insert(groups.end(), FolderItems{std::move(*parent), {}});
        it->items.push_back(std::move(p));
    }
    return groups;
}

}  // namespace quenlith::platform::windows
