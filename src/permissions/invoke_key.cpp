#include "permissions/invoke_key.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quenlith::permissions {

bool InvokeKeyMatches(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    // Every byte is visited and the differences are only OR-ed together, so
    // the time does not depend on where the keys first differ.
    std::uint64_t difference = 0;
    std::size_t i = 0;
    for (; i + 8 <= given.size(); i += 8) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, given.data() + i, 8);
        std::memcpy(&b, expected.data() + i, 8);
        difference |= a ^ b;
        // Keeps the compiler from turning the loop into an early exit.
        asm volatile("" : "+r"(difference));
    }
    for (; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
        asm volatile("" : "+r"(difference));
    }
    return difference == 0;
}

}  // namespace quenlith::permissions
