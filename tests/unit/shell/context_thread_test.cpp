#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "shell/run_shell.h"

namespace quenlith {
namespace {

// Whatever goes wrong while the context is built ends start-up with its own
// line (exit 101), never with std::terminate.
TEST(BuildContextOnItsThread, EveryFailureIsTheStartUpLine) {
    const struct {
        const char* name;
        std::function<Result<context::ShellContext>()> build;
        const char* detail;
    } cases[] = {
        {"failure", []() -> Result<context::ShellContext> { return Fail("a pattern does not parse"); },
         "a pattern does not parse"},
        {"exception", []() -> Result<context::ShellContext> { throw std::runtime_error("bad allow-list"); },
         "an exception: bad allow-list"},
        {"anything thrown", []() -> Result<context::ShellContext> { throw 7; }, "an exception of an unknown kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = BuildContextOnItsThread(c.build);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().message,
                  std::string("the generated application context failed during creation: ") + c.detail);
    }
}

}  // namespace
}  // namespace quenlith
