#include "url_corpus.h"

#include <array>
#include <string_view>

namespace quenlith::bench {
namespace {

// splitmix64: small, fast and the same on every platform.
struct Random {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    bool Percent(unsigned p) { return Below(100) < p; }
    template <size_t N>
    std::string_view Pick(const std::array<std::string_view, N>& items) { return items[Below(N)]; }
};

constexpr std::array<std::string_view, 24> kWords = {
    "app", "api", "docs", "news", "shop", "mail", "cdn", "static", "account", "search", "blog", "media",
    "quenlith", "example", "service", "portal", "files", "images", "video", "help", "status", "login", "data", "web"};
constexpr std::array<std::string_view, 10> kTlds = {"com", "org", "net", "io", "de", "co.uk", "fr", "dev", "app", "jp"};
constexpr std::array<std::string_view, 10> kIdnLabels = {
    "bücher", "münchen", "straße", "café", "пример", "例え", "δοκιμή", "日本語", "résumé", "ñandú"};
constexpr std::array<std::string_view, 16> kSegments = {
    "index.html", "v1", "v2", "users", "42", "settings", "assets", "main.js", "style.css", "2024", "article",
    "item", "photos", "profile", "edit", "download"};
constexpr std::array<std::string_view, 10> kKeys = {"q", "id", "page", "lang", "ref", "utm_source", "sort", "t",
                                                    "session", "filter"};
constexpr std::array<std::string_view, 6> kRelative = {"../", "./", "", "/", "?", "#"};

void AppendHost(Random& r, std::string& out) {
    const size_t kind = r.Below(100);
    if (kind < 5) {  // IPv4
        out += std::to_string(r.Below(223) + 1) + "." + std::to_string(r.Below(256)) + "." +
               std::to_string(r.Below(256)) + "." + std::to_string(r.Below(256));
    } else if (kind < 8) {  // IPv6
        static constexpr char kHex[] = "0123456789abcdef";
        out += "[2001:db8:";
        for (int i = 0; i < 2; ++i) {
            for (int d = 0; d < 4; ++d) out.push_back(kHex[r.Below(16)]);
            out.push_back(':');
        }
        out += ":1]";
    } else if (kind < 13) {  // international domain name
        out += r.Pick(kIdnLabels);
        out += ".";
        out += r.Pick(kTlds);
    } else {
        if (r.Percent(70)) {
            out += r.Pick(kWords);
            out += ".";
        }
        out += r.Pick(kWords);
        if (r.Percent(30)) out += std::to_string(r.Below(100));
        out += ".";
        out += r.Pick(kTlds);
    }
}

void AppendPathQueryFragment(Random& r, std::string& out) {
    const size_t segments = r.Below(5);
    for (size_t i = 0; i < segments; ++i) {
        out += "/";
        out += r.Pick(kSegments);
    }
    if (segments == 0 || r.Percent(20)) out += "/";
    if (r.Percent(40)) {
        const size_t params = 1 + r.Below(3);
        for (size_t i = 0; i < params; ++i) {
            out += i == 0 ? "?" : "&";
            out += r.Pick(kKeys);
            out += "=";
            out += r.Percent(10) ? "a b" : std::string(r.Pick(kWords));
        }
    }
    if (r.Percent(15)) {
        out += "#";
        out += r.Pick(kWords);
    }
}

}  // namespace

std::vector<CorpusUrl> MakeUrlCorpus(size_t count, uint64_t seed) {
    Random r{seed};
    std::vector<CorpusUrl> corpus;
    corpus.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        CorpusUrl url;
        const size_t kind = r.Below(100);
        if (kind < 10) {  // a relative reference against an https base
            url.base = "https://";
            AppendHost(r, url.base);
            AppendPathQueryFragment(r, url.base);
            url.input = r.Pick(kRelative);
            url.input += r.Pick(kSegments);
            if (r.Percent(30)) url.input += "?" + std::string(r.Pick(kKeys)) + "=1";
        } else {
            url.input = kind < 80 ? "https://" : kind < 92 ? "http://" : kind < 95 ? "wss://" : "HTTPS://";
            if (r.Percent(2)) url.input += "user:secret@";
            AppendHost(r, url.input);
            if (r.Percent(5)) url.input += ":" + std::to_string(1024 + r.Below(60000));
            AppendPathQueryFragment(r, url.input);
        }
        corpus.push_back(std::move(url));
    }
    return corpus;
}

}  // namespace quenlith::bench
