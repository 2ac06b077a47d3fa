// The constructor-string parser: splits a pattern text into components along
// the URL's separators, looking only at tokens that are plain characters.
#include "url/url_pattern.h"
#include "url/url_pattern_canonicalize.h"
#include "url/url_pattern_component.h"
#include "url/url_pattern_tokenizer.h"

namespace quenlith::url {

namespace {

using pattern::Token;
using pattern::TokenType;

enum class Stage { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

struct ConstructorParser {
    std::string_view input;
    std::vector<Token> tokens;
    UrlPatternInit result;
    size_t component_start = 0;
    size_t token_index = 0;
    size_t token_increment = 1;
    size_t group_depth = 0;
    int64_t ipv6_bracket_depth = 0;   // may go below zero, as in the standard
    bool protocol_matches_special_scheme = false;
    Stage state = Stage::Init;

    const Token& SafeToken(size_t index) const {
        return index < tokens.size() ? tokens[index] : tokens.back();
    }
    bool IsNonSpecialPatternChar(size_t index, char value) const {
        const Token& t = SafeToken(index);
        if (t.value.size() != 1 || t.value[0] != value) return false;
        return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
    }
    bool IsProtocolSuffix() const { return IsNonSpecialPatternChar(token_index, ':'); }
    bool NextIsAuthoritySlashes() const {
        return IsNonSpecialPatternChar(token_index + 1, '/') && IsNonSpecialPatternChar(token_index + 2, '/');
    }
    bool IsIdentityTerminator() const { return IsNonSpecialPatternChar(token_index, '@'); }
    bool IsPasswordPrefix() const { return IsNonSpecialPatternChar(token_index, ':'); }
    bool IsPortPrefix() const { return IsNonSpecialPatternChar(token_index, ':'); }
    bool IsPathnameStart() const { return IsNonSpecialPatternChar(token_index, '/'); }
    bool IsSearchPrefix() const {
        if (IsNonSpecialPatternChar(token_index, '?')) return true;
        if (tokens[token_index].value != "?") return false;
        if (token_index == 0) return true;
        const TokenType previous = SafeToken(token_index - 1).type;
        return !(previous == TokenType::Name || previous == TokenType::Regexp || previous == TokenType::Close ||
                 previous == TokenType::Asterisk);
    }
    bool IsHashPrefix() const { return IsNonSpecialPatternChar(token_index, '#'); }
    bool IsGroupOpen() const { return tokens[token_index].type == TokenType::Open; }
    bool IsGroupClose() const { return tokens[token_index].type == TokenType::Close; }
    bool IsIpv6Open() const { return IsNonSpecialPatternChar(token_index, '['); }
    bool IsIpv6Close() const { return IsNonSpecialPatternChar(token_index, ']'); }

    std::string MakeComponentString() const {
        const Token& token = tokens[token_index];
        const size_t start = SafeToken(component_start).index;
        return std::string(input.substr(start, token.index - start));
    }
    std::optional<std::string>* Slot(Stage s) {
        switch (s) {
            case Stage::Protocol: return &result.protocol;
            case Stage::Username: return &result.username;
            case Stage::Password: return &result.password;
            case Stage::Hostname: return &result.hostname;
            case Stage::Port: return &result.port;
            case Stage::Pathname: return &result.pathname;
            case Stage::Search: return &result.search;
            case Stage::Hash: return &result.hash;
            default: return nullptr;
        }
    }
    void ChangeState(Stage new_state, size_t skip) {
        if (auto* slot = Slot(state)) *slot = MakeComponentString();
        // Components that the text passes over on its way to a later one are
        // empty; components after the last one it names stay absent
        // (wildcards).
        if (state != Stage::Init && new_state != Stage::Done) {
            const bool before_host = state == Stage::Protocol || state == Stage::Authority ||
                                     state == Stage::Username || state == Stage::Password;
            const bool before_path = before_host || state == Stage::Hostname || state == Stage::Port;
            const bool before_search = before_path || state == Stage::Pathname;
            if (before_host && !result.hostname &&
                (new_state == Stage::Port || new_state == Stage::Pathname || new_state == Stage::Search ||
                 new_state == Stage::Hash)) {
                result.hostname = "";
            }
            if (before_path && !result.pathname && (new_state == Stage::Search || new_state == Stage::Hash)) {
                result.pathname = protocol_matches_special_scheme ? "/" : "";
            }
            if (before_search && !result.search && new_state == Stage::Hash) result.search = "";
        }
        state = new_state;
        token_index += skip;
        component_start = token_index;
        token_increment = 0;
    }
    void Rewind() {
        token_index = component_start;
        token_increment = 0;
    }
    void RewindAndSetState(Stage s) {
        Rewind();
        state = s;
    }
    Result<void> ComputeProtocolMatchesSpecialScheme() {
        auto component = pattern::CompileComponent(MakeComponentString(), pattern::CanonicalizeProtocol,
                                                   pattern::kDefaultOptions);
        if (!component) return Fail(component.error());
        if (pattern::MatchesSpecialScheme(*component)) protocol_matches_special_scheme = true;
        return Ok();
    }
};

}  // namespace

Result<UrlPatternInit> ParseConstructorString(std::string_view input) {
    auto tokens = pattern::Tokenize(input, pattern::TokenizePolicy::Lenient);
    if (!tokens) return Fail(tokens.error());
    ConstructorParser p{input, std::move(*tokens), {}};
    while (p.token_index < p.tokens.size()) {
        p.token_increment = 1;
        if (p.tokens[p.token_index].type == TokenType::End) {
            if (p.state == Stage::Init) {
                p.Rewind();
                if (p.IsHashPrefix()) {
                    p.ChangeState(Stage::Hash, 1);
                } else if (p.IsSearchPrefix()) {
                    p.ChangeState(Stage::Search, 1);
                } else {
                    p.ChangeState(Stage::Pathname, 0);
                }
                p.token_index += p.token_increment;
                continue;
            }
            if (p.state == Stage::Authority) {
                p.RewindAndSetState(Stage::Hostname);
                p.token_index += p.token_increment;
                continue;
            }
            p.ChangeState(Stage::Done, 0);
            break;
        }
        if (p.IsGroupOpen()) {
            ++p.group_depth;
            p.token_index += p.token_increment;
            continue;
        }
        if (p.group_depth > 0) {
            if (p.IsGroupClose()) {
                --p.group_depth;
            } else {
                p.token_index += p.token_increment;
                continue;
            }
        }
        switch (p.state) {
            case Stage::Init:
                if (p.IsProtocolSuffix()) p.RewindAndSetState(Stage::Protocol);
                break;
            case Stage::Protocol:
                if (p.IsProtocolSuffix()) {
                    if (auto r = p.ComputeProtocolMatchesSpecialScheme(); !r) return Fail(r.error());
                    Stage next = Stage::Pathname;
                    size_t skip = 1;
                    if (p.NextIsAuthoritySlashes()) {
                        next = Stage::Authority;
                        skip = 3;
                    } else if (p.protocol_matches_special_scheme) {
                        next = Stage::Authority;
                    }
                    p.ChangeState(next, skip);
                }
                break;
            case Stage::Authority:
                if (p.IsIdentityTerminator()) {
                    p.RewindAndSetState(Stage::Username);
                } else if (p.IsPathnameStart() || p.IsSearchPrefix() || p.IsHashPrefix()) {
                    p.RewindAndSetState(Stage::Hostname);
                }
                break;
            case Stage::Username:
                if (p.IsPasswordPrefix()) p.ChangeState(Stage::Password, 1);
                else if (p.IsIdentityTerminator()) p.ChangeState(Stage::Hostname, 1);
                break;
            case Stage::Password:
                if (p.IsIdentityTerminator()) p.ChangeState(Stage::Hostname, 1);
                break;
            case Stage::Hostname:
                if (p.IsIpv6Open()) ++p.ipv6_bracket_depth;
                else if (p.IsIpv6Close()) --p.ipv6_bracket_depth;
                else if (p.IsPortPrefix() && p.ipv6_bracket_depth == 0) p.ChangeState(Stage::Port, 1);
                else if (p.IsPathnameStart()) p.ChangeState(Stage::Pathname, 0);
                else if (p.IsSearchPrefix()) p.ChangeState(Stage::Search, 1);
                else if (p.IsHashPrefix()) p.ChangeState(Stage::Hash, 1);
                break;
            case Stage::Port:
                if (p.IsPathnameStart()) p.ChangeState(Stage::Pathname, 0);
                else if (p.IsSearchPrefix()) p.ChangeState(Stage::Search, 1);
                else if (p.IsHashPrefix()) p.ChangeState(Stage::Hash, 1);
                break;
            case Stage::Pathname:
                if (p.IsSearchPrefix()) p.ChangeState(Stage::Search, 1);
                else if (p.IsHashPrefix()) p.ChangeState(Stage::Hash, 1);
                break;
            case Stage::Search:
                if (p.IsHashPrefix()) p.ChangeState(Stage::Hash, 1);
                break;
            case Stage::Hash:
            case Stage::Done:
                break;
        }
        p.token_index += p.token_increment;
    }
    // A host without a port admits only the default port.
    if (p.result.hostname.has_value() && !p.result.port.has_value()) p.result.port = "";
    return std::move(p.result);
}

}  // namespace quenlith::url
