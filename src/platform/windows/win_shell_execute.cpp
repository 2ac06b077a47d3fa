#include "platform/windows/win_shell_execute.h"

#include "platform/windows/win_command_line.h"
#include "platform/windows/win_text.h"

namespace quenlith::platform::windows {

ShellExecuteFields LaunchFields(std::string_view target, const std::optional<std::string>& program) {
    ShellExecuteFields f;
    if (program && *program != kInAppBrowser) {
        f.file = WidenUtf8(*program);
        f.parameters = WidenUtf8(QuoteWindowsArgument(target));
    } else {
        f.file = WidenUtf8(target);
    }
    return f;
}

ShellExecuteFields FolderFallbackFields(std::string_view folder) {
    ShellExecuteFields f;
    f.verb = u"explore";
    f.file = WidenUtf8(folder);
    f.class_name = u"folder";
    return f;
}

}  // namespace quenlith::platform::windows
