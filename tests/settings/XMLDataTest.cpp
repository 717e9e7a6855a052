/*
 * Tests the writer that turns objects into compact XML and the reader that takes it apart again.
 * The writer names elements through the tag table of the object being written; the reader looks
 * names up in the callback's table and calls OnElement with the id, or with a negative number for
 * text and unknown elements. Inside that call the callback pulls a value or descends with
 * ReadChildren, and what it leaves unread is skipped before the next sibling. Misuse by the caller
 * throws, while bad input is reported through GetError.
 */
#include <gtest/gtest.h>

#include "tests/common/TestObject.h"

#include <cstring>
#include <functional>
#include <stdexcept>

#include "settings/TagLookUpTable.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace {


// Puts the body into an object whose table holds the given tags and returns what the writer made
// of it. Exceptions from the body pass through to the test, which the check for an unknown id
// relies on.
std::string WriteWith(const std::function<void(IDataWriter&)>& body,
                      std::initializer_list<std::pair<int32_t, const char*>> tags = {{1, "V"}}) {
    CTestObject object;
    for (const auto& [id, name] : tags) object.table.AddTag(id, name);
    object.write = body;
    CXMLDataWriter writer;
    writer.WriteObject(object);
    return writer.GetText();
}

// Reads the value of a single <V>. It has to be fetched inside the callback, while the reader
// stands at the content of the element. ReadWide does the same for sixteen-bit text.
std::string ReadNarrow(const std::string& xml) {
    CTestObject object;
    object.table.AddTag(1, "V");
    std::string text;
    object.onElement = [&](IDataReader& r, int32_t) { text = r.ReadTextToken(); };
    CXMLDataReader reader(xml);
    EXPECT_TRUE(reader.ReadElement(&object));
    return text;
}

std::u16string ReadWide(const std::string& xml) {
    CTestObject object;
    object.table.AddTag(1, "V");
    std::u16string text;
    object.onElement = [&](IDataReader& r, int32_t) { text = r.ReadWideTextToken(); };
    CXMLDataReader reader(xml);
    EXPECT_TRUE(reader.ReadElement(&object));
    return text;
}

}  // namespace

// --- writer -----------------------------------------------------------------

TEST(XMLDataWriter, EscapesTheSevenCharactersAndNothingElse) {
    const std::string out = WriteWith([](IDataWriter& w) {
        w.BeginElement(1);
        // The carriage return is the control character that goes out raw: tab and line feed become
        // numeric references, \r does not.
        w.WriteText("\t\n<&>\"'\r x");
        w.EndElement();
    });
    EXPECT_EQ(out, "<V>&#9;&#10;&lt;&amp;&gt;&quot;&apos;\r x</V>");
}

TEST(XMLDataWriter, NarrowBytesAreTakenAsLatin1CodePoints) {
    const std::string out = WriteWith([](IDataWriter& w) {
        w.BeginElement(1);
        // Byte E9 is code point U+00E9 and takes two bytes: C0 plus its top two bits, 3, is C3,
        // and 80 plus its low six bits, 29, is A9. A caller who passes text that is already UTF-8
        // therefore gets it encoded a second time.
        w.WriteText("\xE9");
        w.EndElement();
    });
    EXPECT_EQ(out, "<V>\xC3\xA9</V>");
}

TEST(XMLDataWriter, WideUnitsAreEncodedOneByOne) {
    const std::string out = WriteWith([](IDataWriter& w) {
        w.BeginElement(1);
        // The string holds five units, since U+1F600 is the pair D83D DE00. D83D becomes ED A0 BD
        // and DE00 becomes ED B8 80, six bytes in place of the four of a joined character. The
        // reader turns each half back into its unit, so the pair survives the round trip.
        w.WriteWideText(u"A\u00E9\u20AC\U0001F600");
        w.EndElement();
    });
    // A, U+00E9 in two bytes, U+20AC in three, and each surrogate half in three.
    EXPECT_EQ(out, "<V>A\xC3\xA9\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80</V>");
}

TEST(XMLDataWriter, NumbersUseTheirFixedFormats) {
    // Doubles get six decimals whatever their size, so small values lose their digits: -0.0000004
    // rounds to zero and keeps only its sign. The integer rows are the limits of their types,
    // where a wrong width or sign would show.
    struct Case {
        std::function<void(IDataWriter&)> write;
        const char* text;
    } cases[] = {
        {[](IDataWriter& w) { w.WriteDouble(1.5); }, "1.500000"},
        {[](IDataWriter& w) { w.WriteDouble(-0.0000004); }, "-0.000000"},
        {[](IDataWriter& w) { w.WriteDouble(123456789.125); }, "123456789.125000"},
        {[](IDataWriter& w) { w.WriteUInt32(4294967295u); }, "4294967295"},
        {[](IDataWriter& w) { w.WriteInt32(-2147483647 - 1); }, "-2147483648"},
        {[](IDataWriter& w) { w.WriteUInt64(18446744073709551615ull); }, "18446744073709551615"},
        {[](IDataWriter& w) { w.WriteInt64(-5); }, "-5"},
    };
    for (const auto& c : cases) {
        const std::string out = WriteWith([&](IDataWriter& w) {
            w.BeginElement(1);
            c.write(w);
            w.EndElement();
        });
        EXPECT_EQ(out, std::string("<V>") + c.text + "</V>");
    }
}

TEST(XMLDataWriter, ChildObjectsAreNamedByTheirOwnTable) {
    // Id 1 means "Inner" here but "Outer" in the parent. The writer has to switch to this table
    // for the child and back again afterwards, or id 2, which the child does not know, would
    // throw.
    CTestObject child;
    child.table.AddTag(1, "Inner");
    child.write = [](IDataWriter& w) {
        w.BeginElement(1);
        w.WriteInt32(7);
        w.EndElement();
    };
    const std::string out = WriteWith(
        [&](IDataWriter& w) {
            w.BeginElement(1);
            w.WriteObject(child);
            w.EndElement();
            w.BeginElement(2);
            w.EndElement();
        },
        {{1, "Outer"}, {2, "Empty"}});
    EXPECT_EQ(out, "<Outer><Inner>7</Inner></Outer><Empty></Empty>");
}

TEST(XMLDataWriter, CallerErrorsThrowInvalidArgument) {
    // A bare writer has no object, open element or context yet; WriteObject is what brings a
    // table, so element calls belong inside an object's write body.
    CXMLDataWriter writer;
    EXPECT_THROW(writer.BeginElement(1), std::invalid_argument);  // no table
    EXPECT_THROW(writer.EndElement(), std::invalid_argument);     // nothing open
    EXPECT_THROW(writer.PopContext(), std::invalid_argument);
    EXPECT_THROW(writer.TopContext(), std::invalid_argument);
    EXPECT_THROW(WriteWith([](IDataWriter& w) { w.BeginElement(9); }), std::invalid_argument);  // unknown id
}

TEST(XMLDataWriter, LongOutputCrossesBlockBoundariesIntact) {
    std::string expected = "<V>";
    const std::string out = WriteWith([&](IDataWriter& w) {
        w.BeginElement(1);
        // Each round adds eight bytes, 24000 in all. The three bytes of the opening tag shift the
        // rounds, so a block limit at a multiple of eight falls inside a round and not between
        // two.
        for (int i = 0; i < 3000; ++i) {
            w.WriteText("abc&");
            expected += "abc&amp;";
        }
        w.EndElement();
    });
    expected += "</V>";
    EXPECT_EQ(out, expected);
}

TEST(ChunkedBuffer, ExactlyFilledBlockIsFollowedByAnEmptyOne) {
    // With blocks of four bytes the first append ends exactly at the limit, the place where the
    // next append could lose or overwrite a byte.
    CChunkedBuffer buffer(4);
    buffer.Append("abcd", 4);
    EXPECT_EQ(buffer.Length(), 4u);
    buffer.Append("ef", 2);
    EXPECT_EQ(buffer.GetText(), "abcdef");
    CChunkedBuffer empty(4);
    EXPECT_EQ(empty.GetText(), "");
}

// --- reader: text decoding ----------------------------------------------------

TEST(XMLDataReader, DecodesReferencesAndUtf8InBothWidths) {
    // Narrow text keeps one byte per character and wide text one unit, so the columns part above
    // 255. There the spelling matters too: a numeric reference is cut to its low byte in narrow
    // text, while a UTF-8 character becomes '?'.
    struct Case {
        const char* raw;
        std::string narrow;
        std::u16string wide;
    } cases[] = {
        {"&#9;&#10;&lt;&amp;&gt;&quot;&apos;", "\t\n<&>\"'", u"\t\n<&>\"'"},
        {"\xC3\xA9", "\xE9", u"\u00E9"},
        {"&#233;", "\xE9", u"\u00E9"},
        {"&#300;", std::string(1, '\x2C'), u"\u012C"},  // 300 mod 256 = 44 in narrow text
        {"&nbsp;x", " x", u" x"},                       // an unknown named reference reads as a blank
        {"&abc;x", "x", u"x"},                          // "&a" + other letters gives nothing
        {"&amp", "&", u"&"},                            // no ";": the reference runs to the end
        {"a&", "a ", u"a "},
        {"\xE2\x82\xAC", "?", u"\u20AC"},               // above 255: a stand-in byte in narrow text
        {"\xF0\x9F\x98\x80", "?", u"\uF600"},           // four bytes keep their low 16 bits
        {"\x80x", "\x80x", u"\u0080x"},                 // a stray follower byte stands for itself
        {"ab\xC3", "ab", u"ab"},                        // an incomplete sequence ends the text
    };
    for (const auto& c : cases) {
        std::string narrow;
        std::u16string wide;
        CXMLDataReader::DecodeNarrow(c.raw, narrow);
        CXMLDataReader::DecodeWide(c.raw, wide);
        EXPECT_EQ(narrow, c.narrow) << c.raw;
        EXPECT_EQ(wide, c.wide) << c.raw;
    }
}

TEST(XMLDataReader, TextRoundTripsThroughWriterAndReader) {
    std::string all;
    // Covers the escaped characters, plain ASCII and the upper half that takes two bytes in the
    // file; byte zero is left out.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string xml = WriteWith([&](IDataWriter& w) {
        w.BeginElement(1);
        w.WriteText(all);
        w.EndElement();
    });
    EXPECT_EQ(ReadNarrow(xml), all);

    std::u16string wide = u"Gr\u00FC\u00DFe \u4E2D\u6587 \U0001F600 <&>";
    const std::string xmlW = WriteWith([&](IDataWriter& w) {
        w.BeginElement(1);
        w.WriteWideText(wide);
        w.EndElement();
    });
    EXPECT_EQ(ReadWide(xmlW), wide);
}

// --- reader: numbers ----------------------------------------------------------

TEST(XMLDataReader, NumbersReadBackAsWritten) {
    CTestObject object;
    object.table.AddTag(1, "V");
    uint32_t u32 = 0;
    int32_t i32 = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    double d = 0;
    int step = 0;
    object.onElement = [&](IDataReader& r, int32_t) {
        // All five elements share one tag, so the order of the calls alone picks the type: the
        // cases have to follow the order of the values in the document.
        switch (step++) {
            case 0: u32 = r.ReadUInt32(); break;
            case 1: i32 = r.ReadInt32(); break;
            case 2: u64 = r.ReadUInt64(); break;
            case 3: i64 = r.ReadInt64(); break;
            case 4: d = r.ReadDouble(); break;
        }
    };
    // The last value has a blank in front, which the number reader has to pass over.
    const std::string xml = "<R><V>4294967295</V><V>-2147483648</V><V>18446744073709551615</V>"
                            "<V>-5</V><V> 2.500000</V></R>";
    CTestObject root;
    root.table.AddTag(1, "R");
    // The root callback descends with a second callback, whose table names the children. The
    // tables stay apart, so id 1 can be "R" outside and "V" inside.
    root.onElement = [&](IDataReader& r, int32_t) { r.ReadChildren(&object); };
    CXMLDataReader reader(xml);
    ASSERT_TRUE(reader.ReadElement(&root));
    EXPECT_EQ(u32, 4294967295u);
    EXPECT_EQ(i32, -2147483647 - 1);
    EXPECT_EQ(u64, 18446744073709551615ull);
    EXPECT_EQ(i64, -5);
    EXPECT_DOUBLE_EQ(d, 2.5);
    EXPECT_EQ(reader.GetError(), 0);
}

// The number at the front of the text is taken and the rest ignored: "12abc" gives 12, "-1.5e2z"
// gives -150. Text that does not begin with a number gives 0, which a caller cannot tell from a
// stored zero.
TEST(XMLDataReader, NonNumbersReadAsZeroOrTheirLeadingDigits) {
    CTestObject object;
    object.table.AddTag(1, "V");
    std::vector<int64_t> ints;
    std::vector<double> doubles;
    object.onElement = [&](IDataReader& r, int32_t) { ints.push_back(r.ReadInt64()); };
    CXMLDataReader reader("<V>abc</V>");
    reader.ReadElement(&object);
    CXMLDataReader reader2("<V>12abc</V>");
    reader2.ReadElement(&object);
    object.onElement = [&](IDataReader& r, int32_t) { doubles.push_back(r.ReadDouble()); };
    CXMLDataReader reader3("<V>x1.5</V>");
    reader3.ReadElement(&object);
    CXMLDataReader reader4("<V>-1.5e2z</V>");
    reader4.ReadElement(&object);
    EXPECT_EQ(ints, (std::vector<int64_t>{0, 12}));
    EXPECT_EQ(doubles, (std::vector<double>{0.0, -150.0}));
}

// --- reader: structure ----------------------------------------------------------

TEST(XMLDataReader, SelfClosingValueElementGivesEmptyTextAndIsConsumed) {
    CTestObject object;
    object.table.AddTag(1, "V");
    object.table.AddTag(2, "W");
    std::vector<std::pair<int32_t, std::string>> seen;
    object.onElement = [&](IDataReader& r, int32_t tag) {
        // Has to be asked before the text is read, because reading moves the reader past the
        // element.
        const bool empty = r.IsEmptyElement();
        seen.emplace_back(tag, r.ReadTextToken() + (empty ? "|empty" : ""));
    };
    CTestObject root;
    root.table.AddTag(1, "R");
    root.onElement = [&](IDataReader& r, int32_t) { r.ReadChildren(&object); };
    CXMLDataReader reader("<R><V/><W>x</W></R>");
    ASSERT_TRUE(reader.ReadElement(&root));
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, std::string>>{{1, "|empty"}, {2, "x"}}));
    EXPECT_EQ(reader.GetError(), 0);
}

TEST(XMLDataReader, CommentsAreSkippedWhole) {
    CTestObject object;
    object.table.AddTag(1, "V");
    std::vector<std::string> values;
    object.onElement = [&](IDataReader& r, int32_t tag) {
        if (tag == 1) values.push_back(r.ReadTextToken());
    };
    CTestObject root;
    root.table.AddTag(1, "R");
    root.onElement = [&](IDataReader& r, int32_t) { r.ReadChildren(&object); };
    // Neither "--" nor "-- >" ends the middle comment, only "-->" does; the last comment is empty,
    // and the first stands before the root.
    CXMLDataReader reader("<!-- head --><R><V>a</V><!-- one - two -- > three --><V>b</V><!----></R>");
    ASSERT_TRUE(reader.ReadElement(&root));
    EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));
}

TEST(XMLDataReader, ElementWithAttributesIsUnknownAndSkippedWithItsContent) {
    CTestObject object;
    object.table.AddTag(1, "V");
    std::vector<std::pair<int32_t, std::string>> seen;
    object.onElement = [&](IDataReader& r, int32_t tag) {
        if (tag == 1) seen.emplace_back(tag, r.ReadTextToken());
        else seen.emplace_back(tag, "");
    };
    CTestObject root;
    root.table.AddTag(1, "R");
    root.onElement = [&](IDataReader& r, int32_t) { r.ReadChildren(&object); };
    // The name is compared up to the end of the tag, so V a="1" is not in the table and arrives as
    // -1. The <V> inside it has a known name but goes with its parent, which leaves two entries.
    CXMLDataReader reader("<R><V a=\"1\"><V>inner</V></V><V>after</V></R>");
    ASSERT_TRUE(reader.ReadElement(&root));
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, std::string>>{{-1, ""}, {1, "after"}}));
}

TEST(XMLDataReader, TextBetweenChildrenReachesTheCallbackButNotBeforeADirectRead) {
    CTestObject object;
    object.table.AddTag(1, "V");
    std::vector<int32_t> tags;
    object.onElement = [&](IDataReader&, int32_t tag) { tags.push_back(tag); };
    CTestObject root;
    root.table.AddTag(1, "R");
    root.onElement = [&](IDataReader& r, int32_t) { r.ReadChildren(&object); };
    // The blanks before and after <V> are text and reach the callback as -2 each. Those in front
    // of <R> are reported to nobody, because ReadElement goes straight on to the first element.
    CXMLDataReader reader("\n  <R>\n  <V>1</V>\n</R>");
    ASSERT_TRUE(reader.ReadElement(&root));
    EXPECT_EQ(tags, (std::vector<int32_t>{-2, 1, -2}));
}

TEST(XMLDataReader, UnreadChildrenAreSkippedAndTheNextSiblingIsRead) {
    CTestObject object;
    object.table.AddTag(1, "A");
    object.table.AddTag(2, "B");
    std::vector<std::string> seen;
    object.onElement = [&](IDataReader& r, int32_t tag) {
        if (tag == 2) seen.push_back(r.ReadTextToken());  // A is ignored
    };
    CTestObject root;
    root.table.AddTag(1, "R");
    root.onElement = [&](IDataReader& r, int32_t) { r.ReadChildren(&object); };
    // The skipped A contains another A and two B elements. The reader has to follow the nesting:
    // stopping at the first </A> would let the inner <B/> appear as a child of the root.
    CXMLDataReader reader("<R><A><A><B>deep</B></A>t<B/></A><B>mine</B></R>");
    ASSERT_TRUE(reader.ReadElement(&root));
    EXPECT_EQ(seen, (std::vector<std::string>{"mine"}));
}

TEST(XMLDataReader, ContentBytesCanBeCopiedOut) {
    CTestObject object;
    object.table.AddTag(1, "X");
    std::string copied;
    object.onElement = [&](IDataReader& r, int32_t) {
        // Inside the callback the position is right behind <X>, which makes it the start of the
        // content.
        const size_t start = r.Position();
        // Without a callback the content is walked but not reported, and the reader stops in front
        // of </X>. The range from start is thus the raw text between the tags, with references and
        // comments as they stand; for <X></X> its length is 0.
        r.ReadChildren(nullptr);
        r.CopyFrom(copied, start);
        EXPECT_EQ(r.LengthFrom(start), copied.size());
    };
    for (const std::string inner : {"", " <a x='1'><b/></a> text &amp; <!--c--> ", "plain"}) {
        const std::string xml = "<X>" + inner + "</X>";
        CXMLDataReader reader(xml);
        ASSERT_TRUE(reader.ReadElement(&object));
        EXPECT_EQ(copied, inner);
    }
}

TEST(XMLDataReader, TruncatedInputSetsErrorAndEveryLoopEnds) {
    // The inputs break off inside a value, a tag or a comment, or before the root is closed. Empty
    // and blank input count as truncated too.
    const char* inputs[] = {"<R><V>1</V><V>2", "<R><V", "<R>", "<R><V>1</V>", "", "   ", "<R><!-- open"};
    for (const char* input : inputs) {
        CTestObject object;
        object.table.AddTag(1, "V");
        int calls = 0;
        object.onElement = [&](IDataReader& r, int32_t) {
            ++calls;
            r.ReadTextToken();
            // Both reads are made even after the input has ended, so they must return without
            // progress rather than wait for an end tag.
            r.ReadChildren(&object);
        };
        CTestObject root;
        root.table.AddTag(1, "R");
        root.onElement = [&](IDataReader& r, int32_t) { r.ReadChildren(&object); };
        CXMLDataReader reader(input);
        EXPECT_FALSE(reader.ReadElement(&root)) << input;
        EXPECT_EQ(reader.GetError(), kDataErrorTruncated) << input;
        EXPECT_TRUE(reader.AtEnd());
        reader.ReadChildren(&root);  // returns at once
        // No input holds more than two <V>, so a third call would mean that a loop went round
        // again without input.
        EXPECT_LE(calls, 2) << input;
    }
}

TEST(XMLDataReader, LeadingXmlDeclarationIsSkipped) {
    // The declaration may stand alone, behind a byte order mark (EF BB BF), or among blanks and a
    // comment; all of that has to be passed before the first element is looked for.
    for (const char* prefix : {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "\xEF\xBB\xBF<?xml version='1.0'?>\r\n",
                               "  <?xml version=\"1.0\"?>\n<!-- saved by an editor -->\n"}) {
        EXPECT_EQ(ReadNarrow(std::string(prefix) + "<V>kept</V>"), "kept") << prefix;
    }
}

TEST(XMLDataReader, CallbackWithoutTableSetsError3) {
    // A callback that has no table cannot give an element an id, so the reader has to stop before
    // OnElement is called, which FAIL() would report.
    struct CNoTable : IDataReaderCallback {
        ITagLookUpTableBase* GetTable(int) override { return nullptr; }
        void OnElement(IDataReader&, int32_t) override { FAIL(); }
    } noTable;
    CXMLDataReader reader("<V>1</V>");
    EXPECT_FALSE(reader.ReadElement(&noTable));
    EXPECT_EQ(reader.GetError(), kDataErrorNoTable);
}

TEST(XMLDataReader, DeepNestingIsRefusedNotFollowedIntoTheStack) {
    CTestObject object;
    object.table.AddTag(1, "V");
    // Each level of nesting goes through this callback and ReadChildren once more, so depth costs
    // call stack. With 100000 levels the reader has to stop at a limit of its own and let the
    // calls unwind with an error.
    object.onElement = [&](IDataReader& r, int32_t) { r.ReadChildren(&object); };
    std::string xml;
    for (int i = 0; i < 100000; ++i) xml += "<V>";
    for (int i = 0; i < 100000; ++i) xml += "</V>";
    CXMLDataReader reader(xml);
    EXPECT_FALSE(reader.ReadElement(&object));
    EXPECT_EQ(reader.GetError(), kDataErrorTooDeep);
}

TEST(XMLDataReader, ContextStackIsLastInFirstOut) {
    CXMLDataReader reader("");
    int a = 0, b = 0;
    EXPECT_FALSE(reader.HasContext());
    // The stack holds plain pointers: a and b remain the test's own, and PopContext hands back the
    // very address that was pushed.
    reader.PushContext(&a);
    reader.PushContext(&b);
    EXPECT_EQ(reader.TopContext(), &b);
    EXPECT_EQ(reader.PopContext(), &b);
    EXPECT_EQ(reader.PopContext(), &a);
    // Popping an empty stack is a mistake of the caller, not of the input, so it throws as in the
    // writer and is not left to GetError.
    EXPECT_THROW(reader.PopContext(), std::invalid_argument);
}
