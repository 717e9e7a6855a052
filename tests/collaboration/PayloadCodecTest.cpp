// The session's payload coder: the coded bytes of known inputs, the
// decoder's refusals, and the coded form of any input against a plain
// search of every earlier position (the longest match, the earliest of
// equal ones) with the round trip back to the input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "collaboration/PayloadCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const CCollabByteBuffer& buffer) {
    return buffer.Data() ? Bytes(buffer.Data(), buffer.Data() + buffer.Length()) : Bytes{};
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
void Item(Bytes& out, uint8_t code, uint32_t number) {
    out.push_back(code);
    out.push_back(uint8_t(number & 0xff));
    out.push_back(uint8_t(number >> 8));
}

// The coder as plainly as it can be said: every earlier position of the
// block, from its start upwards.
Bytes PlainCode(const Bytes& input) {
    Bytes out;
    for (size_t at = 0; at < input.size(); at += kPayloadBlock) {
        const size_t n = std::min<size_t>(kPayloadBlock, input.size() - at);
        const uint8_t* block = input.data() + at;
        size_t p = 0, s = 0;
        auto literal = [&](size_t from, size_t count) {
            if (!count) return;
            Item(out, 0, uint32_t(count));
            out.insert(out.end(), block + from, block + from + count);
        };
        while (p < n) {
            size_t best = 0, from = 0;
            if (p > 0 && n - p >= 3)
                for (size_t c = 0; c < p; ++c) {
                    size_t k = 0;
                    while (k < kPayloadLongestMatch && p + k < n && block[c + k] == block[p + k]) ++k;
                    if (k > best) best = k, from = c;
                }
            if (best >= 3) {
                literal(s, p - s);
                Item(out, uint8_t(best), uint32_t(p - from));
                p += best;
                s = p;
            } else {
                ++p;
            }
        }
        literal(s, p - s);
    }
    return out;
}

TEST(PayloadCodecTest, KnownInputsCodeToTheirItems) {
    Bytes abc;
    Item(abc, 0, 3);
    abc.insert(abc.end(), {'a', 'b', 'c'});
    Item(abc, 6, 3);
    Item(abc, 0, 1);
    abc.push_back('x');
    Bytes two;
    Item(two, 0, 2);
    two.insert(two.end(), {7, 9});
    // 20000 equal bytes: two blocks alike, one byte as it is, then 254-byte
    // references from the block's start and a last one of 93.
    Bytes equalBlock;
    Item(equalBlock, 0, 1);
    equalBlock.push_back('z');
    uint32_t p = 1;
    for (int i = 0; i < 39; ++i, p += 254) Item(equalBlock, 254, p);
    Item(equalBlock, 93, 9907);
    Bytes equal = equalBlock;
    equal.insert(equal.end(), equalBlock.begin(), equalBlock.end());
    const struct {
        const char* name;
        Bytes input, coded;
    } cases[] = {
        {"abcabcabcx", Text("abcabcabcx"), abc},
        {"two bytes", {7, 9}, two},
        {"nothing", {}, {}},
        {"20000 equal bytes", Bytes(20000, 'z'), equal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCollabByteBuffer coded, back;
        ASSERT_TRUE(CompressPayload(c.input.data(), uint32_t(c.input.size()), coded));
        EXPECT_EQ(Of(coded), c.coded);
        ASSERT_TRUE(DecompressPayload(c.coded.data(), uint32_t(c.coded.size()), back));
        EXPECT_EQ(Of(back), c.input);
    }
}

TEST(PayloadCodecTest, TheDecoderRefusesBrokenItems) {
    auto items = [](std::initializer_list<std::initializer_list<uint8_t>> parts) {
        Bytes out;
        for (const auto& part : parts) out.insert(out.end(), part);
        return out;
    };
    const struct {
        const char* name;
        Bytes coded;
    } cases[] = {
        {"a reference before the output's start", items({{0, 2, 0, 'a', 'b'}, {3, 3, 0}})},
        {"a reference of distance 0", items({{0, 1, 0, 'a'}, {3, 0, 0}})},
        {"a reference with nothing made", items({{4, 1, 0}})},
        {"the reserved code", items({{0, 1, 0, 'a'}, {255, 1, 0}})},
        {"a literal run longer than the input", items({{0, 5, 0, 'a', 'b'}})},
        {"one stray byte", items({{0, 1, 0, 'a'}, {0}})},
        {"two stray bytes", items({{0, 1, 0, 'a'}, {0, 1}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCollabByteBuffer out;
        EXPECT_FALSE(DecompressPayload(c.coded.data(), uint32_t(c.coded.size()), out));
    }
    // Three bytes asking for 254 each: an output past the cap is refused
    // rather than made.
    Bytes bomb{0, 1, 0, 'a'};
    for (int i = 0; i < 100; ++i) Item(bomb, 254, 1);
    CCollabByteBuffer out;
    EXPECT_TRUE(DecompressPayload(bomb.data(), uint32_t(bomb.size()), out));
    EXPECT_EQ(out.Length(), 1u + 100u * 254u);
    EXPECT_FALSE(DecompressPayload(bomb.data(), uint32_t(bomb.size()), out, 10000));
}

// Inputs with repeats near and far, runs and noise, across block ends.
TEST(PayloadCodecTest, AnyInputCodesAsThePlainSearchAndComesBack) {
    std::mt19937 random(17);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Bytes input;
        const size_t size = round < 30 ? 1 + random() % 3000 : 9990 + random() % 30;
        while (input.size() < size) {
            switch (random() % 4) {
            case 0: input.push_back(uint8_t(random() % 4)); break;
            case 1: input.insert(input.end(), 1 + random() % 300, uint8_t(random())); break;
            case 2:
                if (!input.empty()) {
                    const size_t from = random() % input.size();
                    const size_t count = std::min<size_t>(1 + random() % 400, input.size() - from);
                    input.insert(input.end(), input.begin() + long(from), input.begin() + long(from + count));
                }
                break;
            default: input.push_back(uint8_t(random())); break;
            }
        }
        input.resize(size);
        CCollabByteBuffer coded, back;
        ASSERT_TRUE(CompressPayload(input.data(), uint32_t(input.size()), coded));
        EXPECT_EQ(Of(coded), PlainCode(input));
        ASSERT_TRUE(DecompressPayload(coded.Data(), coded.Length(), back));
        EXPECT_EQ(Of(back), input);
    }
}

}  // namespace
