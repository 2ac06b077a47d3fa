#include "webview/gtk/cookie_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quenlith::webview::gtk {
namespace {

namespace fs = std::filesystem;

class CookieStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string folder = (fs::temp_directory_path() / "quenlith-cookie-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        path_ = folder_ / "cookies.sqlite";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A store as the engine makes it, with enough rows for its table to have
    // an interior page above several leaves (1 KiB pages).
    void WriteStore() {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA page_size=1024;"
                               "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
                               "INSERT INTO moz_cookies SELECT i, 'login' || i, hex(randomblob(60)), 'quenlith.io' FROM n;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }

    std::vector<char> Bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Write(const std::vector<char>& bytes) const {
        std::ofstream(path_, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::vector<fs::path> Aside() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().filename().string().rfind("cookies.sqlite.damaged-", 0) == 0) out.push_back(entry.path());
        }
        return out;
    }

    // Runs the repair; what it said on standard error.
    std::string Repair() {
        ::testing::internal::CaptureStderr();
        RepairCookieStore(path_.string());
        return ::testing::internal::GetCapturedStderr();
    }

    fs::path folder_;
    fs::path path_;
};

TEST_F(CookieStoreTest, AHealthyStoreIsLeftAlone) {
    WriteStore();
    const auto before = Bytes();
    EXPECT_EQ(Repair(), "");
    EXPECT_EQ(Bytes(), before);
    EXPECT_TRUE(Aside().empty());
}

TEST_F(CookieStoreTest, AFileThatIsNoDatabaseIsMovedAside) {
    std::vector<char> junk;
    for (int i = 0; i < 64; ++i) for (char c : std::string("this is not a database\n")) junk.push_back(c);
    Write(junk);
    const std::string said = Repair();
    EXPECT_NE(said.find("was damaged"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(path_));
    ASSERT_EQ(Aside().size(), 1u);
    EXPECT_NE(said.find(Aside()[0].string()), std::string::npos) << said;
}

// A store that opens and answers queries, but whose table has two interior
// pointers to one page: only the integrity check tells.
TEST_F(CookieStoreTest, AStoreThatReadsButFailsItsCheckIsMovedAside) {
    WriteStore();
    auto bytes = Bytes();
    constexpr std::size_t kPage = 1024;
    // The table's root is page 2; an interior table page (type 5) lists its
    // cells' offsets after a 12-byte header, each cell starting with a
    // 4-byte child page number.
    const std::size_t root = kPage;
    ASSERT_GT(bytes.size(), 4 * kPage);
    ASSERT_EQ(static_cast<unsigned char>(bytes[root]), 0x05) << "the table has no interior page";
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]));
    };
    ASSERT_GE(u16(root + 3), 2u);
    const std::size_t first_cell = root + u16(root + 12);
    const std::size_t second_cell = root + u16(root + 14);
    for (int i = 0; i < 4; ++i) bytes[first_cell + i] = bytes[second_cell + i];
    Write(bytes);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM moz_cookies", nullptr, nullptr, nullptr), SQLITE_OK)
            << "the fixture should still read";
        sqlite3_close(db);
    }

    const std::string said = Repair();
    EXPECT_NE(said.find("was damaged"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(path_));
    ASSERT_EQ(Aside().size(), 1u);
    std::ifstream moved(Aside()[0], std::ios::binary);
    EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(moved), {}), bytes);
}

}  // namespace
}  // namespace quenlith::webview::gtk
