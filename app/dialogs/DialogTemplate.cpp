/*
 * Turns the line-based text of the dialog resource into templates and looks them up by id. Each
 * line is split into words, and the first word decides whether it opens a dialog, sets its font or
 * page, or adds a control. A dialog is collected in one pending template, which is handed over
 * when the next DIALOG line or the end of the text comes. An error spoils just the dialog it lies
 * in; parsing goes on with the next one.
 */
#include "app/dialogs/DialogTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "Resources.h"

namespace {

// Words of one line: bare words and double-quoted texts (no escapes).
bool SplitLine(std::string_view line, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        // A carriage return counts as space, so text with CR LF line ends parses the same.
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) return false;
            // An empty text "" still gives a word, which keeps the later columns in place: LABEL 5
            // "" 1 2 3 4 has seven words.
            words.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        words.emplace_back(line.substr(i, end - i));
        i = end;
    }
    return true;
}

// Numbers of a number edit: finite, within a billion either way.
bool ToNumber(const std::string& word, double& out) {
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // The empty word needs its own test, since the conversion stops at its terminator just as
    // after a full number. NaN passes both range comparisons, so isfinite has to refuse it.
    if (word.empty() || *end != 0 || !std::isfinite(v) || v < -1e9 || v > 1e9) return false;
    out = v;
    return true;
}

bool ToInt(const std::string& word, int& out) {
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    // -1 is let through as the id of a control without one; DIALOG and PAGE refuse it themselves.
    // A number too long for strtol comes back as the limit of long and fails the range.
    if (word.empty() || *end != 0 || v < -1 || v > 65535) return false;
    out = static_cast<int>(v);
    return true;
}

// Sizes stay within what a screen can hold: 0 to 200 units.
bool ToUnits(const std::string& word, float& out) {
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    if (word.empty() || *end != 0 || !std::isfinite(v) || v < 0 || v > 200) return false;
    out = v;
    return true;
}

}  // namespace

std::vector<SDialogTemplate> ParseDialogTemplates(std::string_view text, std::string* error) {
    std::vector<SDialogTemplate> out;
    std::optional<SDialogTemplate> current;
    bool broken = false;
    auto fail = [&](const std::string& why) {
        // Only the first reason is kept, and only if the caller's string was empty to begin with.
        if (error && error->empty()) *error = why;
        broken = true;
    };
    auto finish = [&] {
        // Resetting `broken` here is what gives the next dialog a clean start after a bad one.
        if (current && !broken) out.push_back(std::move(*current));
        current.reset();
        broken = false;
    };
    std::vector<std::string> w;
    size_t lineNumber = 0;
    int page = 0;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber);
        if (!SplitLine(line, w)) {
            fail(where + ": unclosed text");
            continue;
        }
        // If the first word is an empty text, w[0][0] reads the string's terminating null, which
        // std::string allows.
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] == "DIALOG") {
            finish();
            current.emplace();
            page = 0;
            // `current` stays set even when this header is malformed, so the lines below it are
            // skipped as part of a broken dialog and not reported as lying outside one.
            if (w.size() != 5 || !ToInt(w[1], current->id) || current->id < 0 || !ToUnits(w[3], current->width) ||
                !ToUnits(w[4], current->height))
                fail(where + ": DIALOG id \"caption\" width height");
            else current->caption = w[2];
            continue;
        }
        if (!current) {
            fail(where + ": outside a DIALOG");
            continue;
        }
        if (broken) continue;
        if (w[0] == "FONT") {
            // ToUnits accepts 0, but a font needs a size, so 0 is refused here.
            if (w.size() != 3 || !ToUnits(w[1], current->fontPoints) || current->fontPoints == 0 || w[2].empty())
                fail(where + ": FONT points \"family\"");
            else current->fontFamily = w[2];
            continue;
        }
        // The controls that follow lie on a page of their own, which the
        // dialog shows or hides as one (PAGE 0: on none).
        if (w[0] == "PAGE") {
            if (w.size() != 2 || !ToInt(w[1], page) || page < 0 || page > 64) fail(where + ": PAGE number");
            continue;
        }
        static const std::pair<const char*, SDialogControl::EKind> kinds[] = {
            {"LABEL", SDialogControl::kLabel}, {"CHECK", SDialogControl::kCheck},
            {"BUTTON", SDialogControl::kButton}, {"EDIT", SDialogControl::kEdit}, {"EDITLINES", SDialogControl::kEdit},
            {"PASSWORD", SDialogControl::kPassword}, {"NUMBER", SDialogControl::kNumber},
            {"LIST", SDialogControl::kList}, {"DROPLIST", SDialogControl::kDropList},
            {"LINE", SDialogControl::kLine},
        };
        SDialogControl c;
        const auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) { return w[0] == k.first; });
        if (kind == std::end(kinds)) {
            fail(where + ": unknown word " + w[0]);
            continue;
        }
        c.kind = kind->second;
        c.lines = w[0] == "EDITLINES";
        const bool number = c.kind == SDialogControl::kNumber;
        // A number may end with the most characters its field takes.
        const bool sized = number && w.size() == 10u;
        // The word count is tested first, so no column is read that is not there. Most controls
        // have 7 words, a number 9 or 10: NUMBER 12 "mm" 5 5 40 10 0 100 4 has ten and gives the
        // range 0 to 100 with at most 4 characters typed.
        if ((w.size() != (number ? 9u : 7u) && !sized) || !ToInt(w[1], c.id) || !ToUnits(w[3], c.x) ||
            !ToUnits(w[4], c.y) || !ToUnits(w[5], c.width) || !ToUnits(w[6], c.height) ||
            (number && (!ToNumber(w[7], c.minimum) || !ToNumber(w[8], c.maximum) || c.minimum > c.maximum)) ||
            (sized && (!ToInt(w[9], c.characters) || c.characters < 1 || c.characters > 40))) {
            fail(where + ": " + w[0] + " id \"text\" x y width height" +
                 (number ? " minimum maximum [characters]" : ""));
            continue;
        }
        c.text = w[2];
        // The page of the last PAGE line applies to each control until another one; a new DIALOG
        // sets it back to 0.
        c.page = page;
        current->controls.push_back(std::move(c));
    }
    finish();
    return out;
}

std::optional<SDialogTemplate> FindDialogTemplate(int id) {
    // Parsed once, at the first call, and kept for the life of the program. No error string is
    // passed, so a malformed template is simply not found. With two templates of one id the first
    // wins.
    static const std::vector<SDialogTemplate> templates = ParseDialogTemplates(DialogTemplatesResource());
    for (const SDialogTemplate& t : templates)
        if (t.id == id) return t;
    return std::nullopt;
}
