#include "policy/one_run.h"

#include <cstdint>
#include <cstdio>

namespace quenlith::policy {

std::string ProfileClaimName(std::string_view identifier, std::string_view profile_folder) {
    // FNV-1a, 64 bits: a stable name, not a secret.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : profile_folder) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '/') c = '\\';
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    // Backslashes separate a kernel object's namespace from its name.
    std::string name;
    for (char c : identifier) name += c == '\\' ? '_' : c;
    return name + ".profile-" + hex;
}

}  // namespace quenlith::policy
