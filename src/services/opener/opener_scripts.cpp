#include "services/opener/opener_scripts.h"

namespace quenlith::embedded {
extern const std::string_view kOpenerClickScript;
extern const std::string_view kOpenerPageApiScript;
}  // namespace quenlith::embedded

namespace quenlith::opener {

std::string_view OpenerClickScript() { return embedded::kOpenerClickScript; }

std::string_view PageApiScript() { return embedded::kOpenerPageApiScript; }

}  // namespace quenlith::opener
