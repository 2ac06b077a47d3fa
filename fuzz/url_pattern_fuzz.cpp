// Fuzzes URL Pattern: the first byte picks options, the rest splits at the
// first newline into a pattern text and an input to test. Creation may fail;
// nothing may crash, hang or leak, and test() must agree with exec().
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"
#include "url/url_pattern.h"

namespace {

using quenlith::url::Parse;
using quenlith::url::UrlPattern;
using quenlith::url::UrlPatternInit;
using quenlith::url::UrlPatternOptions;

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t newline = rest.find('\n');
    const std::string_view pattern_text = rest.substr(0, newline);
    const std::string_view input = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    const UrlPatternOptions options{.ignore_case = (mode & 1) != 0};

    (void)quenlith::url::ParseConstructorString(pattern_text);

    quenlith::Result<UrlPattern> pattern = quenlith::Failure(quenlith::Error{"unset"});
    switch ((mode >> 1) & 3) {
        case 0:
            pattern = UrlPattern::Create(pattern_text, std::nullopt, options);
            break;
        case 1:
            pattern = UrlPattern::Create(pattern_text, "https://example.com/a/b?c#d", options);
            break;
        case 2: {
            UrlPatternInit init;
            init.pathname = std::string(pattern_text);
            pattern = UrlPattern::Create(init, options);
            break;
        }
        default: {
            UrlPatternInit init;
            init.hostname = std::string(pattern_text);
            init.search = std::string(pattern_text);
            pattern = UrlPattern::Create(init, options);
            break;
        }
    }
    if (!pattern) return 0;
    // The generated pattern strings compile again.
    UrlPatternInit again;
    again.protocol = std::string(pattern->protocol());
    again.hostname = std::string(pattern->hostname());
    again.pathname = std::string(pattern->pathname());
    (void)UrlPattern::Create(again, options);

    auto test = pattern->Test(input);
    auto exec = pattern->Exec(input);
    Check(test.has_value() && exec.has_value());
    Check(*test == exec->has_value());
    if (auto url = Parse(input)) Check(pattern->Test(*url) == *test);

    UrlPatternInit as_init;
    as_init.pathname = std::string(input);
    as_init.hash = std::string(input);
    auto init_test = pattern->Test(as_init);
    auto init_exec = pattern->Exec(as_init);
    Check(init_test.has_value() && init_exec.has_value());
    Check(*init_test == init_exec->has_value());
    return 0;
}
