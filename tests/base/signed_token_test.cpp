/*
 * Checks the two ways to get a signing key from a file, using real files in a temporary folder.
 * readSigningKey just reads and reports an error for a missing or short key, while keptSigningKey
 * also creates the key when there is none and replaces one it cannot use. Each test owns its
 * folder, so no key carries over to another.
 */
#include "base/files.h"
#include "base/signed_token.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace base {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& file, const std::string& text) {
    ASSERT_TRUE(
        writeFileAtomically(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).ok());
}

TEST(SigningKeyFile, AKeptKeyIsMadeOnceOwnerOnlyAndReadBackTheSame) {
    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "session.key";
    auto made = keptSigningKey(file);
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_GE(made->bytes().size(), SigningKey::minimumBytes);
    // Compared for equality, so a permission bit for the group or for others fails the test as
    // well.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // No file with the ".new" suffix may remain beside the finished key.
    EXPECT_FALSE(fs::exists(folder.path() / "session.key.new"));
    auto again = keptSigningKey(file);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->bytes(), made->bytes());
    // A second path gets different bytes, so the key is generated for each file and is not a
    // constant.
    EXPECT_NE(keptSigningKey(folder.path() / "other.key")->bytes(), made->bytes());
}

TEST(SigningKeyFile, AKeyFileLosesItsLineBreakAndAShortOneIsAnErrorThatAKeptKeyReplaces) {
    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "standin.key";
    // 34 bytes on disk, of which the trailing "\r\n" is dropped, leaving exactly the 32 that are
    // required.
    writeText(file, std::string(32, 'k') + "\r\n");
    auto read = readSigningKey(file);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->bytes(), std::string(32, 'k'));

    // The file holds 32 bytes but just 31 of key: the length is judged after the line break is
    // removed.
    writeText(file, std::string(31, 'k') + "\n");
    ASSERT_FALSE(readSigningKey(file).ok());
    EXPECT_NE(readSigningKey(file).error().message.find("at least 32"), std::string::npos);
    auto replaced = keptSigningKey(file);
    ASSERT_TRUE(replaced.ok()) << "a damaged kept key is replaced";
    EXPECT_GE(replaced->bytes().size(), SigningKey::minimumBytes);
    EXPECT_TRUE(fs::exists(folder.path() / "standin.key.damaged")) << "and its bytes kept aside";
    EXPECT_FALSE(readSigningKey(folder.path() / "missing.key").ok());
}

} // namespace
} // namespace base
