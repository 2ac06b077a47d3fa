// Which proxy Windows sends the service's requests through, as WinHTTP
// writes it: the user's proxy setting ("proxy:8080", or per scheme
// "http=proxy:80;https=sproxy:443") and an automatic configuration's answer
// ("proxy1:80; proxy2:80"). A proxy that asks the user to sign in is told
// from a site by its address being one of these. Plain code, tested on every
// target; the Win32 layer reads the settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenlith::platform::windows {

struct ProxyServer {
    std::string host;  // lower case, without brackets
    std::uint16_t port = 0;
    friend bool operator==(const ProxyServer&, const ProxyServer&) = default;
};

// The HTTP proxies `list` names for requests of `scheme` ("https"): its
// entries for that scheme, else those for every scheme. SOCKS proxies never
// ask for a sign-in, and an entry that cannot be read is left out.
std::vector<ProxyServer> ProxiesForScheme(std::string_view list, std::string_view scheme);

// Whether `address`, the URI WebView2 reports for a sign-in request
// ("http://proxy:8080/", or "proxy:8080"), names one of `proxies`.
bool NamesProxy(std::string_view address, const std::vector<ProxyServer>& proxies);

}  // namespace quenlith::platform::windows
