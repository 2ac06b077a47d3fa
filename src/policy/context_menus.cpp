#include "policy/context_menus.h"

#include <string>

namespace quenlith::policy {

bool OpensAnotherWindow(std::string_view name) {
    std::string words;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ') continue;
        words += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // "open ... in new window", "open ... in new tab", "open ... in private window"
    return words.starts_with("open") && (words.ends_with("window") || words.ends_with("tab"));
}

}  // namespace quenlith::policy
