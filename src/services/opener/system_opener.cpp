#include "services/opener/system_opener.h"

#include "services/opener/opener_commands.h"
#include "services/opener/opener_scripts.h"

namespace quenlith::opener {

host::Service MakeSystemOpener(OpenerOptions options) {
    host::Service service;
    service.name = "opener";
    if (options.open_links_on_click) service.page_scripts.push_back(OpenerClickScript());
    service.handle = [](const host::CommandCall& call) { return HandleOpenerCommand(call, SystemLauncher()); };
    return service;
}

Result<void> OpenUrl(std::string_view target, std::optional<std::string_view> program) {
    return Launch(SystemLauncher(), target, program);
}

}  // namespace quenlith::opener
