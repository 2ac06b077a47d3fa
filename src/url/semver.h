// Semantic Versioning 2.0.0 version strings: MAJOR.MINOR.PATCH, an optional
// "-" pre-release and an optional "+" build metadata, each a dot-separated
// list of identifiers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quenlith::url {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Accepts exactly the SemVer 2.0.0 grammar: no "v" prefix, no surrounding
// whitespace, no leading zeros in numeric parts or numeric pre-release
// identifiers, no empty identifiers, identifiers of [0-9A-Za-z-] only, and
// version numbers that fit in 64 bits.
Result<SemVer> ParseSemVer(std::string_view text);

std::string ToString(const SemVer& version);

}  // namespace quenlith::url
