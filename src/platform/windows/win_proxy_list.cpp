#include "platform/windows/win_proxy_list.h"

#include <cctype>
#include <optional>

namespace quenlith::platform::windows {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::uint16_t> Port(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// "[scheme://]host[:port][/...]": the server, its port defaulting to the
// proxy scheme's. Null for SOCKS and for what is no server.
std::optional<ProxyServer> Server(std::string_view text) {
    std::string scheme = "http";
    if (const auto at = text.find("://"); at != std::string_view::npos) {
        scheme = Lower(text.substr(0, at));
        text.remove_prefix(at + 3);
    }
    if (scheme.rfind("socks", 0) == 0) return std::nullopt;
    if (scheme != "http" && scheme != "https") return std::nullopt;
    text = text.substr(0, text.find_first_of("/?#"));
    if (const auto at = text.rfind('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
    ProxyServer server;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        server.host = Lower(text.substr(1, close - 1));
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || rest.size() == 1)) return std::nullopt;
        if (!rest.empty()) port = rest.substr(1);
    } else {
        const auto colon = text.rfind(':');
        server.host = Lower(text.substr(0, colon));
        if (colon != std::string_view::npos) port = text.substr(colon + 1);
        if (colon != std::string_view::npos && port.empty()) return std::nullopt;
    }
    if (server.host.empty()) return std::nullopt;
    if (port.empty()) {
        server.port = scheme == "https" ? 443 : 80;
    } else if (auto number = Port(port)) {
        server.port = *number;
    } else {
        return std::nullopt;
    }
    return server;
}

}  // namespace

std::vector<ProxyServer> ProxiesForScheme(std::string_view list, std::string_view scheme) {
    std::vector<ProxyServer> for_scheme, for_all;
    bool scheme_named = false;
    const std::string wanted = Lower(scheme);
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = list.find_first_of("; \t\r\n", at);
        std::string_view entry = list.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? list.size() : end + 1;
        if (entry.empty()) continue;
        // "scheme=server": the '=' before any "://".
        const auto equals = entry.find('=');
        const auto separator = entry.find("://");
        if (equals != std::string_view::npos && (separator == std::string_view::npos || equals < separator)) {
            const bool mine = Lower(entry.substr(0, equals)) == wanted;
            scheme_named = scheme_named || mine;
            if (auto server = mine ? Server(entry.substr(equals + 1)) : std::nullopt) for_scheme.push_back(*server);
        } else if (auto server = Server(entry)) {
            for_all.push_back(*server);
        }
    }
    return scheme_named ? for_scheme : for_all;
}

bool NamesProxy(std::string_view address, const std::vector<ProxyServer>& proxies) {
    const auto server = Server(address);
    if (!server) return false;
    for (const ProxyServer& proxy : proxies) {
        if (proxy == *server) return true;
    }
    return false;
}

}  // namespace quenlith::platform::windows
