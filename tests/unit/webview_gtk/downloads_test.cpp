// Which downloads reach the user's download folder, and under what name.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <fstream>

#include "harness.h"

namespace quenlith::webview::testing {
namespace {

Server::Reply Attachment(std::string body) {
    return {200, "text/plain", std::move(body), {{"Content-Disposition", "attachment; filename=\"report.txt\""}}};
}

std::string Frame(const std::string& src) { return "<iframe src=\"" + src + "\"></iframe>"; }
std::string GoTo(const std::string& address) { return "<script>location.href = '" + address + "';</script>"; }

class Downloads : public ::testing::Test {
protected:
    void SetUp() override { Empty(); }
    void TearDown() override { Empty(); }
    static void Empty() {
        for (const std::string& name : FilesIn(DownloadFolder())) g_remove((DownloadFolder() + "/" + name).c_str());
    }
    static std::string Path(const std::string& name) { return DownloadFolder() + "/" + name; }
};

TEST_F(Downloads, TheServicesAttachmentIsSavedUnderItsNameNeverOverAFile) {
    std::ofstream(Path("report.txt")) << "old";
    Server server;
    server.Page("/app", "<a id=own href=/report.txt>save</a>");
    server.Route("/report.txt", Attachment("fresh"));
    TestWindow window(server.Service("/app"));
    const Seen& seen = window.seen();
    ASSERT_TRUE(WaitFor([&] { return seen.Loaded(server.Service("/app")); }));

    const std::size_t notices = Notices().size();
    window.Eval("document.getElementById('own').click();");
    ASSERT_TRUE(WaitFor([&] { return Notices().size() > notices; })) << StderrSince(0);
    EXPECT_EQ(Notices().back().title, "Download complete");
    EXPECT_EQ(Notices().back().body, "report (1).txt");
    EXPECT_EQ(FilesIn(DownloadFolder()), (std::vector<std::string>{"report (1).txt", "report.txt"}));
    EXPECT_EQ(ReadFile(Path("report (1).txt")), "fresh");
    EXPECT_EQ(ReadFile(Path("report.txt")), "old");
    EXPECT_EQ(seen.Count(PageLoad::Event::Started), 1u) << "the attachment replaced the page";
}

// Only the service saves files: frames on the page navigate to attachments
// without a user action; the one the service's own frame asks of the service
// is saved, the rest are refused, each with its line: a file of the service
// that a foreign frame navigates itself to (a frame's navigation is the
// engine's business; what it would save is not), a file from the foreign
// host, or one a foreign document asked for, is not saved.
TEST_F(Downloads, OnlyTheServiceStartsThem) {
    Server server;
    const std::string not_started = ": the service did not start it";
    const struct {
        std::string frame, address, line;
    } refused[] = {
        {server.Foreign("/foreign-frame-1"), server.Service("/report.txt?by=foreign-frame"),
         "refused a download of " + server.Service("/report.txt?by=foreign-frame") + not_started},
        {server.Foreign("/foreign-frame-2"), server.Foreign("/report.txt?by=foreign-frame"),
         "refused a download of " + server.Foreign("/report.txt?by=foreign-frame") + not_started},
        {"/service-frame-1", server.Foreign("/report.txt?by=service-frame"),
         "refused a download of " + server.Foreign("/report.txt?by=service-frame") + not_started},
    };
    std::string page;
    for (const auto& refusal : refused) {
        server.Page(refusal.frame.substr(refusal.frame.rfind('/')), GoTo(refusal.address));
        page += Frame(refusal.frame);
    }
    server.Page("/service-frame-2", GoTo(server.Service("/report.txt?by=service-frame")));
    server.Page("/app", page + Frame("/service-frame-2"));
    server.Route("/report.txt", Attachment("saved"));
    const std::size_t from = StderrSize();
    const std::size_t notices = Notices().size();
    TestWindow window(server.Service("/app"));

    for (const auto& refusal : refused) {
        ASSERT_TRUE(WaitFor([&] { return StderrHas(refusal.line, from); })) << refusal.line << "\n" << StderrSince(from);
    }
    ASSERT_TRUE(WaitFor([&] { return Notices().size() > notices; }));
    EXPECT_EQ(Notices().back().title, "Download complete");
    EXPECT_EQ(Notices().size(), notices + 1);
    EXPECT_EQ(FilesIn(DownloadFolder()), std::vector<std::string>{"report.txt"});
}

}  // namespace
}  // namespace quenlith::webview::testing
