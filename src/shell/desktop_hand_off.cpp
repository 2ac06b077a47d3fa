#include "shell/desktop_hand_off.h"

#include <cstdio>
#include <optional>
#include <string>

#include "services/opener/system_opener.h"

namespace quenlith::shell {

void DesktopHandOff::operator()(std::string_view address) const {
    if (auto opened = open(address); !opened) {
        std::fprintf(stderr, "quenlith: failed to open %s in system browser: %s\n", std::string(address).c_str(),
                     opened.error().message.c_str());
    }
}

Result<OpenUrlFn> OpenerOf(const AppHandle& app) {
    if (!app->HasService("opener")) return Fail("the system opener is not registered");
    return OpenUrlFn([](std::string_view text) { return opener::OpenUrl(text, std::nullopt); });
}

}  // namespace quenlith::shell
