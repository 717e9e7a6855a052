/*
 * Leads from a vendor's view text to a list and base index, from there with the laterality to a
 * code and a rule letter, and from either of these with the orientation letters to a transform.
 * The same code also decides how side letters in annotation texts are rewritten. The name tables
 * and the base index depend on each other's order, so a change to one must be carried through to
 * the code numbers. Orientation states are combined by trying them on points instead of by a
 * table.
 */
#include "dicom/MammoView.h"

#include <array>

#include "settings/Geometry.h"

namespace {

constexpr std::array<const char*, 5> kFirstList = {"CC", "FB", "XCC", "XCCL", "XCCM"};
constexpr std::array<const char*, 6> kSecondList = {"ML", "LM", "MLO", "LMO", "SIO", "ISO"};
constexpr std::array<const char*, 5> kPrefixes = {"", "M", "S", "MS", "SM"};
constexpr std::array<const char*, 6> kSuffixes = {"", "RL", "RM", "RI", "RS", "CV"};
constexpr std::array<const char*, 2> kImplant = {"", "ID"};

template <size_t N>
std::vector<std::string> BuildNames(const std::array<const char*, N>& base) {
    std::vector<std::string> names;
    const size_t n = N;
    names.reserve(60 * n);
    // Counts like a number with mixed digits: base fastest, then 5 prefixes, 6 suffixes and 2
    // implant marks, which makes 60 names per base. With 5 bases, i = 37 gives base 2, prefix 2,
    // suffix 1 and implant 0, so "SXCCRL".
    for (size_t i = 0; i < 60 * n; ++i) {
        names.push_back(std::string(kPrefixes[(i / n) % 5]) + base[i % n] + kSuffixes[(i / (5 * n)) % 6] +
                        kImplant[(i / (30 * n)) % 2]);
    }
    return names;
}

bool Contains(std::string_view text, char c) {
    return text.find(c) != std::string_view::npos;
}

char First(std::string_view text) {
    return text.empty() ? '\0' : text.front();
}

}  // namespace

const std::vector<std::string>& VendorViewNames(int list) {
    // Both lists are built on the first call, whichever is asked for, and live until the program
    // ends, so the returned reference stays valid.
    static const std::vector<std::string> first = BuildNames(kFirstList);
    static const std::vector<std::string> second = BuildNames(kSecondList);
    return list == 0 ? first : second;
}

bool FindVendorViewBase(std::string_view view, int& list, int& base) {
    for (int l = 0; l < 2; ++l) {
        const std::vector<std::string>& names = VendorViewNames(l);
        const size_t n = l == 0 ? kFirstList.size() : kSecondList.size();
        for (size_t i = 0; i < names.size(); ++i) {
            // The match is exact, including case; without one, `list` and `base` keep their old
            // values.
            if (names[i] == view) {
                list = l;
                // Works because the base is the fastest digit in BuildNames; another order there
                // would break this remainder.
                base = static_cast<int>(i % n);
                return true;
            }
        }
    }
    return false;
}

int MammoViewCode(std::string_view laterality, int list, int base, char& rule) {
    // Indexed like kFirstList and kSecondList. MLO on the left is list 1, base 2: 2 + 8 = 10 with
    // rule 'D'.
    static constexpr std::array<int, 5> kRightFirst = {1, 5, 1, 1, 1};
    static constexpr std::array<int, 6> kRightSecond = {3, 7, 2, 6, 8, 4};
    // Checked before the tables are indexed; `rule` is left unset whenever the answer is 0.
    if (base < 0 || (list == 0 && base >= 5) || (list == 1 && base >= 6) || list < 0 || list > 1) return 0;
    const int right = list == 0 ? kRightFirst[static_cast<size_t>(base)] : kRightSecond[static_cast<size_t>(base)];
    if (laterality == "R") {
        rule = list == 0 ? 'A' : 'B';
        return right;
    }
    if (laterality == "L") {
        rule = list == 0 ? 'C' : 'D';
        return right + 8;
    }
    return 0;
}

int MammoRuleTransform(char rule, char r, char c, int current) {
    // Per rule: {row, column} pairs giving 2, 4 and 6.
    struct SRule {
        char r2, c2, r4, c4, r6, c6;
    };
    // One row per letter, 'A' to 'D' in order, as the letter is the index. The fourth pairing of
    // each row, such as P with L for 'A', falls through to `current`.
    static constexpr SRule kRules[] = {
        {'A', 'R', 'A', 'L', 'P', 'R'},
        {'A', 'H', 'A', 'F', 'P', 'H'},
        {'P', 'L', 'P', 'R', 'A', 'L'},
        {'P', 'H', 'P', 'F', 'A', 'H'},
    };
    if (rule < 'A' || rule > 'D') return current;
    const SRule& x = kRules[rule - 'A'];
    if (r == x.r2 && c == x.c2) return 2;
    if (r == x.r4 && c == x.c4) return 4;
    if (r == x.r6 && c == x.c6) return 6;
    return current;
}

int MammoCodeTransform(int code, std::string_view rowLetters, std::string_view c) {
    const char r = First(rowLetters);
    const char c0 = First(c);
    // CC and FB, MLO and LMO, ML and LM, ISO and SIO share their rules; the
    // left breast's codes (9-16) have A/P and L/R exchanged.
    switch (code) {
        case 1:
        case 5:
            if (r == 'A') return c0 == 'R' ? 2 : c0 == 'L' ? 4 : 0;
            return r == 'P' && c0 == 'R' ? 6 : 0;
        case 2:
        case 6:
            // Oblique columns may carry two letters, so the whole text is searched and the test
            // for 2 goes first: "FR" gives 2 although it also holds F, while "FL" gives 4.
            if (r == 'A')
                return (Contains(c, 'R') || Contains(c, 'H')) ? 2 : (Contains(c, 'L') || Contains(c, 'F')) ? 4 : 0;
            return r == 'P' && (Contains(c, 'R') || Contains(c, 'H')) ? 6 : 0;
        case 3:
        case 7:
            if (r == 'A') return c0 == 'H' ? 2 : c0 == 'F' ? 4 : 0;
            return r == 'P' && c0 == 'H' ? 6 : 0;
        case 4:
        case 8:
            if (r == 'A')
                return (Contains(c, 'L') || Contains(c, 'H')) ? 2 : (Contains(c, 'R') || Contains(c, 'F')) ? 4 : 0;
            return r == 'P' && (Contains(c, 'L') || Contains(c, 'H')) ? 6 : 0;
        case 9:
        case 13:
            if (r == 'P') return c0 == 'L' ? 2 : c0 == 'R' ? 4 : 0;
            return r == 'A' && c0 == 'L' ? 6 : 0;
        case 10:
        case 14:
            if (r == 'P')
                return (Contains(c, 'L') || Contains(c, 'H')) ? 2 : (Contains(c, 'R') || Contains(c, 'F')) ? 4 : 0;
            return r == 'A' && (Contains(c, 'L') || Contains(c, 'H')) ? 6 : 0;
        case 11:
        case 15:
            if (r == 'P') return c0 == 'H' ? 2 : c0 == 'F' ? 4 : 0;
            return r == 'A' && c0 == 'H' ? 6 : 0;
        case 12:
        case 16:
            if (r == 'P')
                return (Contains(c, 'R') || Contains(c, 'H')) ? 2 : (Contains(c, 'L') || Contains(c, 'F')) ? 4 : 0;
            return r == 'A' && (Contains(c, 'R') || Contains(c, 'H')) ? 6 : 0;
        default: return 0;
    }
}

// The result letters mean lateral and medial, no longer left and right, so this must run once on
// the original text: for code 1 "R" becomes "L", and a second run would make that "M".
void ApplyLateralityToText(int code, std::string& text, bool mirrored) {
    if (code < 1 || code > 16) return;
    if (!Contains(text, 'L') && !Contains(text, 'R')) return;
    const char first = First(text);
    // The text is not empty here, since it holds an L or an R.
    auto cutToFirst = [&text] { text.resize(1); };
    // Oblique views (2, 6 / 4, 8 and their left-breast codes): which side
    // letter, head or foot marks the lateral side.
    auto oblique = [&](char lateral, char medial, bool headIsLateral) {
        // Mirroring swaps the roles of head and foot but not of the side letters. For code 2 "FL"
        // gives "M" unmirrored, and "L" when mirrored, because F is then the lateral mark and is
        // tested first.
        const char headOrFoot = (headIsLateral != mirrored) ? 'H' : 'F';
        const char other = headOrFoot == 'H' ? 'F' : 'H';
        if (Contains(text, lateral) || Contains(text, headOrFoot))
            text = "L";
        else if (Contains(text, medial) || Contains(text, other))
            text = "M";
    };
    switch (code) {
        case 2:
        case 6: oblique('R', 'L', true); return;
        case 4:
        case 8: oblique('R', 'L', false); return;
        case 10:
        case 14: oblique('L', 'R', true); return;
        case 12:
        case 16: oblique('L', 'R', false); return;
        case 9:
        case 11:
        case 13:
        case 15:
            // In a mirrored view a leading head or foot letter wins over the side: "HL" becomes
            // "H".
            if (mirrored && (first == 'F' || first == 'H')) return cutToFirst();
            if (Contains(text, 'L'))
                text = "L";
            else if (Contains(text, 'R'))
                text = "M";
            else if (first != ' ')
                cutToFirst();
            return;
        default:  // 1, 3, 5, 7
            if (mirrored && (first == 'F' || first == 'H')) return cutToFirst();
            // Only the first letter decides here: "RA" becomes "L", "AR" is cut to "A", and a text
            // with a leading blank stays as it is.
            if (first == 'R')
                text = "L";
            else if (first == 'L')
                text = "M";
            else if (first != ' ')
                cutToFirst();
            return;
    }
}

int ComposeOrientation(int a, int b) {
    // Identify the state by where it sends two independent vectors.
    const POINT ex{1, 0}, ey{0, 1};
    // b is applied first, then a; swapping them gives another state as soon as a mirror meets a
    // quarter turn.
    const POINT x = ApplyOrientation(ApplyOrientation(ex, b), a);
    const POINT y = ApplyOrientation(ApplyOrientation(ey, b), a);
    for (int s = 0; s < 8; ++s)
        if (ApplyOrientation(ex, s) == x && ApplyOrientation(ey, s) == y) return s;
    return 0;
}

int InvertOrientation(int state) {
    // Tries each state until one undoes `state`; a mirror is its own inverse, a quarter turn needs
    // the opposite one.
    for (int s = 0; s < 8; ++s)
        if (ComposeOrientation(s, state) == 0) return s;
    return 0;
}
