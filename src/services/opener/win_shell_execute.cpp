#include "services/opener/win_shell_execute.h"

#include "services/opener/win_command_line.h"
#include "services/opener/win_text.h"

namespace quenlith::opener {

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

}  // namespace quenlith::opener
