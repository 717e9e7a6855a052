/*
 * Checks the tagged binary stream from both sides: the exact bytes the writer emits, and what the
 * reader makes of complete, partly read and broken input. In the round trips a test object serves
 * both ends: WriteObject runs its write callback, and the reader runs onElement when it meets an
 * element. The reader is given the writer's Data and Size, so writing has to be complete before
 * the reader is built. Values carry no names, so a callback must read them in the order they were
 * written. Failures show in GetError after the read.
 */
#include <gtest/gtest.h>

#include "tests/common/TestObject.h"

#include <cstring>
#include <functional>

#include "layout/BinDataReader.h"
#include "layout/BinDataWriter.h"
#include "settings/PropertyManager.h"
#include "settings/TagLookUpTable.h"

namespace {


// Takes ints so that hex bytes and character literals can share one list. Each value is cut to its
// low eight bits: 0x1BB would become 0xBB.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

}  // namespace

// A text's length counts its terminator, so an empty text has length 1 and "ab" has 3. A wide text
// counts 16-bit units, not bytes: U+00E9 gives 2, followed by four bytes. An element stores no
// length, just a closing 0xEE, so a reader has to walk the content to find its end.
TEST(BinDataWriter, ItemsHaveTheirTypeCodesAndLittleEndianValues) {
    CBinDataWriter w;
    w.BeginElement(0x01020304);
    w.WriteInt32(-2);
    w.WriteUInt64(0x1122334455667788ull);
    w.WriteText("");
    w.WriteWideText(u"");
    w.WriteText("ab");
    w.WriteWideText(u"\u00E9");
    w.EndElement();
    EXPECT_EQ(w.Bytes(), Bytes({0xBB, 4, 3, 2, 1,
                                0xD4, 0xFE, 0xFF, 0xFF, 0xFF,
                                0xD8, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                                0xD1, 1, 0, 0, 0, 0,
                                0xD2, 1, 0, 0, 0, 0, 0,
                                0xD1, 3, 0, 0, 0, 'a', 'b', 0,
                                0xD2, 2, 0, 0, 0, 0xE9, 0, 0, 0,
                                0xEE}));
    // A double shares code 0xD8 with the 64-bit integer, so the code gives a value's width but not
    // its type. 1.0 is 0x3FF0000000000000, hence F0 3F at the end.
    CBinDataWriter d;
    d.WriteDouble(1.0);
    EXPECT_EQ(d.Bytes(), Bytes({0xD8, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(BinDataStream, EveryValueKindRoundTrips) {
    CTestObject object;
    object.write = [](IDataWriter& w) {
        w.BeginElement(1);
        w.WriteInt32(-7);
        // A wrong width or sign would show here: 4000000000 is above the int32 maximum, and
        // -9000000000 does not fit in 32 bits.
        w.WriteUInt32(4000000000u);
        w.WriteInt64(-9000000000ll);
        w.WriteUInt64(~0ull);
        w.WriteDouble(-2.5);
        w.WriteText("tekst \xC3\xA9");
        // The second character needs a surrogate pair, so these two characters are three units, or
        // 4 with the terminator.
        w.WriteWideText(u"\u4E2D\U0001F600");
        w.EndElement();
    };
    CBinDataWriter writer;
    writer.WriteObject(object);

    int32_t i32 = 0; uint32_t u32 = 0; int64_t i64 = 0; uint64_t u64 = 0; double d = 0;
    std::string text; std::u16string wide;
    object.onElement = [&](IDataReader& r, int32_t tag) {
        EXPECT_EQ(tag, 1);
        i32 = r.ReadInt32();
        u32 = r.ReadUInt32();
        i64 = r.ReadInt64();
        u64 = r.ReadUInt64();
        d = r.ReadDouble();
        text = r.ReadTextToken();
        wide = r.ReadWideText();
    };
    CBinDataReader reader(writer.Data(), writer.Size());
    ASSERT_TRUE(reader.ReadElement(&object));
    EXPECT_EQ(reader.GetError(), 0);
    EXPECT_EQ(i32, -7);
    EXPECT_EQ(u32, 4000000000u);
    EXPECT_EQ(i64, -9000000000ll);
    EXPECT_EQ(u64, ~0ull);
    EXPECT_EQ(d, -2.5);
    EXPECT_EQ(text, "tekst \xC3\xA9");
    EXPECT_EQ(wide, u"\u4E2D\U0001F600");
    // The callback stops after the last value, so the reader itself must consume the closing 0xEE
    // for the position to reach the size.
    EXPECT_EQ(reader.Position(), writer.Size());
    EXPECT_TRUE(reader.AtEnd());
}

TEST(BinDataStream, UnreadContentIsSkippedUpToTheElementEnd) {
    CTestObject object;
    object.write = [](IDataWriter& w) {
        w.BeginElement(1);  // read only partly
        w.BeginElement(2);
        // With its terminator this text is 301 long (0x12D), so skipping it needs more than the
        // lowest length byte.
        w.WriteText(std::string(300, 'x'));
        w.WriteWideText(u"skip me");
        w.BeginElement(3);
        w.WriteDouble(1);
        w.EndElement();
        w.EndElement();
        w.BeginElement(4);
        w.WriteInt32(5);
        w.EndElement();
        w.EndElement();
        w.BeginElement(9);  // the following sibling
        w.WriteInt32(99);
        w.EndElement();
    };
    CBinDataWriter writer;
    writer.WriteObject(object);
    std::vector<std::pair<int32_t, int32_t>> seen;
    object.onElement = [&](IDataReader& r, int32_t tag) {
        if (tag == 9) seen.emplace_back(tag, r.ReadInt32());
        else seen.emplace_back(tag, 0);  // reads nothing
    };
    CBinDataReader reader(writer.Data(), writer.Size());
    ASSERT_TRUE(reader.ReadElement(&object));
    // Finds tag 9 only if the first call passed over elements 2, 3 and 4 and the end of element 1;
    // otherwise a nested tag would be seen here.
    ASSERT_TRUE(reader.ReadElement(&object));
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {9, 99}}));
    EXPECT_EQ(reader.GetError(), 0);
}

TEST(BinDataStream, ChildrenLoopStopsAtTheEndOfItsElement) {
    CTestObject child;
    std::vector<int32_t> children;
    // Packs tag and value into one number, so child 3 holding 3 gives 303.
    child.onElement = [&](IDataReader& r, int32_t tag) { children.push_back(tag * 100 + r.ReadInt32()); };
    CTestObject parent;
    parent.onElement = [&](IDataReader& r, int32_t) {
        // The first child is read, the callback returns after it: the rest is skipped.
        r.ReadElement(&child);
    };
    CBinDataWriter w;
    w.BeginElement(1);
    for (int i = 1; i <= 2; ++i) {
        w.BeginElement(i);
        w.WriteInt32(i);
        w.EndElement();
    }
    w.EndElement();
    w.BeginElement(1);
    w.BeginElement(3);
    w.WriteInt32(3);
    w.EndElement();
    w.EndElement();
    CBinDataReader reader(w.Data(), w.Size());
    reader.ReadChildren(&parent);
    EXPECT_EQ(children, (std::vector<int32_t>{101, 303}));

    children.clear();
    parent.onElement = [&](IDataReader& r, int32_t) { r.ReadChildren(&child); };
    // The inner loop must stop at its parent's end mark. If it ran on, the second parent would be
    // handed to the child callback.
    CBinDataReader all(w.Data(), w.Size());
    all.ReadChildren(&parent);
    EXPECT_EQ(children, (std::vector<int32_t>{101, 202, 303}));
}

TEST(BinDataStream, EmptyRangeIsAtEndAndReadsNothing) {
    CTestObject object;
    object.onElement = [](IDataReader&, int32_t) { FAIL(); };
    CBinDataReader reader(nullptr, 0);
    EXPECT_TRUE(reader.AtEnd());
    // True here means no failure, not that an element was read: the callback would fail the test
    // if it ran.
    EXPECT_TRUE(reader.ReadElement(&object));
    EXPECT_FALSE(reader.IsEmptyElement());
}

TEST(BinDataStream, UnknownTypeCodesAreSkippedByTheirLowNibble) {
    // Element 1 holding an unknown 0xC2 item of two bytes, then element 2.
    const auto bytes = Bytes({0xBB, 1, 0, 0, 0, 0xC2, 0xAA, 0xBB, 0xEE, 0xBB, 2, 0, 0, 0, 0xD4, 7, 0, 0, 0, 0xEE});
    CTestObject object;
    std::vector<int32_t> seen;
    object.onElement = [&](IDataReader& r, int32_t tag) {
        if (tag == 2) seen.push_back(r.ReadInt32());
    };
    CBinDataReader reader(bytes.data(), bytes.size());
    reader.ReadChildren(&object);
    EXPECT_EQ(seen, (std::vector<int32_t>{7}));
    EXPECT_EQ(reader.GetError(), 0);
}

TEST(BinDataStream, MalformedStreamsStopWithAnErrorAndNeverReadPastTheEnd) {
    // The lengths also probe the arithmetic: 0x80000000 wide units doubled to bytes wraps to 0 in
    // 32 bits, which would pass a naive bounds check.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"tag cut short", Bytes({0xBB, 1, 0})},
        {"element never ends", Bytes({0xBB, 1, 0, 0, 0, 0xD4, 1, 0, 0, 0})},
        {"text length past the end", Bytes({0xBB, 1, 0, 0, 0, 0xD1, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0xEE})},
        {"wide length past the end", Bytes({0xBB, 1, 0, 0, 0, 0xD2, 0x00, 0x00, 0x00, 0x80, 'a', 0, 0xEE})},
        {"value cut short", Bytes({0xBB, 1, 0, 0, 0, 0xD8, 1, 2})},
        {"unknown code past the end", Bytes({0xBB, 1, 0, 0, 0, 0xCF, 1, 2})},
    };
    for (auto& c : cases) {
        // Reading the values eagerly and reading nothing must both end in error.
        for (bool eager : {false, true}) {
            CTestObject object;
            object.onElement = [&](IDataReader& r, int32_t) {
                if (!eager) return;
                r.ReadTextToken();
                r.ReadWideTextToken();
                r.ReadDouble();
                r.ReadInt32();
            };
            std::vector<uint8_t> exact(c.bytes);  // ASan catches any read past this allocation
            CBinDataReader reader(exact.data(), exact.size());
            reader.ReadChildren(&object);
            EXPECT_EQ(reader.GetError(), kDataErrorTruncated) << c.name << (eager ? " eager" : "");
            // A failed reader must also report its end, so that loops waiting for AtEnd stop.
            EXPECT_TRUE(reader.AtEnd());
            EXPECT_LE(reader.Position(), exact.size());
        }
    }
}

TEST(BinDataStream, DeepNestingIsRefused) {
    CTestObject object;
    // Each level recurses through ReadChildren, so nesting in the data costs call stack. The
    // reader's depth limit has to end this before the stack does.
    object.onElement = [&](IDataReader& r, int32_t) { r.ReadChildren(&object); };
    CBinDataWriter w;
    for (int i = 0; i < 20000; ++i) w.BeginElement(1);
    for (int i = 0; i < 20000; ++i) w.EndElement();
    CBinDataReader reader(w.Data(), w.Size());
    reader.ReadChildren(&object);
    EXPECT_EQ(reader.GetError(), kDataErrorTooDeep);
}

TEST(BinDataStream, AppendingManyBytesKeepsThemAll) {
    CBinDataWriter w;
    std::vector<uint8_t> raw(5000);
    // The pattern repeats only after 256 bytes (index 37 gives 259, stored as 3), so a lost or
    // shifted block shows.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7);
    w.WriteRaw(raw.data(), static_cast<int32_t>(raw.size()));
    // Equality with the input also proves that WriteRaw adds no code or length.
    EXPECT_EQ(w.Bytes(), raw);
}

TEST(BinDataStream, SettingsTreeCopiesThroughTheBinaryForm) {
    // A whole property tree written and read back as a binary stream, as a page
    // copy does with its objects.
    CPropertyManager source;
    source.Create("Settings", kPropSection);
    // The order of these setters fixes the child indexes that the target has to repeat.
    source.SetInt("Settings/A", 1, false);
    source.SetStringW("Settings/B/C", u"\u00E9t\u00E9", false);
    source.SetFloat("Settings/B/D", 0.5, false);
    CBinDataWriter writer;
    writer.WriteObject(source.Root());

    CPropertyManager target;
    target.Create("Settings", kPropSection);
    // The binary form has no names: the children are matched by index, so the
    // target registers the same nodes in the same order first.
    target.Create("Settings/A", kPropInt);
    target.Create("Settings/B/C", kPropStringW);
    target.Create("Settings/B/D", kPropFloat);
    uint8_t layer = kUserLayer;
    CBinDataReader reader(writer.Data(), writer.Size());
    // Must precede the read. The layer is passed by address, so it has to outlive the reading.
    reader.PushContext(&layer);
    reader.ReadChildren(&target.Root());
    EXPECT_EQ(reader.GetError(), 0);
    // Comparing saved profiles covers names as well as values, so a value matched to the wrong
    // index would show.
    EXPECT_EQ(target.SaveProfile(), source.SaveProfile());
}
