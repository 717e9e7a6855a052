/*
 * Turns RTF or plain text into UTF-16 characters, each with the index of its character format and
 * of its paragraph format. ReadRichText chooses the path by the text's first bytes; for RTF,
 * CReader walks the input once and keeps a stack of group states, so that a closing brace brings
 * back the outer font, format and destination. Code page bytes are gathered and decoded together
 * through CCodePageTable, and are flushed before a later character is added, which keeps the text
 * in order. An error ends the walk, but what was read up to then is still returned.
 */
#include "settings/RichTextReader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/CodePage.h"

namespace {

constexpr size_t kMaxWordLetters = 32;
// Format indexes are stored as uint16_t, so with this many formats the highest index is 65534 and
// still fits.
constexpr size_t kMaxFormats = 65535;
constexpr char16_t kReplacement = 0xFFFD;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The code page of a font's character set; 0 when the text's own applies.
int CodePageOfCharset(int charset) {
    // A charset not listed gives 0, which makes CurrentCodePage use the document's own page.
    static const std::map<int, int> table = {
        {0, 1252},   {77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936}, {136, 950}, {161, 1253},
        {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874}, {238, 1250},
    };
    const auto it = table.find(charset);
    return it == table.end() ? 0 : it->second;
}

// Builds the converter's name for a page: 1251 gives "WINDOWS-1251" and 932 gives "CP932". The
// number may come straight from the document, so the name need not exist; the table's constructor
// tests that.
std::string IconvName(int codePage) {
    if (codePage >= 1250 && codePage <= 1258) return "WINDOWS-" + std::to_string(codePage);
    if (codePage == 10000) return "MACINTOSH";
    return "CP" + std::to_string(codePage);
}

// The characters of a code page's bytes, learned once per process: one byte
// alone, or (a double-byte page's lead byte) with the byte after it.
class CCodePageTable {
public:
    static std::u16string Decode(int codePage, std::string_view bytes) {
        static std::mutex lock;
        static std::map<int, CCodePageTable> tables;
        // Held through the decoding as well, because Run adds to the table's pair cache and
        // several readers may share one table.
        std::lock_guard<std::mutex> hold(lock);
        auto it = tables.find(codePage);
        if (it == tables.end()) it = tables.emplace(codePage, CCodePageTable(codePage)).first;
        return it->second.Run(bytes);
    }

private:
    explicit CCodePageTable(int codePage) : m_name(IconvName(codePage)) {
        std::u16string units;
        // Converting a plain "A" tests whether the converter knows the page. If it does not, the
        // table decodes as the ANSI code page instead of failing for every byte.
        if (!CodePageToUtf16("A", m_name.c_str(), units)) m_name = kAnsiCodePage;
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, static_cast<char>(b));
            // -1 marks a byte that does not give exactly one UTF-16 unit alone: a lead byte or an
            // undefined one. Run then tries it together with the next byte.
            m_single[static_cast<size_t>(b)] =
                CodePageToUtf16(one, m_name.c_str(), units) && units.size() == 1 ? units[0] : -1;
        }
    }

    std::u16string Run(std::string_view bytes) {
        std::u16string out;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (m_single[b] >= 0) {
                out.push_back(static_cast<char16_t>(m_single[b]));
                continue;
            }
            // In page 932 the bytes 82 A0 form one character: 82 has no entry alone, the pair
            // 0x82A0 gives U+3042, and the extra step of i passes over the second byte.
            if (i + 1 < bytes.size()) {
                const auto pair = static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(bytes[i + 1]));
                auto it = m_pairs.find(pair);
                if (it == m_pairs.end()) {
                    std::u16string units;
                    const bool one = CodePageToUtf16(bytes.substr(i, 2), m_name.c_str(), units) && units.size() == 1;
                    // Failures are cached as -1 too, so a bad pair is converted only once.
                    it = m_pairs.emplace(pair, one ? static_cast<int32_t>(units[0]) : -1).first;
                }
                if (it->second >= 0) {
                    out.push_back(static_cast<char16_t>(it->second));
                    ++i;
                    continue;
                }
            }
            // Only the first byte is given up; the one after it is looked at afresh in the next
            // round. A lead byte at the end of the run also lands here.
            out.push_back(kReplacement);
        }
        return out;
    }

    std::string m_name;
    std::array<int32_t, 256> m_single{};
    std::unordered_map<uint16_t, int32_t> m_pairs;
};

// Decides what a group's words and characters do. Only Text adds characters to the result;
// Numbering merely sets the paragraph's numbering kind, and Skip ignores words and text until the
// group closes.
enum class EDestination { Text, FontTable, ColourTable, Numbering, Skip };

// A charset of -1 means the font table named none; the character format then keeps the charset it
// already has.
struct SFont {
    std::string name;
    int charset = -1;
    int pitchFamily = -1;
};

// What a brace pair saves and restores. The paragraph format is not part of it, so it carries on
// past a closing brace.
struct SGroupState {
    SRichCharFormat chars;
    int font = -1;  // index into the font table; -1 the default font
    int fallback = 1;
    EDestination destination = EDestination::Text;
};

// Destinations whose content is never text of the document.
bool IsSkippedDestination(std::string_view word) {
    // Consulted only for the first word of a group, so the same word further on does not start
    // skipping.
    static const char* const skipped[] = {
        "stylesheet", "info",      "pict",       "object",      "header",     "headerl",   "headerr",
        "headerf",    "footer",    "footerl",    "footerr",     "footerf",    "footnote",  "fldinst",
        "filetbl",    "listtable", "listoverridetable",         "revtbl",     "rsidtbl",   "generator",
        "xmlnstbl",   "themedata", "colorschememapping",        "latentstyles", "datastore", "mmathPr",
        "pgdsctbl",   "bkmkstart", "bkmkend",    "annotation",  "atnid",      "atnauthor", "comment",
        "nonshppict", "shppict",   "shp",        "userprops",   "docvar",     "template",  "private",
        "background", "fchars",    "lchars",     "pntext",      "listtext",   "author",    "operator",
        "title",      "subject",   "keywords",   "company",     "doccomm",    "buptim",    "creatim",
        "revtim",     "printim",   "xe",         "tc",          "txe",        "atrfstart", "atrfend",
        "atntime",    "atnref",    "pnseclvl",   "ftnsep",      "ftnsepc",    "aftnsep",   "aftnsepc",
        "falt",       "panose",    "fname",      "fontemb",     "fontfile",   "wgrffmtfilter",
    };
    for (const char* name : skipped)
        if (word == name) return true;
    return false;
}

// 0 means the word is no symbol. "cell" gives a tab, so the cells of a table row stay apart on one
// line.
char16_t SymbolOf(std::string_view word) {
    static const std::pair<const char*, char16_t> symbols[] = {
        {"tab", u'\t'},       {"cell", u'\t'},      {"emdash", 0x2014},    {"endash", 0x2013},
        {"emspace", 0x2003},  {"enspace", 0x2002},  {"qmspace", 0x2005},   {"bullet", 0x2022},
        {"lquote", 0x2018},   {"rquote", 0x2019},   {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
        {"zwj", 0x200D},      {"zwnj", 0x200C},     {"ltrmark", 0x200E},   {"rtlmark", 0x200F},
    };
    for (const auto& [name, symbol] : symbols)
        if (word == name) return symbol;
    return 0;
}

// Good for one reading, since Read moves the result out. The input is held as a view and must stay
// alive until then.
class CReader {
public:
    CReader(std::string_view text, const SRichCharFormat& defaults) : m_in(text), m_defaults(defaults) {
        m_group.chars = defaults;
    }

    SRichText Read() {
        m_out.rich = true;
        // The text begins "{\rtf": the first brace opens the document's group.
        while (m_at < m_in.size() && m_out.error.empty()) {
            const char c = m_in[m_at];
            if (c == '{') {
                ++m_at;
                Open();
            } else if (c == '}') {
                ++m_at;
                if (!Close()) break;
            } else if (c == '\\') {
                ++m_at;
                Control();
            } else {
                ++m_at;
                Literal(static_cast<unsigned char>(c));
            }
        }
        // The order matters: waiting bytes must become text before the last paragraph is closed,
        // and Finish needs the complete text. These steps run after an error too, so the format
        // arrays still match the text's length.
        FlushBytes();
        EndParagraph();
        Finish();
        return std::move(m_out);
    }

private:
    void Fail(const std::string& why) {
        // Keeps the first reason; a later failure during the closing steps does not replace it.
        if (m_out.error.empty()) m_out.error = why;
    }

    void Open() {
        FlushBytes();
        m_skipFallback = 0;
        if (m_stack.size() >= static_cast<size_t>(kRichTextMaxDepth)) {
            Fail("groups nested deeper than " + std::to_string(kRichTextMaxDepth));
            return;
        }
        // Only a copy is pushed; m_group itself goes on unchanged. The inner group thus inherits
        // everything, including its destination, so groups inside a skipped one are skipped too.
        m_stack.push_back(m_group);
        m_firstInGroup = true;
    }

    // False when the document's group closed: what follows is not read.
    bool Close() {
        FlushBytes();
        m_skipFallback = 0;
        // Must precede the restore below, which would lose the destination. It stores a font whose
        // entry lacks the closing semicolon; after a semicolon no entry is open and nothing is
        // stored.
        if (m_group.destination == EDestination::FontTable) EndFontEntry();
        if (m_stack.empty()) return false;
        m_group = m_stack.back();
        m_stack.pop_back();
        m_firstInGroup = false;
        // An empty stack after the pop means the brace just closed was the document's first one.
        return !m_stack.empty();
    }

    void Control() {
        if (m_at >= m_in.size()) return;
        const char c = m_in[m_at];
        // A control symbol is a single character: it takes no number, and a space after it is
        // text.
        if (!IsLetter(c)) {
            ++m_at;
            // "{\*\word": the word still opens the group.
            if (c != '*') m_firstInGroup = false;
            Symbol(c);
            return;
        }
        const size_t start = m_at;
        while (m_at < m_in.size() && IsLetter(m_in[m_at])) ++m_at;
        const std::string_view word = m_in.substr(start, m_at - start);
        if (word.size() > kMaxWordLetters) {
            Fail("a control word longer than " + std::to_string(kMaxWordLetters) + " letters");
            return;
        }
        bool hasNumber = false;
        int64_t number = 0;
        bool negative = false;
        // The minus belongs to the word only when a digit follows. In "\b-x" the word is "b" and
        // "-x" remains as text.
        if (m_at < m_in.size() && m_in[m_at] == '-' && m_at + 1 < m_in.size() && IsDigit(m_in[m_at + 1])) {
            negative = true;
            ++m_at;
        }
        while (m_at < m_in.size() && IsDigit(m_in[m_at])) {
            hasNumber = true;
            // Capping at each digit keeps the 64-bit product and the later cast and negation in
            // range, however many digits follow.
            number = std::min<int64_t>(number * 10 + (m_in[m_at] - '0'), int64_t{INT_MAX});
            ++m_at;
        }
        // One space merely ends the word and is swallowed; a second one is text. "\b  x" therefore
        // shows one space before the x.
        if (m_at < m_in.size() && m_in[m_at] == ' ') ++m_at;
        const int value = static_cast<int>(negative ? -number : number);
        // The flag is cleared before the word is handled, so only a group's first word can choose
        // its destination.
        const bool first = m_firstInGroup;
        m_firstInGroup = false;
        Word(word, hasNumber, value, first);
    }

    void Symbol(char c) {
        switch (c) {
            // Reads up to two hex digits. A character that is not one stays unread and is treated
            // as ordinary input: "\'4g" gives byte 4 and then the letter g. The whole escape
            // counts as one fallback character.
            case '\'': {
                int byte = 0;
                for (int i = 0; i < 2; ++i) {
                    const char h = m_at < m_in.size() ? m_in[m_at] : '\0';
                    const int digit = IsDigit(h)                ? h - '0'
                                      : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                                      : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                               : -1;
                    if (digit < 0) break;
                    byte = byte * 16 + digit;
                    ++m_at;
                }
                if (TakeFallback()) return;
                Byte(static_cast<unsigned char>(byte));
                return;
            }
            case '*':
                // Only noted here; the next control word takes the flag and clears it.
                m_ignorable = true;
                return;
            case '\\':
            case '{':
            case '}':
                if (TakeFallback()) return;
                Character(static_cast<char16_t>(c));
                return;
            case '~':
                if (TakeFallback()) return;
                Character(0x00A0);
                return;
            case '_':
                if (TakeFallback()) return;
                Character(0x2011);
                return;
            case '\r':
            case '\n':
                // A backslash before a line end is a paragraph end.
                if (TakeFallback()) return;
                Paragraph();
                return;
            default:
                // "\-" (optional hyphen), "\:" and others show nothing.
                TakeFallback();
                return;
        }
    }

    void Word(std::string_view word, bool hasNumber, int value, bool firstInGroup) {
        const bool ignorable = std::exchange(m_ignorable, false);
        // Nothing in a skipped group can change the state or open another destination; only its
        // closing brace leads out.
        if (m_group.destination == EDestination::Skip) return;
        // Destinations.
        if (word == "fonttbl" && firstInGroup) return Enter(EDestination::FontTable);
        if (word == "colortbl" && firstInGroup) {
            m_colours.clear();
            m_colour = {0, 0, 0};
            return Enter(EDestination::ColourTable);
        }
        if (word == "pn" && firstInGroup) return Enter(EDestination::Numbering);
        // The star asks readers to ignore a destination they do not know. Font table, colour table
        // and "pn" are matched earlier, so "{\*\pn" is still read for its numbering.
        if (firstInGroup && (ignorable || IsSkippedDestination(word))) return Enter(EDestination::Skip);
        if (word == "bin") {
            // Binary data: its bytes are not text.
            const size_t count = hasNumber && value > 0 ? static_cast<size_t>(value) : 0;
            // Control has already passed the number and its one space, so counting starts at the
            // first data byte. The minimum keeps a count that is too large from moving past the
            // input's end.
            m_at = std::min(m_in.size(), m_at + count);
            return;
        }
        if (m_group.destination == EDestination::FontTable) return FontWord(word, hasNumber, value);
        if (m_group.destination == EDestination::ColourTable) {
            const int part = std::clamp(value, 0, 255);
            if (word == "red") m_colour[0] = part;
            else if (word == "green") m_colour[1] = part;
            else if (word == "blue") m_colour[2] = part;
            return;
        }
        if (m_group.destination == EDestination::Numbering) return NumberingWord(word);
        if (word == "u") {
            if (TakeFallback()) return;
            const int unit = value < 0 ? value + 65536 : value;
            Character(unit >= 0 && unit <= 0xFFFF ? static_cast<char16_t>(unit) : kReplacement);
            m_skipFallback = m_group.fallback;
            return;
        }
        // From here on a word met during a fallback counts as one of its characters and has no
        // other effect.
        if (TakeFallback()) return;
        if (word == "uc") {
            // Kept in the group state, so the closing brace brings back the outer count.
            m_group.fallback = std::clamp(value, 0, 10);
            return;
        }
        if (word == "ansicpg") {
            // Serves bytes whose font names no code page of its own.
            if (value > 0) m_codePage = value;
            return;
        }
        if (word == "deff") {
            m_defaultFont = value;
            return;
        }
        // These four end the paragraph, whereas "line" below only adds a line feed, so the text on
        // both sides of it shares one paragraph format.
        if (word == "par" || word == "sect" || word == "page" || word == "row") return Paragraph();
        if (word == "line") return Character(u'\n');
        if (const char16_t symbol = SymbolOf(word)) return Character(symbol);
        // The paragraph words are tried only if no character word matched; a word known to neither
        // is ignored.
        CharWord(word, hasNumber, value) || ParaWord(word, value);
    }

    // The destination is set in the current group only, so its closing brace returns to the one
    // outside.
    void Enter(EDestination destination) {
        FlushBytes();
        m_group.destination = destination;
        if (destination == EDestination::FontTable) m_fontEntry = SFont();
    }

    bool CharWord(std::string_view word, bool hasNumber, int value) {
        SRichCharFormat& f = m_group.chars;
        // A switch without a number turns on: "\b" and "\b1" start bold, "\b0" ends it.
        const bool on = !hasNumber || value != 0;
        // Sizes and offsets come in half-points of ten twips each, so "\fs24" gives 240. The cap
        // of 3276 keeps the result at 32760 or less. A "\fs" without a positive number returns to
        // the default height, and a colour index of 0 or beyond the table gives colour 0.
        if (word == "b") f.bold = on;
        else if (word == "i") f.italic = on;
        else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "ulth") f.underline = on;
        else if (word == "ulnone") f.underline = false;
        else if (word == "strike" || word == "striked") f.strike = on;
        else if (word == "fs") f.heightTwips = hasNumber && value > 0 ? std::min(value, 3276) * 10 : m_defaults.heightTwips;
        else if (word == "up") f.offsetTwips = std::clamp(hasNumber ? value : 6, 0, 3276) * 10;
        else if (word == "dn") f.offsetTwips = -std::clamp(hasNumber ? value : 6, 0, 3276) * 10;
        else if (word == "cf") f.colour = hasNumber && value > 0 && static_cast<size_t>(value) < m_colours.size()
                                              ? m_colours[static_cast<size_t>(value)]
                                              : 0;
        else if (word == "f") {
            // Done before the font changes: the next byte overwrites m_bytesFormat, and bytes
            // still waiting would then take the new font.
            FlushBytes();
            m_group.font = value;
        } else if (word == "plain") {
            // Returns to the caller's default format and the document's default font, not to the
            // outer group's.
            f = m_defaults;
            m_group.font = -1;
        } else return false;
        return true;
    }

    bool ParaWord(std::string_view word, int value) {
        // The words change the paragraph as a whole: in "text\qc\par" the alignment also covers
        // the text before it, because the format is read only when the paragraph ends. "pard"
        // resets the numbering too.
        SRichParaFormat& p = m_para;
        if (word == "pard") p = SRichParaFormat();
        else if (word == "ql") p.alignment = 1;
        else if (word == "qr") p.alignment = 2;
        else if (word == "qc") p.alignment = 3;
        else if (word == "qj") p.alignment = 4;
        else if (word == "li") p.startIndent = std::clamp(value, -31680, 31680);
        else if (word == "ri") p.rightIndent = std::clamp(value, -31680, 31680);
        else if (word == "fi") p.offset = std::clamp(value, -31680, 31680);
        else return false;
        return true;
    }

    void NumberingWord(std::string_view word) {
        static const std::pair<const char*, int> kinds[] = {
            {"pnlvlblt", 1}, {"pndec", 2}, {"pnlcltr", 3}, {"pnucltr", 4}, {"pnlcrm", 5}, {"pnucrm", 6},
        };
        // Written to the paragraph format rather than the group, so the kind outlives the "pn"
        // group and holds until "pard".
        for (const auto& [name, kind] : kinds)
            if (word == name) m_para.numbering = kind;
    }

    void FontWord(std::string_view word, bool hasNumber, int value) {
        static const std::pair<const char*, int> families[] = {
            {"fnil", 0x00},    {"froman", 0x10}, {"fswiss", 0x20}, {"fmodern", 0x30},
            {"fscript", 0x40}, {"fdecor", 0x50}, {"ftech", 0x00},  {"fbidi", 0x00},
        };
        // A new number closes the entry before it, which allows tables without a brace pair for
        // each font. Charset, pitch and family must follow the number, because closing an entry
        // clears what was gathered.
        if (word == "f" && hasNumber) {
            EndFontEntry();
            m_fontId = value;
            return;
        }
        if (word == "fcharset") {
            m_fontEntry.charset = std::clamp(value, 0, 255);
            return;
        }
        if (word == "fprq") {
            m_fontPitch = std::clamp(value, 0, 2);
            return;
        }
        for (const auto& [name, family] : families)
            if (word == name) m_fontFamily = family;
    }

    void EndFontEntry() {
        if (m_fontId >= 0) {
            while (!m_fontEntry.name.empty() && m_fontEntry.name.back() == ' ') m_fontEntry.name.pop_back();
            // Family and pitch share one value: "\fswiss\fprq2" gives 0x20 | 2 = 0x22. Without
            // "\fprq" the pitch is taken as 2.
            m_fontEntry.pitchFamily = m_fontFamily | (m_fontPitch < 0 ? 2 : m_fontPitch);
            // With 4096 fonts held, further entries are dropped, redefinitions included, but
            // reading goes on.
            if (m_fonts.size() < 4096) m_fonts[m_fontId] = m_fontEntry;
        }
        // -1 means no entry is open, so calling this twice in a row stores nothing the second
        // time.
        m_fontId = -1;
        m_fontEntry = SFont();
        m_fontFamily = 0;
        m_fontPitch = -1;
    }

    // One character of a "\u" fallback taken: true while the fallback runs.
    bool TakeFallback() {
        if (m_skipFallback <= 0) return false;
        --m_skipFallback;
        return true;
    }

    void Literal(unsigned char c) {
        // Line ends in the source are layout, not text. Returning before the flag below is cleared
        // lets a destination word follow its brace on the next line, and a line end uses up no
        // fallback.
        if (c == '\r' || c == '\n') return;
        m_firstInGroup = false;
        if (m_group.destination == EDestination::Skip) return;
        if (TakeFallback()) return;
        if (m_group.destination == EDestination::FontTable) {
            // The semicolon completes the font. Names are cut at 256 bytes, and control characters
            // are left out.
            if (c == ';') EndFontEntry();
            else if (m_fontEntry.name.size() < 256 && c >= 0x20) m_fontEntry.name.push_back(static_cast<char>(c));
            return;
        }
        if (m_group.destination == EDestination::ColourTable) {
            // Each semicolon adds one colour, red in the lowest byte. In
            // "{\colortbl;\red255\green0\blue0;}" the first adds 0 as entry 0 and the second
            // 0x0000FF as entry 1, which "\cf1" then picks.
            if (c == ';') {
                const uint32_t colour =
                    uint32_t(m_colour[0]) | uint32_t(m_colour[1]) << 8 | uint32_t(m_colour[2]) << 16;
                if (m_colours.size() < 4096) m_colours.push_back(colour);
                m_colour = {0, 0, 0};
            }
            return;
        }
        if (m_group.destination != EDestination::Text) return;
        // Bytes from 0x80 up depend on the code page and wait in m_bytes; lower ones are the same
        // as their UTF-16 units. Of the control characters only the tab is kept.
        if (c >= 0x80) return Byte(c);
        if (c == '\t') return Character(u'\t');
        if (c < 0x20) return;
        Character(static_cast<char16_t>(c));
    }

    const SFont* FontOf(int index) const {
        // A negative index stands for the "\deff" font. Null means the table lacks the font, and
        // the caller then keeps its default face.
        const auto it = m_fonts.find(index < 0 ? m_defaultFont : index);
        return it == m_fonts.end() ? nullptr : &it->second;
    }

    int CurrentCodePage() const {
        const SFont* font = FontOf(m_group.font);
        // The font's charset wins over the document's page: with charset 204, bytes are read as
        // 1251 even in a 1252 document.
        const int fromCharset = font && font->charset >= 0 ? CodePageOfCharset(font->charset) : 0;
        return fromCharset != 0 ? fromCharset : m_codePage;
    }

    void Byte(unsigned char byte) {
        // Bytes of a font name are kept as they stand, without decoding.
        if (m_group.destination == EDestination::FontTable) {
            if (m_fontEntry.name.size() < 256) m_fontEntry.name.push_back(static_cast<char>(byte));
            return;
        }
        if (m_group.destination != EDestination::Text) return;
        const int codePage = CurrentCodePage();
        // A run is decoded with a single code page, so a change of page closes the run before the
        // new byte joins.
        if (!m_bytes.empty() && codePage != m_bytesCodePage) FlushBytes();
        m_bytesCodePage = codePage;
        m_bytesFormat = m_group;
        m_bytes.push_back(static_cast<char>(byte));
    }

    // Bytes of the text's code page become characters together: a double-byte
    // code page spreads one character over two "\'hh".
    void FlushBytes() {
        if (m_bytes.empty()) return;
        std::string bytes;
        // Emptying m_bytes first is essential: Character flushes whenever bytes are waiting, and
        // would otherwise call back into this method without end.
        bytes.swap(m_bytes);
        const std::u16string units = CCodePageTable::Decode(m_bytesCodePage, bytes);
        const SGroupState held = m_group;
        // The characters are written under the state stored with the bytes, since the current
        // group may have changed meanwhile; the current state is put back afterwards.
        m_group = m_bytesFormat;
        for (char16_t unit : units) Character(unit);
        m_group = held;
    }

    void Character(char16_t unit) {
        if (m_group.destination != EDestination::Text) return;
        if (unit == 0) return;
        // Earlier bytes have to enter the text before this character does.
        if (!m_bytes.empty()) FlushBytes();
        if (m_out.text.size() >= kRichTextMaxCharacters) {
            Fail("more than " + std::to_string(kRichTextMaxCharacters) + " characters");
            return;
        }
        SRichCharFormat f = m_group.chars;
        // The font's face, charset and pitch are laid over the group's format here, at each
        // character, so the font table must come before the text that uses it.
        if (const SFont* font = FontOf(m_group.font)) {
            if (!font->name.empty()) f.face = font->name;
            if (font->charset >= 0) f.charset = font->charset;
            if (font->pitchFamily >= 0) f.pitchFamily = font->pitchFamily;
        }
        const int id = CharFormatId(f);
        // With no index to give, neither array grows, so text and charFormat keep equal lengths.
        if (id < 0) return;
        m_out.text.push_back(unit);
        m_out.charFormat.push_back(static_cast<uint16_t>(id));
    }

    void Paragraph() {
        if (m_group.destination != EDestination::Text) return;
        // The line feed goes in first and thereby belongs to the paragraph it ends.
        Character(u'\n');
        EndParagraph();
    }

    // The paragraph's characters take the paragraph format in force at its end.
    void EndParagraph() {
        const size_t end = m_out.text.size();
        // After a final "\par" nothing is left to mark, so no extra format is added. An empty
        // document passes on and still gets its one paragraph format.
        if (end == m_paragraphStart && !m_out.paraFormat.empty()) return;
        auto it = std::find(m_out.paraFormats.begin(), m_out.paraFormats.end(), m_para);
        if (it == m_out.paraFormats.end()) {
            if (m_out.paraFormats.size() >= kMaxFormats) {
                Fail("more than " + std::to_string(kMaxFormats) + " paragraph formats");
                // The last format stands in for the one that no longer fits, so the index below
                // remains valid.
                it = m_out.paraFormats.end() - 1;
            } else {
                m_out.paraFormats.push_back(m_para);
                it = m_out.paraFormats.end() - 1;
            }
        }
        const auto id = static_cast<uint16_t>(it - m_out.paraFormats.begin());
        m_out.paraFormat.resize(end, id);
        std::fill(m_out.paraFormat.begin() + static_cast<std::ptrdiff_t>(m_paragraphStart), m_out.paraFormat.end(),
                  id);
        m_paragraphStart = end;
    }

    // The face comes last because a name may contain spaces; the fields before it are numbers, so
    // its start cannot be mistaken.
    static std::string KeyOf(const SRichCharFormat& f) {
        return std::to_string(f.bold) + std::to_string(f.italic) + std::to_string(f.underline) +
               std::to_string(f.strike) + ' ' + std::to_string(f.heightTwips) + ' ' + std::to_string(f.offsetTwips) +
               ' ' + std::to_string(f.colour) + ' ' + std::to_string(f.charset) + ' ' +
               std::to_string(f.pitchFamily) + ' ' + f.face;
    }

    int CharFormatId(const SRichCharFormat& f) {
        // Neighbouring characters mostly share a format, and this check spares them the building
        // of a key.
        if (m_lastFormat >= 0 && m_out.charFormats[static_cast<size_t>(m_lastFormat)] == f) return m_lastFormat;
        const std::string key = KeyOf(f);
        if (const auto it = m_formatIds.find(key); it != m_formatIds.end()) return m_lastFormat = it->second;
        if (m_out.charFormats.size() >= kMaxFormats) {
            Fail("more than " + std::to_string(kMaxFormats) + " character formats");
            return -1;
        }
        m_out.charFormats.push_back(f);
        m_lastFormat = static_cast<int>(m_out.charFormats.size() - 1);
        // The map holds positions in charFormats, so both must grow together and formats must not
        // be moved or removed.
        m_formatIds.emplace(key, m_lastFormat);
        return m_lastFormat;
    }

    // A lone surrogate unit shows as the replacement character.
    void Finish() {
        std::u16string& t = m_out.text;
        for (size_t i = 0; i < t.size(); ++i) {
            const bool high = t[i] >= 0xD800 && t[i] <= 0xDBFF;
            const bool low = t[i] >= 0xDC00 && t[i] <= 0xDFFF;
            if (high && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            if (high || low) t[i] = kReplacement;
        }
        // Index 0 must always name a format, as the line below may fill with it.
        if (m_out.paraFormats.empty()) m_out.paraFormats.push_back(SRichParaFormat());
        m_out.paraFormat.resize(t.size(), 0);
    }

    std::string_view m_in;
    size_t m_at = 0;
    const SRichCharFormat m_defaults;
    SRichText m_out;
    SGroupState m_group;
    std::vector<SGroupState> m_stack;
    SRichParaFormat m_para;
    // Set by "\*" and taken by the next control word.
    bool m_ignorable = false;
    // True from an opening brace until the first word, text character or symbol other than the
    // star.
    bool m_firstInGroup = false;
    int m_skipFallback = 0;
    // Applies until "\ansicpg" names another page.
    int m_codePage = 1252;
    int m_defaultFont = -1;
    std::map<int, SFont> m_fonts;
    SFont m_fontEntry;
    int m_fontId = -1;
    int m_fontFamily = 0;
    int m_fontPitch = -1;
    std::vector<uint32_t> m_colours;
    std::array<int, 3> m_colour{};
    std::string m_bytes;
    int m_bytesCodePage = 1252;
    SGroupState m_bytesFormat;
    // Index of the first character that has no paragraph format yet; EndParagraph moves it to the
    // end of the text.
    size_t m_paragraphStart = 0;
    std::unordered_map<std::string, int> m_formatIds;
    int m_lastFormat = -1;
};

}  // namespace

std::string SRichText::PlainUtf8() const {
    std::string out;
    // A failed conversion gives an empty string, not the part done so far.
    if (!Utf16ToUtf8(text, out)) out.clear();
    return out;
}

// A shorter text simply compares unequal. The match is exact and at the very start, so a leading
// space makes the text plain.
bool IsRichText(std::string_view text) { return text.substr(0, 5) == "{\\rtf"; }

SRichText ReadRichText(std::string_view text, const SRichCharFormat& defaults) {
    if (IsRichText(text)) return CReader(text, defaults).Read();
    // Plain text: each line end (CR LF, CR or LF) is one paragraph end.
    SRichText out;
    std::u16string units;
    // UTF-8 is tried first, and the ANSI code page only if that fails. If neither works, the
    // result is empty text without an error.
    if (!Utf8ToUtf16(text, units) && !CodePageToUtf16(text, kAnsiCodePage, units)) units.clear();
    // Measured before line ends are merged, so a CR LF counts as two characters here.
    if (units.size() > kRichTextMaxCharacters) {
        units.resize(kRichTextMaxCharacters);
        out.error = "more than " + std::to_string(kRichTextMaxCharacters) + " characters";
    }
    out.text.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] == u'\r') {
            if (i + 1 < units.size() && units[i + 1] == u'\n') ++i;
            out.text.push_back(u'\n');
        } else {
            out.text.push_back(units[i]);
        }
    }
    out.charFormats.push_back(defaults);
    out.paraFormats.push_back(SRichParaFormat());
    // Plain text has one format of each kind, so index 0 suits every character.
    out.charFormat.assign(out.text.size(), 0);
    out.paraFormat.assign(out.text.size(), 0);
    return out;
}
