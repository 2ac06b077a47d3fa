// The URL Standard's API setters: they parse into the URL with a state
// override and silently keep the URL as it is when the value does not parse.
// A value that is not UTF-8 is no string the standard knows: it changes nothing.
#include "url/percent_encode.h"
#include "url/url_record.h"

namespace quenlith::url {
namespace {

bool CannotHaveCredentialsOrPort(const Url& url) {
    return url.host_kind() == Url::HostKind::None || url.host_kind() == Url::HostKind::Empty ||
           url.scheme() == "file";
}

template <class Edit>
void Rewrite(Url& url, Edit edit) {
    UrlRecord record;
    ToRecord(url, record);
    edit(record);
    FromRecord(record, url);
}

void ParseInto(Url& url, std::string_view input, StateOverride state) {
    (void)ParseWithStateOverride(input, url, state);
}

}  // namespace

void Url::set_href(std::string_view value) {
    auto parsed = Parse(value);
    if (parsed) *this = std::move(*parsed);
}

void Url::set_protocol(std::string_view value) {
    if (!IsValidUtf8(value)) return;
    std::string input(value);
    input.push_back(':');
    ParseInto(*this, input, StateOverride::SchemeStart);
}

void Url::set_username(std::string_view value) {
    if (!IsValidUtf8(value)) return;
    if (CannotHaveCredentialsOrPort(*this)) return;
    Rewrite(*this, [&](UrlRecord& r) {
        r.username.clear();
        AppendPercentEncoded(r.username, value, encode_sets::kUserinfo);
    });
}

void Url::set_password(std::string_view value) {
    if (!IsValidUtf8(value)) return;
    if (CannotHaveCredentialsOrPort(*this)) return;
    Rewrite(*this, [&](UrlRecord& r) {
        r.password.clear();
        AppendPercentEncoded(r.password, value, encode_sets::kUserinfo);
    });
}

void Url::set_host(std::string_view value) {
    if (!IsValidUtf8(value)) return;
    if (has_opaque_path()) return;
    ParseInto(*this, value, StateOverride::Host);
}

void Url::set_hostname(std::string_view value) {
    if (!IsValidUtf8(value)) return;
    if (has_opaque_path()) return;
    ParseInto(*this, value, StateOverride::Hostname);
}

void Url::set_port(std::string_view value) {
    if (!IsValidUtf8(value)) return;
    if (CannotHaveCredentialsOrPort(*this)) return;
    if (value.empty()) {
        Rewrite(*this, [](UrlRecord& r) { r.port = -1; });
        return;
    }
    ParseInto(*this, value, StateOverride::Port);
}

void Url::clear_path() {
    Rewrite(*this, [](UrlRecord& r) { r.path.clear(); });
}

void Url::set_pathname(std::string_view value) {
    if (!IsValidUtf8(value)) return;
    const std::string owned(value);  // value may be a view of this URL, which changes below
    value = owned;
    if (has_opaque_path()) return;
    clear_path();
    ParseInto(*this, value, StateOverride::PathStart);
}

void Url::set_search(std::string_view value) {
    if (!IsValidUtf8(value)) return;
    const std::string owned(value);  // value may be a view of this URL, which changes below
    value = owned;
    if (value.empty()) {
        Rewrite(*this, [](UrlRecord& r) {
            r.has_query = false;
            r.query.clear();
        });
        return;
    }
    if (value.front() == '?') value.remove_prefix(1);
    Rewrite(*this, [](UrlRecord& r) {
        r.has_query = true;
        r.query.clear();
    });
    ParseInto(*this, value, StateOverride::Query);
}

void Url::set_hash(std::string_view value) {
    if (!IsValidUtf8(value)) return;
    const std::string owned(value);  // value may be a view of this URL, which changes below
    value = owned;
    if (value.empty()) {
        Rewrite(*this, [](UrlRecord& r) {
            r.has_fragment = false;
            r.fragment.clear();
        });
        return;
    }
    if (value.front() == '#') value.remove_prefix(1);
    Rewrite(*this, [](UrlRecord& r) {
        r.has_fragment = true;
        r.fragment.clear();
    });
    ParseInto(*this, value, StateOverride::Fragment);
}

}  // namespace quenlith::url
