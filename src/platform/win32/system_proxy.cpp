#include "platform/win32/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include "platform/win32/wide.h"

namespace quenlith::platform::win32 {

namespace {

// How long automatic configuration may take (detection, the script's fetch).
constexpr int kLookupWithinMs = 10000;

struct IeSettings {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG value{};
    ~IeSettings() {
        for (LPWSTR text : {value.lpszAutoConfigUrl, value.lpszProxy, value.lpszProxyBypass}) {
            if (text) GlobalFree(text);
        }
    }
};

void AddFrom(const wchar_t* list, std::vector<windows::ProxyServer>& into) {
    if (!list) return;
    for (auto& server : windows::ProxiesForScheme(Narrow(list), "https")) into.push_back(std::move(server));
}

void AddAutomatic(const std::wstring& address, const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& settings,
                  std::vector<windows::ProxyServer>& into) {
    HINTERNET session =
        WinHttpOpen(L"Quenlith", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return;
    WinHttpSetTimeouts(session, kLookupWithinMs, kLookupWithinMs, kLookupWithinMs, kLookupWithinMs);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (settings.fAutoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (settings.lpszAutoConfigUrl) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = settings.lpszAutoConfigUrl;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO found{};
    if (WinHttpGetProxyForUrl(session, address.c_str(), &options, &found)) {
        if (found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) AddFrom(found.lpszProxy, into);
        if (found.lpszProxy) GlobalFree(found.lpszProxy);
        if (found.lpszProxyBypass) GlobalFree(found.lpszProxyBypass);
    }
    WinHttpCloseHandle(session);
}

}  // namespace

std::vector<windows::ProxyServer> ProxiesForAddress(const std::wstring& address) {
    std::vector<windows::ProxyServer> proxies;
    IeSettings settings;
    if (!WinHttpGetIEProxyConfigForCurrentUser(&settings.value)) return proxies;
    if (settings.value.fAutoDetect || settings.value.lpszAutoConfigUrl) AddAutomatic(address, settings.value, proxies);
    // The proxy the user entered; where automatic configuration finds nothing it is the one used.
    AddFrom(settings.value.lpszProxy, proxies);
    return proxies;
}

}  // namespace quenlith::platform::win32
