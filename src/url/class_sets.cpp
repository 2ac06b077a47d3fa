#include "url/class_sets.h"

#include <vector>

namespace quenlith::url {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of the escape that starts at re[i] ('\\').
size_t EscapeLength(std::string_view re, size_t i) {
    if (i + 1 >= re.size()) return 1;
    const char e = re[i + 1];
    auto braced = [&]() -> size_t {
        const size_t close = re.find('}', i + 2);
        return close == std::string_view::npos ? 2 : close - i + 1;
    };
    if ((e == 'p' || e == 'P') && i + 2 < re.size() && re[i + 2] == '{') return braced();
    if (e == 'u' && i + 2 < re.size() && re[i + 2] == '{') return braced();
    size_t hex = e == 'u' ? 4 : e == 'x' ? 2 : 0;
    size_t n = 2;
    while (hex > 0 && i + n < re.size() && IsHex(re[i + n])) ++n, --hex;
    if (e == 'c' && i + 2 < re.size()) ++n;
    return n;
}

// A class needs translating when it nests a class or uses an operator.
bool UsesSetSyntax(std::string_view re, size_t open) {
    for (size_t i = open + 1; i < re.size(); ++i) {
        const char c = re[i];
        if (c == '\\') {
            i += EscapeLength(re, i) - 1;
        } else if (c == ']') {
            return false;
        } else if (c == '[' || ((c == '-' || c == '&') && i + 1 < re.size() && re[i + 1] == c)) {
            return true;
        }
    }
    return false;
}

// One plain member (a character, an escape, a range) as a pattern of its own.
std::string Alone(std::string_view member) {
    std::string out = "[";
    out.append(member);
    out += ']';
    return out;
}

class Translator {
public:
    explicit Translator(std::string_view re) : re_(re) {}

    // re_[pos_] is '['; leaves pos_ after the matching ']'.
    Result<std::string> Class() {
        ++pos_;
        bool negated = false;
        if (pos_ < re_.size() && re_[pos_] == '^') {
            negated = true;
            ++pos_;
        }
        std::vector<std::string> operands;   // for "--" and "&&"
        char op = 0;
        std::string simple;                  // plain members of a union, bracket content
        std::vector<std::string> nested;     // nested classes of a union
        for (;;) {
            if (pos_ >= re_.size()) return Fail("unterminated character class in regular expression");
            const char c = re_[pos_];
            if (c == ']') {
                ++pos_;
                break;
            }
            if ((c == '-' || c == '&') && pos_ + 1 < re_.size() && re_[pos_ + 1] == c) {
                if (op != 0 && op != c) return Fail("mixed class set operators in regular expression");
                if (op == 0) {
                    if (nested.size() + (simple.empty() ? 0 : 1) != 1) {
                        return Fail("a class set operand must be one member");
                    }
                    operands.push_back(nested.empty() ? Alone(simple) : nested.front());
                    simple.clear();
                    nested.clear();
                }
                op = c;
                pos_ += 2;
                auto operand = Operand();
                if (!operand) return operand;
                operands.push_back(std::move(*operand));
                continue;
            }
            if (op != 0) return Fail("a class set operand must be one member");
            if (c == '[') {
                auto inner = Class();
                if (!inner) return inner;
                nested.push_back(std::move(*inner));
                continue;
            }
            const size_t length = c == '\\' ? EscapeLength(re_, pos_) : 1;
            simple.append(re_.substr(pos_, length));
            pos_ += length;
        }
        std::string set;
        if (op != 0) {
            set = "(?:";
            for (size_t k = 1; k < operands.size(); ++k) set += (op == '-' ? "(?!" : "(?=") + operands[k] + ")";
            set += operands.front() + ")";
        } else {
            std::vector<std::string> members = nested;
            if (!simple.empty()) members.insert(members.begin(), "[" + simple + "]");
            if (members.empty()) return std::string(negated ? "[\\s\\S]" : "(?!)");
            set = "(?:";
            for (size_t k = 0; k < members.size(); ++k) set += (k ? "|" : "") + members[k];
            set += ")";
        }
        if (negated) return "(?:(?!" + set + ")[\\s\\S])";
        return set;
    }

    std::string_view re_;
    size_t pos_ = 0;

private:
    // The member after an operator: a nested class or one character.
    Result<std::string> Operand() {
        if (pos_ >= re_.size()) return Fail("unterminated character class in regular expression");
        if (re_[pos_] == '[') return Class();
        if (re_[pos_] == ']') return Fail("a class set operator without its second operand");
        const size_t length = re_[pos_] == '\\' ? EscapeLength(re_, pos_) : 1;
        std::string member(re_.substr(pos_, length));
        pos_ += length;
        return Alone(member);
    }
};

}  // namespace

Result<std::string> TranslateClassSets(std::string_view re) {
    std::string out;
    Translator t(re);
    while (t.pos_ < re.size()) {
        const char c = re[t.pos_];
        if (c == '\\') {
            const size_t length = EscapeLength(re, t.pos_);
            out.append(re.substr(t.pos_, length));
            t.pos_ += length;
        } else if (c == '[' && UsesSetSyntax(re, t.pos_)) {
            auto set = t.Class();
            if (!set) return set;
            out += *set;
        } else if (c == '[') {
            // An ordinary class: copied as it stands, up to its end.
            const size_t start = t.pos_++;
            if (t.pos_ < re.size() && re[t.pos_] == '^') ++t.pos_;
            if (t.pos_ < re.size() && re[t.pos_] == ']') ++t.pos_;   // "[]" and "[^]" end at once
            else {
                while (t.pos_ < re.size() && re[t.pos_] != ']') {
                    t.pos_ += re[t.pos_] == '\\' ? EscapeLength(re, t.pos_) : 1;
                }
                if (t.pos_ < re.size()) ++t.pos_;
            }
            out.append(re.substr(start, t.pos_ - start));
        } else {
            out += c;
            ++t.pos_;
        }
    }
    return out;
}

}  // namespace quenlith::url
