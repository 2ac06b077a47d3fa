// Reading one header of a request or answer the engine hands over.
#pragma once

#include <webkit2/webkit2.h>

namespace quenlith::webview::gtk {

inline const char* HeaderOf(SoupMessageHeaders* headers, const char* name) {
    return headers ? soup_message_headers_get_one(headers, name) : nullptr;
}

inline const char* RequestHeader(WebKitURIRequest* request, const char* name) {
    return HeaderOf(request ? webkit_uri_request_get_http_headers(request) : nullptr, name);
}

}  // namespace quenlith::webview::gtk
