// The checks and grouping of reveal_item_in_dir before the file manager is
// asked to show anything.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace quenlith::opener {

struct RevealGroup {
    std::string folder;
    std::vector<std::string> items;  // absolute paths inside `folder`
};

// Each path in order: an empty path fails ("cannot make an empty path
// absolute"); it is made absolute against the current folder and normalised;
// a path that does not exist fails ("path doesn't exist"). Then the paths are
// grouped by parent folder in order of first appearance; a root fails
// ("Path doesn't have a parent: <path>"). The first failure ends it.
Result<std::vector<RevealGroup>> PrepareRevealPaths(const std::vector<std::string>& paths);

}  // namespace quenlith::opener
