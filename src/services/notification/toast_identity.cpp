#include "services/notification/toast_identity.h"

namespace quenlith::notification {

std::string ChooseToastIdentity(std::string_view executable_folder, std::string_view identifier) {
    if (executable_folder.ends_with("\\target\\debug") || executable_folder.ends_with("\\target\\release")) {
        return std::string(kDevelopmentToastIdentity);
    }
    return std::string(identifier);
}

}  // namespace quenlith::notification
