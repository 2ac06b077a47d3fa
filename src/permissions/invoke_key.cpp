#include "permissions/invoke_key.h"

#include <cstddef>

namespace quenlith::permissions {

bool InvokeKeyMatches(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
        // Keeps the compiler from turning the loop into an early exit.
        asm volatile("" : "+r"(difference));
    }
    return difference == 0;
}

}  // namespace quenlith::permissions
