#include <gtest/gtest.h>

#include "platform/windows/win_proxy_list.h"

namespace quenlith::platform::windows {
namespace {

using Servers = std::vector<ProxyServer>;

// The https proxies of the user's setting and of automatic configuration,
// in the forms WinHTTP writes them.
TEST(ProxyList, TheServersForTheServicesScheme) {
    struct Case {
        const char* list;
        Servers https;
    } const cases[] = {
        {"proxy.corp:8080", {{"proxy.corp", 8080}}},
        {"PROXY.Corp", {{"proxy.corp", 80}}},  // no port: an HTTP proxy's own
        {"http=web:80;https=secure:8443", {{"secure", 8443}}},
        {"http=web:80", {}},  // a proxy for plain http only
        {"HTTPS=secure:3128 ftp=f:21", {{"secure", 3128}}},
        {"one:80; two:81", {{"one", 80}, {"two", 81}}},  // automatic configuration's list
        {"https://tls.proxy", {{"tls.proxy", 443}}},
        {"[fd00::1]:3128", {{"fd00::1", 3128}}},
        {"socks=s:1080", {}},
        {"socks://s:1080", {}},
        {"", {}},
        {"proxy:99999;proxy:;:80;[fd00::1", {}},  // unreadable entries are left out
    };
    for (const Case& c : cases) EXPECT_EQ(ProxiesForScheme(c.list, "https"), c.https) << c.list;
}

// A sign-in request's address names the proxy by host and port, in any
// letter case, with or without its scheme and a path; another port, host or
// a user name in front of another host does not.
TEST(ProxyList, ASignInAddressNamesTheProxy) {
    const Servers proxies = ProxiesForScheme("http=web:80;https=secure.proxy:8443", "https");
    struct Case {
        const char* address;
        bool named;
    } const cases[] = {
        {"http://secure.proxy:8443", true},
        {"http://SECURE.proxy:8443/", true},
        {"secure.proxy:8443", true},
        {"http://secure.proxy", false},
        {"http://web:80", false},
        {"https://secure.proxy", false},
        {"http://secure.proxy:8444", false},
        {"http://secure.proxy@evil:8443", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(NamesProxy(c.address, proxies), c.named) << c.address;
}

}  // namespace
}  // namespace quenlith::platform::windows
