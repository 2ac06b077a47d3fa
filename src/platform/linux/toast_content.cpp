#include "platform/linux/toast_content.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <mutex>
#include <vector>

namespace quenlith::platform {

namespace {

constexpr std::string_view kSoundPrefix = "ms-winsoundevent:Notification.";
constexpr std::string_view kLoopingPrefix = "Looping.";

struct DocFree { void operator()(xmlDoc* d) const { xmlFreeDoc(d); } };
struct XmlFree { void operator()(xmlChar* s) const { xmlFree(s); } };

bool IsNamed(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

std::optional<std::string> Attribute(xmlNode* node, const char* name) {
    std::unique_ptr<xmlChar, XmlFree> value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
    if (!value) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value.get()));
}

std::string Content(xmlNode* node) {
    std::unique_ptr<xmlChar, XmlFree> value(xmlNodeGetContent(node));
    return value ? std::string(reinterpret_cast<const char*>(value.get())) : std::string();
}

void Collect(xmlNode* node, std::vector<xmlNode*>& texts, xmlNode*& audio) {
    for (xmlNode* n = node; n != nullptr; n = n->next) {
        if (IsNamed(n, "text")) texts.push_back(n);
        if (IsNamed(n, "audio") && audio == nullptr) audio = n;
        Collect(n->children, texts, audio);
    }
}

}  // namespace

std::optional<std::string> SoundThemeName(std::string_view name) {
    if (name == "IM" || name == "SMS") return "message-new-instant";
    if (name == "Mail") return "message-new-email";
    if (name == "Reminder" || name.starts_with("Alarm")) return "alarm-clock-elapsed";
    if (name.starts_with("Call")) return "phone-incoming-call";
    return std::nullopt;
}

Result<ToastContent> ParseToastDocument(std::string_view document) {
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });
    if (document.size() > 16u * 1024u * 1024u) return Fail("toast document is too large");

    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "toast.xml", "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA));
    if (!doc) {
        const xmlError* err = xmlGetLastError();
        std::string why = err && err->message ? err->message : "not well-formed";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        return Fail("toast document does not load: " + why);
    }
    // The toast system's loader prohibits document type declarations.
    if (doc->intSubset != nullptr || doc->extSubset != nullptr) return Fail("toast document has a DTD");
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr || !IsNamed(root, "toast")) return Fail("toast document has no toast element");

    std::vector<xmlNode*> texts;
    xmlNode* audio = nullptr;
    Collect(root->children, texts, audio);

    ToastContent out;
    if (!texts.empty()) out.summary = Content(texts[0]);
    if (texts.size() >= 3) out.body = Content(texts[2]);
    if (audio != nullptr) {
        if (Attribute(audio, "silent") == "true") {
            out.silent = true;
        } else if (auto src = Attribute(audio, "src"); src && std::string_view(*src).starts_with(kSoundPrefix)) {
            std::string_view name = std::string_view(*src).substr(kSoundPrefix.size());
            if (name.starts_with(kLoopingPrefix)) name.remove_prefix(kLoopingPrefix.size());
            out.sound_name = SoundThemeName(name);
        }
    }
    return out;
}

std::string EscapeBodyMarkup(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (char c : body) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace quenlith::platform
