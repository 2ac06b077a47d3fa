#include "url/url.h"

namespace quenlith::url {

Result<Url> Parse(std::string_view) { return Fail("URL parser not built yet"); }
Result<Url> Parse(std::string_view, const Url&) { return Fail("URL parser not built yet"); }
Result<Url> Parse(std::string_view, std::string_view) { return Fail("URL parser not built yet"); }
Result<void> ParseWithStateOverride(std::string_view, Url&, StateOverride) { return Fail("URL parser not built yet"); }
Result<std::string> DomainToAscii(std::string_view, bool) { return Fail("URL parser not built yet"); }
std::optional<uint16_t> DefaultPort(std::string_view) { return std::nullopt; }
bool IsSpecialScheme(std::string_view) { return false; }
void Url::set_href(std::string_view) {}
void Url::set_protocol(std::string_view) {}
void Url::set_username(std::string_view) {}
void Url::set_password(std::string_view) {}
void Url::set_host(std::string_view) {}
void Url::set_hostname(std::string_view) {}
void Url::set_port(std::string_view) {}
void Url::set_pathname(std::string_view) {}
void Url::set_search(std::string_view) {}
void Url::set_hash(std::string_view) {}

}  // namespace quenlith::url
