/*
 * Turns rule text into a Mapping that can be applied later without parsing again. BuildMapping
 * cuts the text into lines and each line at its first "="; ParseLvalue reads the left part and
 * ParseRightHandSide the right. The right part becomes a tree: CExpressionParser splits an
 * argument list at its top-level commas and calls itself for each piece. Function nodes point into
 * the static table here, whose entries also decide how many arguments a call may have. A line that
 * does not parse is left out and the following lines are still read.
 */
#include "dicom/CoercionRules.h"

#include "dicom/CoercionFunctions.h"
#include "settings/LogWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

namespace {

bool Zero(size_t n) { return n == 0; }
bool One(size_t n) { return n == 1; }
bool Two(size_t n) { return n == 2; }
bool Three(size_t n) { return n == 3; }
bool OneOrTwo(size_t n) { return n == 1 || n == 2; }
bool TwoOrThree(size_t n) { return n == 2 || n == 3; }
bool TwoOrMore(size_t n) { return n >= 2; }
bool OneOrThree(size_t n) { return n == 1 || n == 3; }
// Two arguments, then groups of three: 2, 5 and 8 pass, 3, 4 and 6 do not. The test for n >= 2 has
// to come first, because n is unsigned: for 1 the subtraction wraps to a multiple of 3 and would
// pass.
bool SeqPath(size_t n) { return n >= 2 && (n - 2) % 3 == 0; }
bool EvenPositive(size_t n) { return n >= 2 && n % 2 == 0; }

// The empty name serves a tag written on its own: in "(0010,0020)" nothing stands before the
// bracket, so it becomes a call of Group with the arguments "0010" and "0020". Parsed trees keep
// pointers to these entries, so the table must stay in static storage.
const FunctionDef kFunctions[] = {
    {"", OneOrTwo, coercion_functions::Group},
    {"NULL", Zero, coercion_functions::Null},
    {"$", One, coercion_functions::Variable},
    {"USER", One, coercion_functions::User},
    {"equals", Two, coercion_functions::Equals},
    {"not", One, coercion_functions::Not},
    {"or", TwoOrMore, coercion_functions::Or},
    {"and", TwoOrMore, coercion_functions::And},
    {"if", Three, coercion_functions::If},
    {"concat", TwoOrMore, coercion_functions::Concat},
    {"split", Three, coercion_functions::Split},
    {"contains", Two, coercion_functions::Contains},
    {"substr", TwoOrThree, coercion_functions::Substr},
    {"strlen", One, coercion_functions::Strlen},
    {"indexof", Two, coercion_functions::IndexOf},
    {"dicomAge", Two, coercion_functions::DicomAge},
    {"sub", Two, coercion_functions::Sub},
    {"add", TwoOrMore, coercion_functions::Add},
    {"between", Three, coercion_functions::Between},
    {"rnd", OneOrTwo, coercion_functions::Rnd},
    {"codenumber", One, coercion_functions::CodeNumber},
    {"codestring", OneOrTwo, coercion_functions::CodeString},
    {"SEQ", SeqPath, coercion_functions::Seq},
    {"translate", EvenPositive, coercion_functions::Translate},
};
// Kept out of kFunctions, so rule text cannot call it by name. ParseRightHandSide puts it at the
// root of a tree, and its arity test limits a right side to one or three top-level pieces.
const FunctionDef kAssignToLvalue = {"assign_to_lvalue", OneOrThree, coercion_functions::AssignToLvalue};

// Bytes that are at most 32 as signed 8-bit numbers: controls, the space and
// every byte from 128 up.
bool IsBlank(char c) { return static_cast<signed char>(c) <= 32; }

// Blanks inside a quoted string survive, because the quote itself ends the trimming.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Reads up to `width` hexadecimal digits after optional blanks, as "%4X" does;
// false when no digit is there.
bool ScanHex(std::string_view s, int width, uint32_t& value) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    value = 0;
    int digits = 0;
    // With a width of 4 the largest result is 0xFFFF, so it fits the 16-bit tag numbers. Reading
    // stops at the first other character without an error; a caller that needs an exact form must
    // check it first, as ParseLvalue does for a plain tag.
    for (; i < s.size() && digits < width && std::isxdigit(static_cast<unsigned char>(s[i])); ++i, ++digits) {
        const char c = s[i];
        value = value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                                : (std::tolower(c) - 'a' + 10));
    }
    return digits > 0;
}

// "%d": optional blanks and sign, then at least one digit.
bool ScanInt(std::string_view s, int32_t& value) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    int64_t v = 0;
    // The cap at 2^32 keeps v * 10 far below the 64-bit limit, however many digits the text has.
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t{1} << 32);
    v = negative ? -v : v;
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

// For "USER(abc)" and from = 5 the result is "abc". "USER(a_b)" fails on the underscore, and
// "USER(abc" fails because the closing bracket never comes.
std::optional<std::string> ParseNameInParentheses(std::string_view text, size_t from) {
    // Letters and digits up to a ")" that is the last character.
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ')') {
            if (i + 1 != text.size()) return std::nullopt;
            return std::string(text.substr(from, i - from));
        }
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::nullopt;
}

// --- right-hand side --------------------------------------------------------

class CExpressionParser {
public:
    explicit CExpressionParser(const CoercionReport& report) : m_report(report) {}

    // The index after the unit at i: one character, a whole quoted string or a
    // whole parenthesised group. A ")" below depth 0 is an error.
    bool NextUnit(std::string_view s, size_t& i) {
        const char c = s[i];
        if (c == ')') return Fail("bracket mismatch");
        if (c == '"') {
            ++i;
            while (i < s.size() && s[i] != '"') i += (s[i] == '\\') ? 2 : 1;
            // An escape at the very end moves i two places and so past the text; the clamp keeps i
            // at most s.size().
            i = std::min(i + 1, s.size());
            return true;
        }
        if (c == '(') {
            int depth = 0;
            while (i < s.size()) {
                const char d = s[i];
                // Strings are skipped inside a group too, so the bracket in concat("(",a) does not
                // change the depth.
                if (d == '"') {
                    ++i;
                    while (i < s.size() && s[i] != '"') i += (s[i] == '\\') ? 2 : 1;
                    i = std::min(i + 1, s.size());
                    continue;
                }
                if (d == '(') ++depth;
                if (d == ')' && --depth == 0) {
                    ++i;
                    return true;
                }
                ++i;
            }
            return true;  // an open group runs to the end
        }
        ++i;
        return true;
    }

    // In "x,y",(0010,0020) NextUnit steps over the quoted string and the group whole, so just the
    // comma between them splits and the call gets two arguments. Empty text adds no argument at
    // all, which is what lets NULL() meet its arity of zero.
    bool ParseArguments(std::string_view text, const FunctionDef& function, Expression& call) {
        text = Trim(text);
        if (!text.empty()) {
            size_t start = 0, i = 0;
            for (;;) {
                while (i < text.size() && text[i] != ',') {
                    if (!NextUnit(text, i)) return false;
                }
                if (!AddArgument(text.substr(start, i - start), call)) return false;
                if (i >= text.size()) break;
                start = ++i;  // past the comma
                if (i >= text.size()) {
                    if (!AddArgument({}, call)) return false;  // a trailing comma: a last, empty piece
                    break;
                }
                // A comma right after a comma belongs to the next piece.
                if (!NextUnit(text, i)) return false;
            }
        }
        // Checked while parsing, so a finished tree holds no call with a count that its table
        // entry refuses.
        if (!function.arityOk(call.arguments.size())) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " does not take %zu arguments\n", call.arguments.size());
            const std::string message = function.name + std::string(buf);
            m_report(message);
            return Fail(message);
        }
        return true;
    }

    std::unique_ptr<Expression> ParseExpression(std::string_view text) {
        // Rule text comes from the server: deep nesting must not exhaust the stack.
        if (m_depth >= kMaxNesting) return Fail("Expression nested too deep\n"), nullptr;
        // Raised and lowered around a single call, so no early return inside the parse can leave
        // it raised. Arguments side by side start from the same depth; nesting alone uses up the
        // limit.
        ++m_depth;
        auto node = ParseExpressionAtDepth(text);
        --m_depth;
        return node;
    }

    const std::string& Error() const { return m_error; }

private:
    static constexpr int kMaxNesting = 200;

    std::unique_ptr<Expression> ParseExpressionAtDepth(std::string_view text) {
        text = Trim(text);
        auto node = std::make_unique<Expression>();
        // An empty piece is valid and gives a node with neither function nor literal; null is kept
        // for errors.
        if (text.empty()) return node;
        // A closing bracket at the end decides for a call before the other forms are tried, so
        // text such as a(b) must be quoted to be a literal.
        if (text.back() == ')') {
            size_t i = 0;
            while (i < text.size() && text[i] != '(') {
                if (!NextUnit(text, i)) return nullptr;
            }
            if (i >= text.size()) return Fail("Mismatched ()\n"), nullptr;
            // The name is compared as it stands: "concat (a,b)" with a blank before the bracket is
            // an unknown function.
            const std::string_view name = text.substr(0, i);
            const FunctionDef* function = FindCoercionFunction(name);
            if (!function) return Fail("Unknown function:" + std::string(name) + "\n"), nullptr;
            node->function = function;
            // For concat(a,b) i is 6 and the size 11, so 3 characters from index 7 are taken:
            // "a,b". In f(a)g(b) the first and last brackets are no pair; the arguments then read
            // "a)g(b" and NextUnit refuses the loose bracket.
            if (!ParseArguments(text.substr(i + 1, text.size() - i - 2), *function, *node)) return nullptr;
            return node;
        }
        if (text.front() == '"') {
            std::string literal;
            size_t i = 1;
            for (;;) {
                if (i >= text.size()) return Fail("Mismatcehd quotes\n"), nullptr;
                char c = text[i++];
                if (c == '"') break;
                if (c == '\\') {
                    while (i < text.size() && text[i] == '\\') ++i;  // each backslash starts a new escape
                    if (i >= text.size()) return Fail("Mismatcehd quotes\n"), nullptr;
                    c = text[i++];
                    // The escape is the way to get a line break into a literal, since BuildMapping
                    // cuts at real ones before quotes are looked at. Another escaped character,
                    // such as a quote, stands for itself.
                    if (c == 'n') c = '\n';
                }
                literal.push_back(c);
            }
            node->hasLiteral = true;
            node->literal = std::move(literal);
            return node;
        }
        // Unquoted text is a literal too, trimmed and without escapes.
        node->hasLiteral = true;
        node->literal = std::string(text);
        return node;
    }

    bool AddArgument(std::string_view piece, Expression& call) {
        auto argument = ParseExpression(piece);
        if (!argument) return false;
        call.arguments.push_back(std::move(argument));
        return true;
    }

    bool Fail(std::string message) {
        // The first error is kept, as it is the one nearest to the cause. Returning false lets
        // callers report and leave in one statement.
        if (m_error.empty()) m_error = std::move(message);
        return false;
    }

    const CoercionReport& m_report;
    std::string m_error;
    int m_depth = 0;
};

}  // namespace

// Exact and case-sensitive. The pointer stays valid for the whole run and must not be freed.
const FunctionDef* FindCoercionFunction(std::string_view name) {
    for (const auto& f : kFunctions)
        if (name == f.name) return &f;
    return nullptr;
}

const FunctionDef& AssignToLvalueFunction() { return kAssignToLvalue; }

void ReportToStandardError(const std::string& text) {
    // Written by length and not as a format, so a percent sign from rule text is printed
    // unchanged.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    // The log line carries the same text without its line breaks at the end.
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    LogPerfEvent(line.c_str());
}

// The form is chosen by the first characters, with no trimming, so a blank before the target or
// between a plain tag and the "=" makes the line fail. Null tells BuildMapping to drop the line.
std::unique_ptr<LVObject> ParseLvalue(std::string_view text, const CoercionReport& report) {
    if (!text.empty() && text.front() == '(') {
        uint32_t group = 0, element = 0;
        auto fourHex = [](std::string_view s) {
            return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
        };
        // The size test comes first and guards the fixed positions: "(0010,0020)" has 11
        // characters, the comma at 5 and the bracket at 10. The digits are checked separately
        // because ScanHex alone would accept blanks and shorter numbers.
        const bool ok = text.size() == 11 && text[5] == ',' && text[10] == ')' && fourHex(text.substr(1, 4)) &&
                        fourHex(text.substr(6, 4)) && ScanHex(text.substr(1, 4), 4, group) &&
                        ScanHex(text.substr(6, 4), 4, element);
        if (!ok) {
            report("Invalid Dicom Tag:" + std::string(text) + "\n");
            return nullptr;
        }
        return std::make_unique<LVDicomTag>(static_cast<uint16_t>(group), static_cast<uint16_t>(element));
    }
    if (text.substr(0, 4) == "SEQ(") {
        // Without the size test, "SEQ(" with its 4 characters would make size - 5 wrap.
        const std::string_view params = text.size() >= 5 ? text.substr(4, text.size() - 5) : std::string_view{};
        std::vector<int32_t> path;
        size_t start = 0;
        for (size_t index = 0;; ++index) {
            const size_t comma = params.find(',', start);
            const std::string_view param = params.substr(start, comma == std::string_view::npos ? params.npos : comma - start);
            // Every third parameter is a decimal item number, the others are hexadecimal.
            // SEQ(0040,0275,0,0040,0007) gives the path 64, 629, 0, 64, 7.
            if (index % 3 == 2) {
                int32_t item;
                if (!ScanInt(param, item)) {
                    report("Invalid Item No.:" + std::string(param) + "\n");
                    return nullptr;
                }
                path.push_back(item);
            } else {
                uint32_t value;
                if (!ScanHex(param, 4, value)) {
                    report("Invalid Dicom Tag:" + std::string(param) + "\n");
                    return nullptr;
                }
                path.push_back(static_cast<int32_t>(value));
            }
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        // A path must end in a tag, not in an item number: 2 or 5 entries pass, 3 or 4 do not.
        if (path.size() % 3 != 2) {
            report("Number of parameters is not correct (3n+2) in lvalue: " + std::string(text) + "\n");
            return nullptr;
        }
        return std::make_unique<LVSeqDicomTag>(std::move(path));
    }
    if (text.substr(0, 5) == "USER(") {
        if (auto name = ParseNameInParentheses(text, 5)) return std::make_unique<LVCustomField>(std::move(*name));
        return nullptr;
    }
    if (text.substr(0, 2) == "$(") {
        if (auto name = ParseNameInParentheses(text, 2)) return std::make_unique<LVTempVar>(std::move(*name));
        return nullptr;
    }
    return nullptr;
}

// The right side is read as the argument list of the root call, so it needs no brackets of its
// own. An empty right side has zero arguments and is refused.
std::unique_ptr<Expression> ParseRightHandSide(std::string_view text, const CoercionReport& report) {
    CExpressionParser parser(report);
    auto root = std::make_unique<Expression>();
    root->function = &kAssignToLvalue;
    if (!parser.ParseArguments(text, kAssignToLvalue, *root)) {
        report("Error: " + parser.Error() + "\n");
        return nullptr;
    }
    return root;
}

std::unique_ptr<Mapping> BuildMapping(std::string_view text, const CoercionReport& report) {
    auto mapping = std::make_unique<Mapping>();
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The first "=" separates the two sides, so later ones belong to the expression, as in
        // $(a)="x=y".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            report("No '=' found in the line\n");
            continue;
        }
        auto lvalue = ParseLvalue(line.substr(0, eq), report);
        if (!lvalue) continue;
        auto expression = ParseRightHandSide(line.substr(eq + 1), report);
        if (!expression) continue;
        // Both sides have parsed by now, so an assignment is never stored half built, and the list
        // keeps the order of the lines.
        mapping->assignments.push_back({std::move(lvalue), std::move(expression)});
    }
    return mapping;
}
