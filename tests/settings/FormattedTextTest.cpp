/*
 * Tests the rich text reader and the splitting of its result into runs. ReadRichText yields UTF-16
 * text with two parallel lists that give, for each unit, an index into the character and paragraph
 * formats. Split then joins neighbouring units of equal format into runs below one root. Most
 * tests are tables of small inputs; the last one compares fixture files with what unrtf and Python
 * read from them, so it needs both programs installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sync.h"
#include "settings/FormattedText.h"

namespace fs = std::filesystem;

namespace {

// Per unit: '0' plain, 'b' bold, 'i' italic, 'B' both.
std::string Emphasis(const SRichText& read) {
    std::string marks;
    // The ids are indexes into charFormats, so many units can share one entry. A character outside
    // the basic plane takes two units and gets two marks.
    for (uint16_t id : read.charFormat) {
        const SRichCharFormat& f = read.charFormats[id];
        marks.push_back(f.bold && f.italic ? 'B' : f.bold ? 'b' : f.italic ? 'i' : '0');
    }
    return marks;
}

// The rich texts below, each with its plain text and emphasis.
TEST(RichText, ReadsTextSymbolsAndCharactersAsTheirWordsSay) {
    // One space after a control word ends the word and is not text, so "\b0 c" adds only "c".
    // Formatting set inside braces ends with them. In the binary case the four bytes after "\bin4
    // " are "}{\x"; they must be skipped by count, since reading them as braces would upset the
    // nesting, and the bold z then follows.
    struct Case {
        const char* name;
        std::string text;
        std::string plain;
        std::string emphasis;  // empty: not checked
    } cases[] = {
        {"plain words", R"({\rtf1 Hello world})", "Hello world", "00000000000"},
        {"bold and italic groups", R"({\rtf1 a{\b b}{\i i}{\b\i x}\b0 c})", "abixc", "0biB0"},
        {"bold switched off by number", R"({\rtf1 \b on\b0 off})", "onoff", "bb000"},
        {"plain resets", R"({\rtf1 \b\i x\plain y})", "xy", "B0"},
        {"paragraphs and lines", "{\\rtf1 one\\par two\\line three\\\nfour}", "one\ntwo\nthree\nfour", ""},
        {"tabs and symbols", R"({\rtf1 a\tab b\emdash c\~d\-e\_f})", "a\tb\u2014c\u00a0de\u2011f", ""},
        {"escaped braces", R"({\rtf1 \{x\}\\})", "{x}\\", ""},
        {"raw line ends are not text", "{\\rtf1 a\r\nb\nc}", "abc", ""},
        {"hex bytes in Windows-1252", R"({\rtf1\ansi Caf\'e9 \'93q\'94})", "Café “q”", ""},
        {"hex bytes in the font's character set",
         R"({\rtf1\ansi{\fonttbl{\f0\fcharset128 Gothic;}{\f1 Arial;}}\f0 \'93\'fa\'96\'7b\f1 x})", "日本x", ""},
        {"hex bytes in the text's code page", R"({\rtf1\ansi\ansicpg1253 \'e1\'e2})", "αβ", ""},
        {"unicode with one fallback", R"({\rtf1 \u26085?\u26412?x})", "日本x", ""},
        {"unicode with two fallbacks", R"({\rtf1\uc2 \u20154??y})", "人y", ""},
        {"unicode with a hex fallback", R"({\rtf1 \u233\'e9z})", "éz", ""},
        {"negative unicode", R"({\rtf1 \u-3913?})", "\uf0b7", ""},
        {"surrogate pair", R"({\rtf1 \u-10179?\u-8704?})", "\U0001F600", ""},
        {"lone surrogate", R"({\rtf1 a\u-10179?b})", "a\ufffdb", ""},
        {"fallback ends with its group", R"({\rtf1\uc3 {\u20154?}xyz})", "人xyz", ""},
        {"skipped destinations",
         R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red1\green2\blue3;}{\info{\title T}}{\*\gen G}{\pict 0102}A})", "A",
         ""},
        {"unknown ignorable destination", R"({\rtf1 x{\*\unknownthing secret {nested} more}y})", "xy", ""},
        {"field result only", R"({\rtf1 {\field{\*\fldinst HYPERLINK "u"}{\fldrslt link}}})", "link", ""},
        {"binary data skipped, braces and all", "{\\rtf1 a\\bin4 }{\\x{\\b z}}", "az", "0b"},
        {"text after the document's group", R"({\rtf1 in}out)", "in", ""},
        {"unclosed groups keep their text", R"({\rtf1 a{\b b)", "ab", "0b"},
        {"control word numbers held to 32 bits", R"({\rtf1 \fs99999999999999999999 x})", "x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SRichText read = ReadRichText(c.text);
        EXPECT_TRUE(read.rich);
        EXPECT_EQ(read.PlainUtf8(), c.plain);
        // Unclosed groups and text after the last brace are tolerated and report no error.
        EXPECT_TRUE(read.error.empty()) << read.error;
        // Checked with ASSERT because Emphasis and the tests further down use positions in the
        // text as positions in these lists.
        ASSERT_EQ(read.charFormat.size(), read.text.size());
        ASSERT_EQ(read.paraFormat.size(), read.text.size());
        if (!c.emphasis.empty()) {
            EXPECT_EQ(Emphasis(read), c.emphasis);
        }
    }
}

// Only "{\rtf" exactly opens rich text; plain text keeps every character,
// its line ends become paragraph ends, and bytes that are not UTF-8 are
// Windows-1252.
TEST(RichText, OnlyTheExactPrefixMakesRichText) {
    // One leading space or a capital letter is enough to make the input plain text, and its braces
    // are then shown. A "\r\n" pair counts as one line end and a lone "\r" as another. In
    // "M\xfcller" the byte FC cannot start a UTF-8 character, so the text is read as Windows-1252.
    struct Case {
        std::string text;
        bool rich;
        std::string plain;
    } cases[] = {
        {R"({\rtf1 x})", true, "x"},
        {R"( {\rtf1 x})", false, R"( {\rtf1 x})"},
        {R"({\RTF1 x})", false, R"({\RTF1 x})"},
        {"", false, ""},
        {"line one\r\nline two\rthree\n", false, "line one\nline two\nthree\n"},
        {"M\xfcller", false, "Müller"},
        {"Müller 日本", false, "Müller 日本"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsRichText(c.text), c.rich);
        const SRichText read = ReadRichText(c.text);
        EXPECT_EQ(read.rich, c.rich);
        EXPECT_EQ(read.PlainUtf8(), c.plain);
        EXPECT_EQ(read.charFormat.size(), read.text.size());
    }
}

// Faces and character sets from the font table, colours from the colour
// table, sizes in half points, raised and lowered text.
TEST(RichText, FormatsComeFromTheTablesAndWords) {
    // Each letter follows one change of format, so unit 0 is "a", unit 1 is "b" and so on. \deff1
    // makes font 1, Arial, the default. The colour table starts with an empty entry, the automatic
    // colour, so \cf2 picks the second colour written out.
    const SRichText read = ReadRichText(
        R"({\rtf1\ansi\deff1{\fonttbl{\f0\froman\fprq2\fcharset0 Times New Roman;}{\f1\fswiss\fcharset0 Arial;})"
        R"({\f2\fmodern\fprq1\fcharset128 MS Gothic;}}{\colortbl ;\red255\green0\blue0;\red0\green0\blue128;})"
        R"(a\f0\fs28 b\cf2\ul c\ulnone\strike d\strike0\up6 e\dn4 f\cf9 g\f2 h\f7 i})");
    ASSERT_EQ(read.PlainUtf8(), "abcdefghi");
    auto at = [&](size_t i) { return read.charFormats[read.charFormat[i]]; };
    EXPECT_EQ(at(0).face, "Arial");  // the default font
    // No \fs came before this letter, so it has the default height: 200 twips, which is 10 points.
    EXPECT_EQ(at(0).heightTwips, 200);
    EXPECT_EQ(at(1).face, "Times New Roman");
    // The family sits in the high four bits and the pitch in the low ones: \froman gives 0x10 and
    // \fprq2 gives 2.
    EXPECT_EQ(at(1).pitchFamily, 0x12);
    EXPECT_EQ(at(1).heightTwips, 280);
    // Red is in the lowest byte and blue in the third, so blue 128 reads 0x800000.
    EXPECT_EQ(at(2).colour, 0x800000u);
    EXPECT_TRUE(at(2).underline);
    EXPECT_FALSE(at(3).underline);
    EXPECT_TRUE(at(3).strike);
    EXPECT_EQ(at(4).offsetTwips, 60);
    EXPECT_EQ(at(5).offsetTwips, -40);
    EXPECT_EQ(at(6).colour, 0u) << "an index past the table is the automatic colour";
    EXPECT_EQ(at(7).face, "MS Gothic");
    EXPECT_EQ(at(7).charset, 128);
    EXPECT_EQ(at(7).pitchFamily, 0x31);
    // The font before it was MS Gothic, so this also shows that an unknown number does not simply
    // leave the previous font in force.
    EXPECT_EQ(at(8).face, "Arial") << "an unknown font keeps the default face";
}

// A paragraph's characters take the paragraph format in force at its end.
TEST(RichText, ParagraphFormatsGoToTheirWholeParagraph) {
    // The line ends are units 2, 5 and 8. \pard clears the centring of the first paragraph. The
    // third has no \pard and so inherits the right alignment set at the end of the second.
    const SRichText read = ReadRichText(
        R"({\rtf1\pard\qc ab\par\pard\li720\ri360\fi-360 cd\qr\par ef\par{\*\pn\pnlvlblt} gh})");
    ASSERT_EQ(read.PlainUtf8(), "ab\ncd\nef\n gh");
    auto at = [&](size_t i) { return read.paraFormats[read.paraFormat[i]]; };
    EXPECT_EQ(at(0).alignment, 3);
    EXPECT_EQ(at(2).alignment, 3) << "the paragraph end is of its paragraph";
    EXPECT_EQ(at(3).alignment, 2) << "set before the end: the whole paragraph";
    EXPECT_EQ(at(3).startIndent, 720);
    EXPECT_EQ(at(3).rightIndent, 360);
    EXPECT_EQ(at(3).offset, -360);
    EXPECT_EQ(at(6).alignment, 2);
    // Unit 9 is the space after the closing brace, which is text because no control word stands
    // before it. The bullet word sits in an ignorable group, yet it still applies to the paragraph
    // around that group.
    EXPECT_EQ(at(9).numbering, 1);
    EXPECT_EQ(at(9).alignment, 2);
}

// Input past the bounds ends the reading with its reason; what came before stays.
TEST(RichText, InputPastTheBoundsStopsWithAReasonAndKeepsWhatCameBefore) {
    // The inputs clearly exceed the bounds: 200 nested groups against 100, and 40 letters against
    // 32. Binary data that claims more bytes than remain is no error; the reader merely reaches
    // the end.
    struct Case {
        const char* name;
        std::string text;
        std::string plain;
        std::string reason;
    } cases[] = {
        {"deep groups", "{\\rtf1 kept" + std::string(200, '{') + "lost" + std::string(200, '}') + "}", "kept",
         "groups nested deeper than 100"},
        {"long control word", "{\\rtf1 kept\\" + std::string(40, 'a') + " lost}", "kept",
         "a control word longer than 32 letters"},
        {"binary data past the end", "{\\rtf1 kept\\bin999999 xyz}", "kept", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SRichText read = ReadRichText(c.text);
        EXPECT_EQ(read.PlainUtf8(), c.plain);
        EXPECT_EQ(read.error, c.reason);
    }
}

// The runs of a text are the longest stretches of one character and
// paragraph format, in order, covering the whole text once.
TEST(FormattedText, SplitGivesTheLongestUniformRunsUnderTheRoot) {
    CFormattedText converter;
    struct Case {
        const char* name;
        std::string text;
        // Start is included and end is not, both counted in UTF-16 units. "b" and "c" stand in
        // separate italic groups but have equal formats, so they form the one run 1 to 3.
        // "two\r\nlines" has 9 units because its line end shrinks to one.
        std::vector<std::pair<int, int>> runs;
    } cases[] = {
        {"empty", "", {}},
        {"empty rich", R"({\rtf1 })", {}},
        {"one format", R"({\rtf1 uniform text})", {{0, 12}}},
        {"plain text", "two\r\nlines", {{0, 9}}},
        {"bold in the middle", R"({\rtf1 ab{\b cd}ef})", {{0, 2}, {2, 4}, {4, 6}}},
        {"a format that comes back", R"({\rtf1 a{\i b}{\i c}\i0 d})", {{0, 1}, {1, 3}, {3, 4}}},
        {"paragraphs of two alignments", R"({\rtf1\qc ab\par\pard cd})", {{0, 3}, {3, 5}}},
        {"a surrogate pair is two units", R"({\rtf1 \u-10179?\u-8704?{\b x}})", {{0, 2}, {2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string plain;
        const CTextSequence* root = converter.Split(c.text, plain);
        // Empty input still gives a root, just one without children.
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(plain, converter.GetPlainText());
        // Starts at a value no text length can have, so a call that leaves it unset fails the
        // comparison with the root's end.
        int end = -1;
        EXPECT_EQ(converter.ConvertText(c.text, end), plain);
        EXPECT_EQ(root->start, 0);
        EXPECT_EQ(root->end, end);
        EXPECT_EQ(root->parent, nullptr);
        // The root has the default format whatever its runs look like; the real formats are on the
        // children.
        EXPECT_EQ(root->characters, DefaultRichCharFormat());
        std::vector<std::pair<int, int>> runs;
        for (const auto& run : root->children) {
            runs.emplace_back(run->start, run->end);
            EXPECT_EQ(run->parent, root);
        }
        EXPECT_EQ(runs, c.runs);
    }
    std::string plain;
    const CTextSequence* root = converter.Split(R"({\rtf1 ab{\b cd}})", plain);
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_FALSE(root->children[0]->characters.bold);
    EXPECT_TRUE(root->children[1]->characters.bold);
}

// Splits on several threads share one converter lock, and each gives it back.
TEST(FormattedText, SplitsOfSeveralThreadsShareTheConverterLock) {
    CCriticalSection lock;
    std::vector<std::thread> threads;
    // Each thread adds only to its own element, so the counts need no lock; they are read after
    // all threads have been joined.
    std::vector<size_t> counts(4);
    for (size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([&, t] {
            // The converters are separate objects, so the lock is all that the threads share
            // through them.
            CFormattedText converter(&lock);
            for (int i = 0; i < 50; ++i) {
                std::string plain;
                counts[t] += converter.Split(R"({\rtf1 a{\b b}c})", plain)->children.size();
            }
        });
    for (std::thread& thread : threads) thread.join();
    // Each split finds the three runs a, b and c, and 50 rounds make 150.
    for (size_t count : counts) EXPECT_EQ(count, 150u);
    // Tried from the main thread, which never held the lock before, so a hold left behind by a
    // worker would make this fail.
    EXPECT_TRUE(lock.TryLock()) << "every split gave the lock back";
    lock.Unlock();
}

// An independent reader: unrtf's HTML, parsed by Python's own HTML parser,
// gives each fixture's plain text and which characters are bold or italic.
const char kUnrtfScript[] = R"PY(
import html.parser, subprocess, sys
out = subprocess.run(["unrtf", "--html", sys.argv[1]], capture_output=True, check=True).stdout.decode("utf-8")
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.body = False; self.b = 0; self.i = 0; self.text = []; self.marks = []
    def handle_starttag(self, tag, attrs):
        if tag == "body": self.body = True
        elif tag == "b": self.b += 1
        elif tag == "i": self.i += 1
        elif tag == "br" and self.body: self.add("\n")
    def handle_endtag(self, tag):
        if tag == "b": self.b -= 1
        elif tag == "i": self.i -= 1
        elif tag == "body": self.body = False
    def handle_data(self, data):
        if self.body: self.add(data.replace("\n", ""))
    def add(self, text):
        for ch in text:
            self.text.append(ch)
            self.marks.append("B" if self.b and self.i else "b" if self.b else "i" if self.i else "0")
p = P(); p.feed(out)
print("".join(p.text).encode("utf-8").hex())
print("".join(p.marks))
)PY";

TEST(RichText, FixturesReadAsAnIndependentReaderReadsThem) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path work = fs::temp_directory_path() / ("qv-rtf-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path script = work / "unrtf_text.py";
    // The temporary stream closes at the end of the statement, so the script is fully written
    // before Python opens it.
    std::ofstream(script) << kUnrtfScript;
    int compared = 0;
    for (const char* name : {"report.rtf", "japanese.rtf", "destinations.rtf"}) {
        SCOPED_TRACE(name);
        const fs::path fixture = fs::path(QV_RTF_DIR) / name;
        std::ifstream in(fixture, std::ios::binary);
        ASSERT_TRUE(in) << fixture;
        std::stringstream text;
        text << in.rdbuf();
        // unrtf writes the pictures it finds into its working folder.
        const std::string command = "cd " + work.string() + " && /usr/bin/python3 " + script.string() + " " +
                                    fixture.string() + " 2>&1";
        // Error output goes into the same pipe, so the message of a failed run appears in the
        // assertion below.
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
        // The status is 0 only if the folder change, Python and unrtf all succeed, because the
        // script raises an error when unrtf fails.
        ASSERT_EQ(pclose(pipe), 0) << "unrtf (scripts/setup-debian.sh installs it) and python3: " << output;
        std::istringstream lines(output);
        std::string hex, marks;
        std::getline(lines, hex);
        std::getline(lines, marks);
        std::string expected;
        // The text travels as hex because it contains line ends itself, which would break the
        // reading by lines. Every two digits give one byte of UTF-8, so "e697a5" becomes the three
        // bytes of one character. An empty line runs no step.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) expected.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        const SRichText read = ReadRichText(text.str());
        // Line ends in the expected text come from br tags alone, since the script removes those
        // in the HTML source.
        EXPECT_EQ(read.PlainUtf8(), expected);
        // Every fixture character is in the basic plane: one unit each.
        EXPECT_EQ(Emphasis(read), marks);
        ++compared;
    }
    fs::remove_all(work);
    EXPECT_EQ(compared, 3);
}

}  // namespace
