// Whether a part's bytes hold a multipart boundary: the search that every
// part of an upload body goes through, over short texts and over a
// dictation's worth of bytes (where it runs in lanes), against the
// library's plain search.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "dicom/MultipartBody.h"

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

TEST(MultipartBoundary, APartHoldsTheBoundaryWhereverItLies) {
    const std::string boundary = RandomMultipartBoundary();
    ASSERT_EQ(boundary.size(), std::string(kUploadBoundary).size());
    ASSERT_NE(RandomMultipartBoundary(), boundary) << "a boundary of its own for each body";
    const size_t n = 700000;
    const size_t starts = n - boundary.size() + 1;
    // Where a boundary may start: the ends, the lanes' edges and around them.
    std::vector<size_t> places = {0, 1, starts - 1, starts - 2, 4095, 4096};
    for (size_t lane = 1; lane < 8; ++lane)
        for (const long delta : {-60L, -1L, 0L, 1L, 55L})
            places.push_back(size_t(long(starts * lane / 8) + delta));
    for (const size_t place : places) {
        SCOPED_TRACE(place);
        std::string bytes = RandomBytes(n, 11);
        bytes.replace(place, boundary.size(), boundary);
        EXPECT_TRUE(HoldsMultipartBoundary(bytes, boundary));
        // One byte less of it anywhere: not held.
        for (const size_t broken : {size_t(0), boundary.size() / 2, boundary.size() - 1}) {
            std::string near = bytes;
            near[place + broken] = static_cast<char>(near[place + broken] ^ 0x20);
            EXPECT_EQ(HoldsMultipartBoundary(near, boundary), near.find(boundary) != std::string::npos) << broken;
        }
    }
    // Short texts, and bytes shorter than the boundary.
    EXPECT_TRUE(HoldsMultipartBoundary("x" + boundary + "y", boundary));
    EXPECT_TRUE(HoldsMultipartBoundary(boundary, boundary));
    EXPECT_FALSE(HoldsMultipartBoundary(boundary.substr(1), boundary));
    EXPECT_FALSE(HoldsMultipartBoundary("", boundary));
    EXPECT_FALSE(HoldsMultipartBoundary(boundary, ""));
}

// Bytes made of the boundary's own characters (many near misses, and
// boundaries that repeat their last character) give the plain search's
// answer.
TEST(MultipartBoundary, NearMissesGiveThePlainSearchsAnswer) {
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const std::string boundary = round % 2 ? RandomMultipartBoundary() : std::string(50, 'a') + "ba" + "aaaa";
        std::string bytes(20000 + random() % 20000, 'a');
        const std::string alphabet = boundary.substr(0, 12);
        for (char& c : bytes) c = alphabet[random() % alphabet.size()];
        if (round % 4 < 2) {
            const size_t at = random() % (bytes.size() - boundary.size());
            bytes.replace(at, boundary.size(), boundary);
        }
        EXPECT_EQ(HoldsMultipartBoundary(bytes, boundary), bytes.find(boundary) != std::string::npos);
    }
}

}  // namespace
