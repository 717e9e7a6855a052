/*
 * Tests sealing short texts with a key kept in a file, in a new temporary directory for each test.
 * LoadOrCreateKey makes the key file on the first call and reads it back on later ones; Seal and
 * Open then work with that key in memory. Failures are reported by a false result, with Open
 * leaving its output as it was.
 */
#include "settings/ProtectedText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

class ProtectedTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X in place.
        char dir[] = "/tmp/qvsecretXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path m_dir;
};

TEST_F(ProtectedTextTest, SealsAndOpensWithThePrivateKey) {
    std::string key, error;
    // The directory "keys" does not exist yet, so LoadOrCreateKey has to make it too.
    const auto file = m_dir / "keys" / "secret.key";
    ASSERT_TRUE(protected_text::LoadOrCreateKey(file, key, error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string again;
    ASSERT_TRUE(protected_text::LoadOrCreateKey(file, again, error));
    EXPECT_EQ(again, key);  // the same key on the next start

    // The length 9 is given because the text starts with a zero byte, at which a plain C string
    // would end.
    for (std::string plain : {std::string(""), std::string("s3cret"), std::string("\0\xff\x01 bytes", 9),
                              std::string(1000, 'p')}) {
        std::string sealed, opened;
        ASSERT_TRUE(protected_text::Seal(plain, key, sealed));
        EXPECT_TRUE(protected_text::IsSealed(sealed));
        // The empty text is left out, since find reports an empty string at position 0 of any
        // text.
        if (!plain.empty()) {
            EXPECT_EQ(sealed.find(plain), std::string::npos);
        }
        ASSERT_TRUE(protected_text::Open(sealed, key, opened));
        EXPECT_EQ(opened, plain);
        std::string second;
        protected_text::Seal(plain, key, second);
        EXPECT_NE(second, sealed);  // a fresh nonce every time
    }
}

TEST_F(ProtectedTextTest, RefusesOtherKeysAlteredTextsAndOpenKeyFiles) {
    std::string key, other, error;
    ASSERT_TRUE(protected_text::LoadOrCreateKey(m_dir / "a.key", key, error));
    ASSERT_TRUE(protected_text::LoadOrCreateKey(m_dir / "b.key", other, error));
    std::string sealed, out = "untouched";
    ASSERT_TRUE(protected_text::Seal("password", key, sealed));
    EXPECT_FALSE(protected_text::Open(sealed, other, out));
    std::string altered = sealed;
    // Flips one bit behind the prefix, so the text still looks sealed and has to be refused for
    // its content.
    altered[protected_text::kPrefix.size() + 20] ^= 1;
    EXPECT_FALSE(protected_text::Open(altered, key, out));
    for (const char* bad : {"password", "qvsealed1:", "qvsealed1:abc", "qvsealed1:AAAA", "qvsealed1:!!!!"})
        EXPECT_FALSE(protected_text::Open(bad, key, out)) << bad;
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(protected_text::Seal("x", "short key", out));

    std::string loaded;
    // The content is still a valid key; the mode that lets others read the file is the reason to
    // refuse it.
    chmod((m_dir / "a.key").c_str(), 0644);
    EXPECT_FALSE(protected_text::LoadOrCreateKey(m_dir / "a.key", loaded, error));
    std::ofstream(m_dir / "short.key") << "abc";
    // Sets the accepted mode, so that only the length of three bytes is left as a reason.
    chmod((m_dir / "short.key").c_str(), 0600);
    EXPECT_FALSE(protected_text::LoadOrCreateKey(m_dir / "short.key", loaded, error));
    EXPECT_TRUE(loaded.empty());
}

}  // namespace
