// The proxies Windows sends a request through, from the user's settings as
// WinHTTP reads them (the same the web view's engine follows): automatic
// configuration first (detection or a configuration script), then the proxy
// the user entered. Automatic configuration may fetch a script over the
// network: never on the main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/windows/win_proxy_list.h"

namespace quenlith::platform::win32 {

// Every proxy the settings may send a request for `address` (an https URL)
// through; none for a direct connection or settings that cannot be read.
std::vector<windows::ProxyServer> ProxiesForAddress(const std::wstring& address);

}  // namespace quenlith::platform::win32
