// The URL record the parser works on: one string per component. Parsing
// fills a record, then writes it out as a Url in one go; the setters take a
// Url apart into a record, run the parser with a state override and write
// it out again.
#pragma once

#include <string>
#include <string_view>

#include "url/url.h"

namespace quenlith::url {

struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    Url::HostKind host_kind = Url::HostKind::None;   // None: host is null
    std::string host;                                 // serialised host
    int32_t port = -1;                                // -1: null
    // The path as serialised: "/seg/seg" for a list of segments (the empty
    // list is ""), or the opaque path itself.
    std::string path;
    bool opaque_path = false;
    bool has_query = false;
    std::string query;
    bool has_fragment = false;
    std::string fragment;

    bool special = false;

    void Clear();
};

bool IsValidUtf8(std::string_view text);

void ToRecord(const Url& url, UrlRecord& record);
void FromRecord(const UrlRecord& record, Url& url);

// The basic URL parser. `url` holds the URL to modify when `state` is given;
// otherwise it is cleared first. Returns false on failure.
Result<void> BasicParse(std::string_view input, const Url* base, UrlRecord& url, const StateOverride* state);

}  // namespace quenlith::url
