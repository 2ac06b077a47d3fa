#include <gtest/gtest.h>
#include <glib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/save_file.h"

namespace quenlith::platform {
namespace {

namespace fs = std::filesystem;

bool ValidUtf8(const std::string& text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

TEST(SaveFile, LongNamesFitOnACharacterBoundaryAndKeepTheirExtension) {
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "é";   // 400 bytes
    struct Case {
        std::string name;
        std::string extension;   // kept at the end; empty when there is none to keep
    };
    const Case cases[] = {
        {accented + ".pdf", ".pdf"},
        {std::string(300, 'a') + ".tar.gz", ".gz"},
        {std::string(300, 'b'), ""},
        {accented + "." + std::string(40, 'x'), ""},   // an "extension" too long to keep
    };
    for (const Case& c : cases) {
        for (int n : {0, 1, 9999}) {
            const std::string fitted = NumberedName(c.name, n);
            EXPECT_LE(fitted.size(), kMaxFileNameBytes) << fitted;
            EXPECT_TRUE(ValidUtf8(fitted)) << fitted;
            EXPECT_TRUE(fitted.ends_with(c.extension)) << fitted;
            EXPECT_EQ(fitted.substr(0, 2), c.name.substr(0, 2)) << fitted;
        }
    }
    EXPECT_EQ(NumberedName("report.pdf", 0), "report.pdf");
    EXPECT_EQ(NumberedName("report.pdf", 2), "report (2).pdf");
    EXPECT_EQ(NumberedName(".profile", 1), ".profile (1)");
    EXPECT_EQ(FitFileName(std::string(260, 'c')).size(), kMaxFileNameBytes);
}

// A file system without RENAME_NOREPLACE (and without hard links).
int NoNoReplace(const char*, const char*) {
    errno = EINVAL;
    return -1;
}

TEST(SaveFile, NeverReplacesAFileAlreadyThere) {
    for (RenameNoReplaceFn rename : {&KernelRenameNoReplace, &NoNoReplace}) {
        const fs::path dir = fs::path(testing::TempDir()) / "quenlith-save-file";
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "a.txt") << "first";
        std::ofstream(dir / "a (1).txt") << "second";
        std::ofstream(dir / ".a.part") << "third";
        auto moved = MoveIntoPlace((dir / ".a.part").string(), dir.string(), "a.txt", rename);
        ASSERT_TRUE(moved.has_value()) << moved.error().message;
        EXPECT_EQ(*moved, "a (2).txt");
        std::string text;
        std::ifstream(dir / "a.txt") >> text;
        EXPECT_EQ(text, "first");
        std::ifstream(dir / "a (1).txt") >> text;
        EXPECT_EQ(text, "second");
        std::ifstream(dir / "a (2).txt") >> text;
        EXPECT_EQ(text, "third");
        EXPECT_FALSE(fs::exists(dir / ".a.part"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);   // no placeholder left
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace quenlith::platform
