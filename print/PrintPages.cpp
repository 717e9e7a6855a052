/*
 * Holds the arithmetic of a print run, free of any window or printer. Text from the user becomes
 * checked 1-based ranges, and PlanPrintPages turns a choice of pages into steps with 0-based
 * indexes, the form RenderPage takes. PlanPrintPages does not check ranges against the page count,
 * so they have to come through ParsePageRanges with the same count. The functions share no state.
 */
#include "print/PrintPages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

int PrintPageCount(size_t figures, int rows, int columns) {
    const size_t perPage = static_cast<size_t>(std::max(1, rows)) * static_cast<size_t>(std::max(1, columns));
    // An empty list has to leave here, as figures - 1 would wrap below. The division rounds up: 9
    // figures at 4 a page give 8 / 4 + 1 = 3 pages.
    if (figures == 0) return 1;
    const size_t pages = (figures - 1) / perPage + 1;
    return static_cast<int>(std::min<size_t>(pages, INT32_MAX));
}

namespace {

// The result is a view into the caller's text and lives no longer than that.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A page number of digits alone; nullopt for anything else or an overflow.
std::optional<int> PageNumber(std::string_view text) {
    text = Trimmed(text);
    if (text.empty()) return std::nullopt;
    int value = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Reading stops at the first character that is no digit, so the end is compared to refuse "3x"
    // or "3 4". The sign test catches "1--2", whose second part arrives here as "-2".
    if (fault != std::errc() || end != text.data() + text.size() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    return value;
}

}  // namespace

bool ParsePageRanges(std::string_view text, int pageCount, std::vector<SPageRange>& ranges, std::string& error) {
    ranges.clear();
    // Collected apart and handed over only at the end, so a fault in a later range leaves the
    // caller with no ranges rather than some of them.
    std::vector<SPageRange> read;
    if (Trimmed(text).empty()) {
        error = "No pages are given.";
        return false;
    }
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view token = text.substr(0, comma);
        // Tested before the token is read: an eleventh range is reported as one too many even when
        // it is not a number.
        if (read.size() == kMaxPageRanges) {
            error = "At most " + std::to_string(kMaxPageRanges) + " page ranges can be printed.";
            return false;
        }
        const size_t dash = token.find('-');
        // Without a dash the whole token is the first number and also serves as the last, so "7"
        // becomes 7 to 7. An empty token, as after a trailing comma, fails here.
        const auto from = PageNumber(token.substr(0, dash));
        const auto to = dash == std::string_view::npos ? from : PageNumber(token.substr(dash + 1));
        if (!from || !to) {
            error = "\"" + std::string(Trimmed(token)) + "\" is not a page or a range of pages.";
            return false;
        }
        // The three tests together hold both ends within 1 to pageCount.
        if (*from < 1 || *to > pageCount || *from > *to) {
            error = "\"" + std::string(Trimmed(token)) + "\" is not within the pages 1 to " +
                    std::to_string(pageCount) + ".";
            return false;
        }
        read.push_back({*from, *to});
        // Has to come before the prefix is removed: npos + 1 wraps to 0 and the last token would
        // be read again.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    ranges = std::move(read);
    return true;
}

// Pages that stand alone are written as one number, which ParsePageRanges reads back to the same
// range.
std::string FormatPageRanges(const std::vector<SPageRange>& ranges) {
    std::string text;
    for (const SPageRange& range : ranges) {
        if (!text.empty()) text += ',';
        text += std::to_string(range.from);
        if (range.to != range.from) text += "-" + std::to_string(range.to);
    }
    return text;
}

std::vector<SPageStep> PlanPrintPages(EPageChoice choice, int pageCount, const std::vector<SPageRange>& ranges,
                                      int currentPage) {
    std::vector<SPageStep> steps;
    switch (choice) {
        case EPageChoice::All:
            for (int page = 1; page <= pageCount; ++page)
                steps.push_back({page - 1, static_cast<int>(int64_t(page - 1) * 100 / std::max(1, pageCount))});
            break;
        case EPageChoice::Ranges: {
            int64_t total = 0;
            for (const SPageRange& range : ranges) total += std::max(0, range.to - range.from + 1);
            total = std::max<int64_t>(1, total);
            int64_t done = 0;
            // Pages named twice are printed twice and counted twice in the total. The ranges 2-3
            // and 7 give the indexes 1, 2 and 6 at 0, 33 and 66 percent.
            for (const SPageRange& range : ranges)
                for (int page = range.from; page <= range.to; ++page)
                    steps.push_back({page - 1, static_cast<int>(done++ * 100 / total)});
            break;
        }
        case EPageChoice::Current:
            // A page outside the run is moved to the nearest one; with no pages the step is still
            // page 0.
            steps.push_back({std::clamp(currentPage, 0, std::max(0, pageCount - 1)), -1});
            break;
    }
    return steps;
}

double PageAspect(int widthPixels, int heightPixels, bool landscape) {
    if (widthPixels >= 1) return static_cast<double>(heightPixels) / widthPixels;
    return landscape ? 1.0 / 1.41 : 1.41;
}

SPageMargins PrinterMargins(const SMediaSize& media, const std::optional<SPageMargins>& chosen, int width,
                            int height) {
    if (media.width <= 0 || media.length <= 0 || width <= 0 || height <= 0) return {};
    // In doubles first: a margin beyond the page gives none, never an int
    // out of its range.
    double left, right, top, bottom;
    if (chosen) {
        // Thousandths of an inch over the medium's extent in the same unit
        // (a hundredth of a millimetre is 1/2540 inch).
        const double paperWidth = media.width * 1000.0 / 2540.0;
        // Both extents are in thousandths of an inch like the chosen margins. A medium 21000 wide
        // is 8267.7 of them, so a left margin of 500 on 4960 pixels gives 299.96, cut to 299.
        const double paperLength = media.length * 1000.0 / 2540.0;
        left = chosen->left * double(width) / paperWidth;
        right = chosen->right * double(width) / paperWidth;
        top = chosen->top * double(height) / paperLength;
        bottom = chosen->bottom * double(height) / paperLength;
    } else {
        left = double(media.left) * width / media.width;
        right = double(media.right) * width / media.width;
        top = double(media.top) * height / media.length;
        bottom = double(media.bottom) * height / media.length;
    }
    // Has to precede the sum test, where a negative margin could hide an oversized opposite one.
    if (left < 0 || right < 0 || top < 0 || bottom < 0) return {};
    SPageMargins margins;
    // Compares the truncated values, as those are returned. Passing it also means that each margin
    // is below the page's extent, so the casts below fit an int. One bad pair clears all four
    // margins.
    if (std::trunc(left) + std::trunc(right) >= width || std::trunc(top) + std::trunc(bottom) >= height) return {};
    margins.left = static_cast<int>(left);
    margins.right = static_cast<int>(right);
    margins.top = static_cast<int>(top);
    margins.bottom = static_cast<int>(bottom);
    return margins;
}
