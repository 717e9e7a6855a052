/*
 * Conditions are handled straight from their text, with no tree built: TrimExpression strips outer
 * blanks and parentheses, FindMainOperator picks the operator to split at, and the two sides are
 * treated the same way until single operands remain. Evaluation, the syntax check and the readable
 * form are three separate walks over this shared splitting, so a change to the grammar has to be
 * made in each of them. Property references are resolved through the property collection, and
 * comparisons go to the rule's own methods. Results use the codes 2, 1 and 0, and nesting beyond
 * kMaxConditionDepth counts as an error.
 */
#include "hanging/RuleCondition.h"

#include <cstdio>
#include <vector>

#include "hanging/LayoutRules.h"

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Plain ASCII ranges, independent of the locale: a word with any other byte has to be quoted to
// pass the syntax check as text.
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsComparison(char c) { return c == '<' || c == '=' || c == '>' || c == '~'; }

// Folds only A to Z, by adding 32 to the code; it serves the literals true and false, so TRUE and
// True are accepted too.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The length test keeps a lone quote character from counting as both the opening and the closing
// one.
bool IsQuoted(std::string_view text) { return text.size() >= 2 && text.front() == '"' && text.back() == '"'; }

// Reads digits up to the first other character, so "12ab" gives 12 and text without a leading
// digit gives 0; callers that must tell that from a real 0 test the first character themselves.
// Values wrap at 2^32: "4294967297" gives 1.
uint32_t LeadingNumber(std::string_view text) {
    uint32_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) break;
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    return value;
}

std::string Blanks(int level) { return std::string(static_cast<size_t>(4 * std::max(level, 0)), ' '); }

// Carries no state between calls: position, depth and output all travel as parameters. The string
// views handed around point into the caller's condition text, which must stay alive and unchanged
// for the whole walk. Only Compare uses the rule, so Evaluate may run only on an instance built
// with one.
struct SLanguage {
    const CSimpleRule* rule;  // null for checks and descriptions
    const CPropertyRuleCollection& properties;

    // ---- property references

    int ParseReference(std::string_view range, const CPropertyRule*& property, std::vector<std::string_view>& args) const {
        // Splits a reference into its property and bracketed arguments without evaluating them.
        // Returns 2 for a well-formed reference, 1 for text that does not start with '$' (a word,
        // number or quoted text) and 0 for a malformed one, such as a bare '$' or an unknown name.
        // The arguments are trimmed views into the text.
        if (!TrimExpression(range)) return 0;
        if (range.front() != '$') return 1;
        size_t i = 1;
        while (i < range.size() && IsAlnum(range[i])) ++i;
        if (i == 1) return 0;
        property = properties.FindProperty(range.substr(1, i - 1));
        if (!property) return 0;
        while (i < range.size() && IsBlank(range[i])) ++i;
        while (i < range.size()) {
            if (range[i] != '[' || i + 1 >= range.size()) return 0;
            // Counting the depth lets an argument hold a reference of its own: in $p[$q[1]][2] the
            // first argument ends at the second ']', giving "$q[1]", and the next round reads "2".
            int depth = 0;
            size_t close = std::string_view::npos;
            for (size_t k = i; k < range.size(); ++k) {
                if (range[k] == '[') ++depth;
                else if (range[k] == ']' && --depth == 0) {
                    close = k;
                    break;
                }
            }
            if (close == std::string_view::npos) return 0;
            std::string_view inner = range.substr(i + 1, close - i - 1);
            // Empty brackets are an error, not a missing argument.
            if (!TrimExpression(inner)) return 0;
            args.push_back(inner);
            i = close + 1;
            while (i < range.size() && IsBlank(range[i])) ++i;
        }
        // Too many arguments are an error; fewer are accepted here and left to the property.
        return static_cast<int>(args.size()) <= property->maxArguments ? 2 : 0;
    }

    // Resolves the property and turns each argument into a number, in order, stopping at the first
    // that fails. An argument may be a product, a quoted text, a nested reference or a bare
    // number; whichever it is, it first becomes text in value and then passes the same digit test.
    int EvaluateReference(std::string_view range, const CPropertyRule*& property, std::vector<int>& numbers,
                          int depth) const {
        if (depth > kMaxConditionDepth) return 0;
        std::vector<std::string_view> args;
        const int parsed = ParseReference(range, property, args);
        if (parsed != 2) return parsed;
        for (std::string_view arg : args) {
            size_t at = 0;
            if (!TrimExpression(arg)) return 0;
            const int found = FindMainOperator(arg, at);
            if (found == 0) return 0;
            std::string value;
            if (found == 2) {
                // Inside an argument only '*' may join operands; a comma or comparison is an
                // error, so two arguments are written [1][2] and not [1,2].
                if (arg[at] != '*') return 0;
                std::string left, right;
                if (Value(arg.substr(0, at), left, depth + 1) != 2) return 0;
                const int r = Value(arg.substr(at + 1), right, depth + 1);
                if (r == 1) return 1;
                if (r != 2 || !MultiplyNumbers(left, right, value)) return 0;
            } else if (IsQuoted(arg)) {
                value = std::string(arg.substr(1, arg.size() - 2));
            } else {
                const CPropertyRule* nested = nullptr;
                std::vector<int> nestedArgs;
                const int r = EvaluateReference(arg, nested, nestedArgs, depth + 1);
                if (r == 0) return 0;
                if (r == 1) {
                    value = std::string(arg);
                } else if (const int v = properties.ValueOf(*nested, value, nestedArgs); v != 2) {
                    return v;
                }
            }
            if (value.empty() || !IsDigit(value.front())) return 0;
            // Clearing the top bit keeps the argument non-negative as an int: 3000000000 becomes
            // 852516352.
            numbers.push_back(static_cast<int>(LeadingNumber(value) & 0x7FFFFFFFu));
        }
        return 2;
    }

    // ---- values and comparisons

    int Value(std::string_view range, std::string& value, int depth) const {
        // Yields the text of one operand. Every value is text, numbers included, so products are
        // formatted back to digits and the rule's comparison methods decide how to read the two
        // sides.
        if (depth > kMaxConditionDepth) return 0;
        size_t at = 0;
        if (!TrimExpression(range)) return 0;
        const int found = FindMainOperator(range, at);
        if (found == 0) return 0;
        if (found == 1) {
            if (IsQuoted(range)) {
                value = std::string(range.substr(1, range.size() - 2));
                return 2;
            }
            const CPropertyRule* property = nullptr;
            std::vector<int> args;
            const int r = EvaluateReference(range, property, args, depth + 1);
            if (r == 1) {
                // An operand that is no reference stands for itself, so an unquoted ct and a
                // quoted "ct" give the same value.
                value = std::string(range);
                return 2;
            }
            if (r == 2) return properties.ValueOf(*property, value, args);
            return 0;
        }
        if (range[at] != '*') return 0;
        const std::string_view left = range.substr(0, at), right = range.substr(at + 1);
        if (left.empty() || right.empty()) return 0;
        std::string a, b;
        if (Value(left, a, depth + 1) != 2) return 0;
        const int r = Value(right, b, depth + 1);
        if (r == 2) return MultiplyNumbers(a, b, value) ? 2 : 0;
        return r == 1 ? 1 : 0;
    }

    // Tests the left value, already read once by Evaluate, against comma-separated alternatives:
    // for $mod="ct","mr" and the value mr, the first gives 1, the walk moves on and the second
    // gives 2. Only 1 moves on; a match or an error ends the walk, so later alternatives are then
    // not read.
    int Compare(const std::string& left, char op, std::string_view range, int depth) const {
        if (!IsComparison(op)) return 0;
        // The alternatives after a comparison are walked one by one.
        while (true) {
            // Reached with empty text when the list ends in a comma and nothing before it matched.
            if (range.empty()) return 0;
            size_t at = 0;
            const int found = FindMainOperator(range, at);
            if (found == 0) return 0;
            std::string_view first = range, rest;
            bool more = false;
            if (found == 2 && range[at] == ',') {
                if (at == 0) return 0;
                first = range.substr(0, at);
                rest = range.substr(at + 1);
                more = true;
            }
            std::string value;
            int outcome = Value(first, value, depth + 1);
            if (outcome == 2) {
                switch (op) {
                case '=': outcome = rule->Equal(left, value); break;
                case '<': outcome = rule->Less(left, value); break;
                case '>': outcome = rule->Greater(left, value); break;
                default: outcome = rule->Contains(left, value); break;
                }
            }
            if (outcome == 1 && more) {
                range = rest;
                continue;
            }
            return outcome;
        }
    }

    // Evaluates a whole condition to 2, 1 or 0. Walking the right side in the loop leaves depth
    // unchanged, so the depth limit bounds nesting and not the number of terms joined by & or |.
    int Evaluate(std::string_view range, int depth) const {
        if (depth > kMaxConditionDepth) return 0;
        while (true) {
            size_t at = 0;
            if (range.empty() || !TrimExpression(range)) return 0;
            const int found = FindMainOperator(range, at);
            if (found == 0) return 0;
            if (found == 1) {
                if (EqualsNoCase(range, "true")) return 2;
                if (EqualsNoCase(range, "false")) return 1;
                return 0;
            }
            const char op = range[at];
            const std::string_view left = range.substr(0, at), right = range.substr(at + 1);
            if (op == '&' || op == '|') {
                // Left to right with short-circuit: a chain is walked, not recursed.
                const int r = Evaluate(left, depth + 1);
                // The right side matters only after a false left of '|' or a true left of '&'.
                // Otherwise the left result is final, and that includes an error: an erroneous
                // left side of '|' gives 0 even if the right side would be true.
                if ((r == 1 && op == '|') || (r == 2 && op == '&')) {
                    range = right;
                    continue;
                }
                return r;
            }
            if (IsComparison(op)) {
                if (left.empty()) return 0;
                std::string value;
                const int r = Value(left, value, depth + 1);
                // A property without a value (1) makes the comparison false rather than an error,
                // whatever the operator, and the alternatives are not looked at.
                if (r != 2) return r;
                return Compare(value, op, right, depth + 1);
            }
            return 0;
        }
    }

    // ---- syntax check

    bool CheckReference(std::string_view range, int depth) const {
        // Each argument has to pass as a Number: digits, a product or another reference. The depth
        // grows by one per bracket level, which bounds references nested in references.
        const CPropertyRule* property = nullptr;
        std::vector<std::string_view> args;
        if (ParseReference(range, property, args) != 2) return false;
        for (std::string_view arg : args)
            if (!Check(arg, ERuleKind::Number, depth + 1)) return false;
        return true;
    }

    // Checks form only: no property value is read and no comparison made, so it works without an
    // open document. The kind says what the surrounding operator allows at this place, and each
    // operator sets the kinds expected on its two sides.
    bool Check(std::string_view range, ERuleKind kind, int depth) const {
        while (true) {
            if (depth > kMaxConditionDepth) return false;
            size_t at = 0;
            if (range.empty() || !TrimExpression(range)) return false;
            const int found = FindMainOperator(range, at);
            if (found == 0) return false;
            if (found == 1) {
                switch (kind) {
                case ERuleKind::Condition: return EqualsNoCase(range, "true") || EqualsNoCase(range, "false");
                case ERuleKind::Number:
                case ERuleKind::NumberList: {
                    bool digits = true;
                    for (char c : range) digits = digits && IsDigit(c);
                    // A run of digits of any length passes; everything else must be a well-formed
                    // reference, so a quoted number is refused where a Number is expected.
                    return digits || CheckReference(range, depth);
                }
                default: {
                    bool word = true;
                    for (char c : range) word = word && IsAlnum(c);
                    return word || IsQuoted(range) || CheckReference(range, depth);
                }
                }
            }
            const char op = range[at];
            const std::string_view left = range.substr(0, at), right = range.substr(at + 1);
            if (op == '=') {
                // Equality works on numbers or text, so both readings are tried. With
                // $mod="ct","mr" the number reading fails at the quoted "ct", and the text reading
                // then accepts the list.
                return (Check(left, ERuleKind::Number, depth + 1) && Check(right, ERuleKind::NumberList, depth + 1)) ||
                       (Check(left, ERuleKind::String, depth + 1) && Check(right, ERuleKind::StringList, depth + 1));
            }
            ERuleKind leftKind, rightKind;
            bool tail = false;  // the right part has the same kind: walked on
            if (kind == ERuleKind::Condition && (op == '&' || op == '|')) {
                leftKind = rightKind = ERuleKind::Condition;
                tail = true;
            } else if (kind == ERuleKind::Condition && (op == '<' || op == '>')) {
                leftKind = rightKind = ERuleKind::Number;
            } else if (kind == ERuleKind::Condition && op == '~') {
                leftKind = ERuleKind::String;
                rightKind = ERuleKind::StringList;
            } else if ((kind == ERuleKind::Number || kind == ERuleKind::NumberList) && op == '*') {
                leftKind = rightKind = ERuleKind::Number;
                // In a NumberList the operator is '*' only when no comma is left at this level, so
                // what follows must be a single Number and no longer a list.
                tail = kind == ERuleKind::Number;
            } else if (kind == ERuleKind::NumberList && op == ',') {
                leftKind = ERuleKind::Number;
                rightKind = ERuleKind::NumberList;
                tail = true;
            } else if (kind == ERuleKind::StringList && op == ',') {
                leftKind = ERuleKind::String;
                rightKind = ERuleKind::StringList;
                tail = true;
            } else {
                return false;
            }
            if (!Check(left, leftKind, depth + 1)) return false;
            if (!tail) return Check(right, rightKind, depth + 1);
            range = right;
            kind = rightKind;
        }
    }

    // ---- readable form

    bool DescribeOperand(std::string_view range, std::string& out, int depth) const {
        // Appends the operand's readable form: plain text as typed, quotes included, and a
        // reference in the words its property supplies, with its arguments described first.
        // Property values are not read.
        if (depth > kMaxConditionDepth) return false;
        size_t at = 0;
        if (!TrimExpression(range)) return false;
        const int found = FindMainOperator(range, at);
        if (found == 0) return false;
        if (found == 1) {
            const CPropertyRule* property = nullptr;
            std::vector<std::string_view> args;
            const int r = ParseReference(range, property, args);
            if (r == 0) return false;
            if (r == 1) {
                out += range;
                return true;
            }
            std::vector<std::string> texts;
            for (std::string_view arg : args) {
                std::string text;
                if (!DescribeOperand(arg, text, depth + 1)) return false;
                texts.push_back(std::move(text));
            }
            std::string description;
            property->GetDescription(description, texts);
            out += description;
            return true;
        }
        if (range[at] != '*') return false;
        std::string left, right;
        if (!DescribeOperand(range.substr(0, at), left, depth + 1) ||
            !DescribeOperand(range.substr(at + 1), right, depth + 1))
            return false;
        out += left + " * " + right;
        return true;
    }

    // Joins the alternatives with "or", so "ct","mr" reads "ct" or "mr". An empty alternative,
    // also one after a trailing comma, fails in DescribeOperand.
    bool DescribeList(char op, std::string_view range, std::string& out, int depth) const {
        if (!IsComparison(op)) return false;
        while (true) {
            size_t at = 0;
            const int found = FindMainOperator(range, at);
            if (found == 0) return false;
            std::string_view first = range;
            bool more = false;
            if (found == 2 && range[at] == ',') {
                if (at == 0) return false;
                first = range.substr(0, at);
                more = true;
            }
            if (!DescribeOperand(first, out, depth + 1)) return false;
            if (!more) return true;
            out += " or ";
            range = range.substr(at + 1);
        }
    }

    // Writes one line per comparison and one per and/or, indented by level. On failure out may
    // already hold some lines; DescribeCondition therefore passes a scratch string.
    bool Describe(std::string_view range, char parent, int level, std::string& out, int depth) const {
        while (true) {
            if (depth > kMaxConditionDepth) return false;
            size_t at = 0;
            if (!TrimExpression(range)) return false;
            const int found = FindMainOperator(range, at);
            if (found == 0) return false;
            if (found == 1) {
                out += Blanks(level) + std::string(range) + "\r\n";
                return true;
            }
            const char op = range[at];
            const std::string_view left = range.substr(0, at), right = range.substr(at + 1);
            if (op == '&' || op == '|') {
                // Indents further only where the operator changes, so a chain of one operator
                // stays level. In a=1&(b=2|c=3) from level 1, a and the "and" get 4 blanks, while
                // b, the "or" and c get 8.
                if (parent != '\0' && parent != op) ++level;
                if (!Describe(left, op, level, out, depth + 1)) return false;
                out += Blanks(level) + (op == '|' ? "or\r\n" : "and\r\n");
                range = right;
                parent = op;
                continue;
            }
            if (!IsComparison(op) || left.empty()) return false;
            std::string value, list;
            if (!DescribeOperand(left, value, depth + 1) || !DescribeList(op, right, list, depth + 1)) return false;
            const char* verb = op == '=' ? " is " : op == '~' ? " contains " : op == '<' ? " is less then " : " is greater then ";
            out += Blanks(level) + value + verb + list + "\r\n";
            return true;
        }
    }
};

}  // namespace

// A lower number binds more loosely and is split first: $a=1,2&$b=3 splits at '&', then at '=',
// then at ','. Anything that is no operator gives -1.
int OperatorPriority(char c) {
    switch (c) {
    case '|': return 0;
    case '&': return 1;
    case '<':
    case '=':
    case '>':
    case '~': return 2;
    case ',': return 3;
    case '*': return 4;
    default: return -1;
    }
}

// Strips blanks and only those parentheses that enclose the whole text: ((a)&(b)) becomes (a)&(b),
// which stays as it is. Returns false when nothing remains or when text follows a surplus ')'.
// Callers rely on the trimming, because FindMainOperator skips over parentheses and would find no
// operator in (a&b).
bool TrimExpression(std::string_view& range) {
    if (range.empty()) return false;
    int64_t d = 0, c = 0;
    bool leading = true;
    for (char ch : range) {
        if (leading) {
            if (ch == '(') {
                ++d;
                ++c;
                continue;
            }
            if (IsBlank(ch)) continue;
            leading = false;
            if (ch == ')') {
                --d;
                continue;
            }
        }
        if (ch == ')') {
            --d;
        } else if (!IsBlank(ch)) {
            // c starts as the number of leading '(' and falls to the lowest depth at which any
            // content stands. In (a)&(b) it starts at 1, and the '&' at depth 0 brings it to 0, so
            // nothing is stripped.
            c = std::min(c, d);
            if (ch == '(') ++d;
        }
    }
    if (c < 0) return false;
    for (int64_t dropped = 0; dropped < c && !range.empty(); range.remove_prefix(1))
        if (range.front() == '(') ++dropped;
    while (!range.empty() && IsBlank(range.front())) range.remove_prefix(1);
    // When closing parentheses are missing, this loop eats the text to its start looking for them;
    // "(a" thus ends empty and is reported as a failure.
    for (int64_t dropped = 0; dropped < c && !range.empty(); range.remove_suffix(1))
        if (range.back() == ')') ++dropped;
    while (!range.empty() && IsBlank(range.back())) range.remove_suffix(1);
    return !range.empty();
}

// Finds the loosest-binding operator outside parentheses, brackets and quotes. Returns 2 with its
// position, 1 when there is none and 0 for an unclosed bracket or quote; position is set only with
// 2, so test the result before using it.
int FindMainOperator(std::string_view range, size_t& position) {
    bool have = false;
    int best = 0;
    for (size_t i = 0; i < range.size(); ++i) {
        const char c = range[i];
        if (c == '(' || c == '[') {
            const char close = c == '(' ? ')' : ']';
            if (i + 1 >= range.size()) return 0;
            int depth = 0;
            size_t k = i;
            for (; k < range.size(); ++k) {
                if (range[k] == c) ++depth;
                else if (range[k] == close && --depth == 0) break;
            }
            if (k >= range.size()) return 0;
            i = k;
            continue;
        }
        if (c == '"') {
            const size_t end = range.find('"', i + 1);
            if (end == std::string_view::npos) return 0;
            i = end;
            continue;
        }
        const int priority = OperatorPriority(c);
        // The strict comparison keeps the leftmost of equal operators: a&b&c splits into a and
        // b&c, the shape the loops in Evaluate, Check and Describe need to walk a chain from left
        // to right.
        if (priority >= 0 && (!have || priority < best)) {
            have = true;
            best = priority;
            position = i;
        }
    }
    return have ? 2 : 1;
}

// Both sides must start with a digit, and only their leading digits count: "3x" times "4" gives
// "12". The product is unsigned 32-bit and wraps, so it has at most ten digits and fits the
// buffer. product is left untouched on failure.
bool MultiplyNumbers(std::string_view a, std::string_view b, std::string& product) {
    if (a.empty() || b.empty() || !IsDigit(a.front()) || !IsDigit(b.front())) return false;
    const uint32_t value = LeadingNumber(a) * LeadingNumber(b);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%lu", static_cast<unsigned long>(value));
    product = buffer;
    return true;
}

// Taking the rule by reference ensures that Compare has one to call. Property values come through
// ValueOf, so a pass over several rules inside a CValueScope reads each property and argument set
// once.
int EvaluateRuleCondition(const CSimpleRule& rule, const CPropertyRuleCollection& properties, std::string_view condition) {
    return SLanguage{&rule, properties}.Evaluate(condition, 0);
}

// The kind lets a caller check a fragment, such as a single number or a list, as well as a whole
// condition.
bool CheckCondition(const CPropertyRuleCollection& properties, std::string_view range, ERuleKind kind) {
    return SLanguage{nullptr, properties}.Check(range, kind, 0);
}

// text changes only on success, and each top-level line starts at level 1, which is four blanks.
bool DescribeCondition(const CPropertyRuleCollection& properties, std::string_view condition, std::string& text) {
    std::string out;
    if (!SLanguage{nullptr, properties}.Describe(condition, '\0', 1, out, 0)) return false;
    text = std::move(out);
    return true;
}
