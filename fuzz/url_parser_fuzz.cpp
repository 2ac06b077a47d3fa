// Fuzzes the URL parser: any bytes, with and without a base, and the
// setters. A parsed URL's href must parse again to the same href, and its
// components must be the pieces of that href.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

using quenlith::url::Parse;
using quenlith::url::Url;

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckUrl(const Url& url) {
    auto again = Parse(url.href());
    Check(again.has_value());
    Check(again->href() == url.href());
    Check(again->host_kind() == url.host_kind());

    // The components put back together give href.
    std::string joined(url.protocol());
    if (url.has_host()) {
        joined += "//";
        if (url.has_credentials()) {
            joined += url.username();
            if (!url.password().empty()) joined.append(":").append(url.password());
            joined += "@";
        }
        joined += url.host();
    } else if (!url.has_opaque_path() && url.pathname().substr(0, 2) == "//") {
        joined += "/.";
    }
    joined += url.pathname();
    if (url.has_query()) joined.append("?").append(url.search().empty() ? "" : url.search().substr(1));
    if (url.has_fragment()) joined.append("#").append(url.hash().empty() ? "" : url.hash().substr(1));
    Check(joined == url.href());
    Check(url.port().empty() == !url.port_number().has_value());
    (void)url.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    // "input NUL base NUL setter-value": each part optional.
    const size_t first = all.find('\0');
    const std::string_view input = all.substr(0, first);
    const std::string_view rest = first == std::string_view::npos ? std::string_view() : all.substr(first + 1);
    const size_t second = rest.find('\0');
    const std::string_view base_text = rest.substr(0, second);
    const std::string_view value = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

    auto url = Parse(all);
    if (url) CheckUrl(*url);
    url = Parse(input);
    if (url) CheckUrl(*url);

    auto base = Parse(base_text);
    if (!base) base = Parse("https://user:pw@quenlith.io:8443/a/b/c?q#f");
    if (base) {
        CheckUrl(*base);
        auto relative = Parse(input, *base);
        if (relative) CheckUrl(*relative);

        using Setter = void (Url::*)(std::string_view);
        static constexpr Setter kSetters[] = {
            &Url::set_href, &Url::set_protocol, &Url::set_username, &Url::set_password, &Url::set_host,
            &Url::set_hostname, &Url::set_port, &Url::set_pathname, &Url::set_search, &Url::set_hash,
        };
        const uint8_t pick = size > 0 ? data[size - 1] : 0;
        Url target = *base;
        (target.*kSetters[pick % 10])(value);
        CheckUrl(target);
    }
    auto ascii = quenlith::url::DomainToAscii(input);
    (void)ascii;
    return 0;
}
