#include "webview/gtk/web_process/startup_data.h"

#include <gtest/gtest.h>

namespace quenlith::webview::gtk::web_process {
namespace {

bool Same(const permissions::TrustedOrigins& a, const permissions::TrustedOrigins& b) {
    return a.remote_patterns == b.remote_patterns && a.local == b.local && a.base == b.base &&
           a.local_host == b.local_host && a.registered_protocols == b.registered_protocols;
}

// Every field lands where the other side reads it, page ids beyond 32 bits and
// empty lists included.
TEST(StartUpData, WhatOneSideBuildsTheOtherReads) {
    StartUpData sent{"k3y", "quenlith.io", {}};
    sent.trusted_origins[1] = {
        {"https://quenlith.io", "https://*.quenlith.io"}, true, "tauri://localhost", "localhost", {"web+quenlith"}};
    sent.trusted_origins[0x1'0000'0002] = {{}, false, "", "", {}};
    g_autoptr(GVariant) built = g_variant_ref_sink(BuildStartUpData(sent));
    ASSERT_TRUE(g_variant_is_of_type(built, G_VARIANT_TYPE(kStartUpDataType)));

    auto read = ParseStartUpData(built);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->invoke_key, "k3y");
    EXPECT_EQ(read->service_domain, "quenlith.io");
    ASSERT_EQ(read->trusted_origins.size(), 2u);
    for (const auto& [page_id, origins] : sent.trusted_origins) {
        ASSERT_TRUE(read->trusted_origins.contains(page_id)) << page_id;
        EXPECT_TRUE(Same(read->trusted_origins.at(page_id), origins)) << page_id;
    }
}

TEST(StartUpData, AnythingElseIsNoStartUpData) {
    EXPECT_FALSE(ParseStartUpData(nullptr));
    for (const char* text :
         {"('k', 'd')", "'text'", "('k', 'd', @a{t(asbssas)} {}, 1)", "(1, 'd', @a{t(asbssas)} {})"}) {
        g_autoptr(GVariant) other = g_variant_parse(nullptr, text, nullptr, nullptr, nullptr);
        ASSERT_TRUE(other) << text;
        EXPECT_FALSE(ParseStartUpData(other)) << text;
    }
}

}  // namespace
}  // namespace quenlith::webview::gtk::web_process
