#include "shell/inject_link_handler.h"

#include <cstdio>
#include <string>

namespace quenlith::embedded {
extern const std::string_view kLinkHandlerScript;
}

namespace quenlith::shell {

std::string_view LinkHandlerScript() { return embedded::kLinkHandlerScript; }

void InjectLinkHandler(webview::WindowId window, const webview::PageLoad& load) {
    if (load.event == webview::PageLoad::Event::Started) return;
    const std::string script(LinkHandlerScript());
    if (auto ok = webview::EvaluateScript(window, script); !ok) {
        std::fprintf(stderr, "quenlith: failed to inject link handler: %s\n", ok.error().message.c_str());
    }
}

}  // namespace quenlith::shell
