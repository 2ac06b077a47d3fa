// WHATWG URL Standard: the basic URL parser, the URL record's serialisation
// and the API setters.
//
// A Url keeps its whole serialisation in one string; every component is a
// view into it, located by a handful of offsets. Parsing writes the
// serialisation in one pass, so reading a component never allocates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/schemes.h"

namespace quenlith::url {

struct UrlRecord;

class Url {
public:
    enum class HostKind : uint8_t { None, Domain, IPv4, IPv6, Opaque, Empty };

    std::string_view href() const { return href_; }
    std::string_view protocol() const { return Slice(0, scheme_end_ + 1); }      // "https:"
    std::string_view scheme() const { return Slice(0, scheme_end_); }            // "https"
    std::string_view username() const;
    std::string_view password() const;
    std::string_view host() const;       // hostname[:port]; "" when no host
    std::string_view hostname() const;   // serialised host: IPv6 in brackets; "" when none
    std::string_view port() const;       // "" when no port (default ports are dropped)
    std::optional<uint16_t> port_number() const;
    std::string_view pathname() const { return Slice(path_start_, query_start_); }
    std::string_view search() const;     // "?..." or "" (also "" for an empty query)
    std::string_view hash() const;       // "#..." or "" (also "" for an empty fragment)
    std::string origin() const;          // "null" for opaque origins

    bool has_host() const { return host_kind_ != HostKind::None; }
    HostKind host_kind() const { return host_kind_; }
    bool is_special() const { return special_; }
    bool has_opaque_path() const { return opaque_path_; }
    bool has_query() const { return query_start_ != fragment_start_; }      // query is non-null
    bool has_fragment() const { return fragment_start_ != href_.size(); }   // fragment is non-null
    bool has_credentials() const { return !username().empty() || !password().empty(); }

    // The API setters: a value that does not parse leaves the URL unchanged.
    void set_href(std::string_view value);
    void set_protocol(std::string_view value);
    void set_username(std::string_view value);
    void set_password(std::string_view value);
    void set_host(std::string_view value);
    void set_hostname(std::string_view value);
    void set_port(std::string_view value);
    void set_pathname(std::string_view value);
    void set_search(std::string_view value);
    void set_hash(std::string_view value);
    // Empties the path (the empty list, or the empty opaque path), as the URL
    // Pattern standard does to a dummy URL before parsing a path into it.
    void clear_path();

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    // The only code that writes the fields below: the parser and the setters
    // fill a UrlRecord, and FromRecord lays it out here (url_parse.cpp).
    // Everything else reads the components above.
    friend void FromRecord(const UrlRecord& record, Url& url);

    // Layout of href_ (all offsets index into it):
    //   scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path ["?" query] ["#" fragment]
    std::string href_ = ":";
    uint32_t scheme_end_ = 0;       // the ':' after the scheme
    uint32_t username_end_ = 1;     // end of username; credentials start at scheme_end_ + 3
    uint32_t host_start_ = 1;
    uint32_t host_end_ = 1;         // a port follows as ":" digits up to authority_end_
    uint32_t authority_end_ = 1;
    uint32_t path_start_ = 1;       // authority_end_, or + 2 when "/." guards a path starting with "//"
    uint32_t query_start_ = 1;      // the '?' (== fragment_start_ when the query is null)
    uint32_t fragment_start_ = 1;   // the '#' (== href_.size() when the fragment is null)
    int32_t port_ = -1;             // -1: null
    HostKind host_kind_ = HostKind::None;
    bool special_ = false;
    bool opaque_path_ = false;

    std::string_view Slice(uint32_t begin, uint32_t end) const {
        return std::string_view(href_).substr(begin, end - begin);
    }
};

Result<Url> Parse(std::string_view input);
Result<Url> Parse(std::string_view input, const Url& base);
Result<Url> Parse(std::string_view input, std::string_view base);   // a base that does not parse fails

// Runs the basic URL parser on `url` with a state override (the URL Pattern
// standard canonicalises its components this way). Fails exactly when the
// basic URL parser returns failure; the overrides' early returns succeed.
// Like the standard's in-place algorithm, a failure keeps what was already
// changed (a host set before an invalid port, for example).
enum class StateOverride { SchemeStart, Scheme, Host, Hostname, Port, PathStart, OpaquePath, Query, Fragment };
Result<void> ParseWithStateOverride(std::string_view input, Url& url, StateOverride state);

// The URL Standard's domain to ASCII (UTS #46 with the Standard's options).
Result<std::string> DomainToAscii(std::string_view domain, bool be_strict = false);

}  // namespace quenlith::url
