// Component accessors: views into the serialisation.
#include "url/url.h"

namespace quenlith::url {

std::string_view Url::username() const {
    // Without a host there is no "//" to skip, and the offset below would land in the path.
    if (!has_host()) return {};
    return Slice(scheme_end_ + 3, username_end_);
}

std::string_view Url::password() const {
    if (!has_host() || username_end_ == host_start_ || href_[username_end_] != ':') return {};
    return Slice(username_end_ + 1, host_start_ - 1);
}

std::string_view Url::host() const { return Slice(host_start_, authority_end_); }

std::string_view Url::hostname() const { return Slice(host_start_, host_end_); }

std::string_view Url::port() const {
    if (host_end_ == authority_end_) return {};
    return Slice(host_end_ + 1, authority_end_);
}

std::optional<uint16_t> Url::port_number() const {
    if (port_ < 0) return std::nullopt;
    return static_cast<uint16_t>(port_);
}

std::string_view Url::search() const {
    // A length of 1 is a bare "?", which reads the same as a null query here; has_query() tells
    // them apart.
    if (fragment_start_ - query_start_ <= 1) return {};
    return Slice(query_start_, fragment_start_);
}

std::string_view Url::hash() const {
    if (href_.size() - fragment_start_ <= 1) return {};
    return Slice(fragment_start_, static_cast<uint32_t>(href_.size()));
}

std::string Url::origin() const {
    const std::string_view s = scheme();
    if (s == "blob") {
        auto inner = Parse(pathname());
        // Only an http or https inner URL is asked for its origin, so the recursion goes one level
        // deep.
        if (inner && IsHttpScheme(inner->scheme())) return inner->origin();
        return "null";
    }
    if (HasTupleOrigin(s)) {
        std::string out;
        out.reserve(authority_end_ - host_start_ + scheme_end_ + 3);
        out.append(protocol()).append("//").append(host());
        return out;
    }
    return "null";
}

}  // namespace quenlith::url
