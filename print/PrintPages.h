#pragma once
// The page arithmetic of a print job: how many pages the print list fills,
// which pages a print run takes with the progress shown before each, the
// page ranges the print dialog reads ("2-3,7"), the page aspect and the
// margins in device pixels.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A 1-based run of pages, both ends included.
struct SPageRange {
    int from = 1, to = 1;
    bool operator==(const SPageRange&) const = default;
};

// The print dialog takes at most this many ranges.
inline constexpr size_t kMaxPageRanges = 10;

// Pages of a list of `figures` on pages of rows × columns (1 for an empty
// list, as the preview shows one empty page; a grid below 1 counts as 1).
int PrintPageCount(size_t figures, int rows, int columns);

// Reads ranges separated by commas, each "N" or "N-M" (blanks around the
// numbers allowed), within 1 to `pageCount` and ascending within a range; at
// most kMaxPageRanges. False with the reason in `error` otherwise (the
// ranges are then left empty).
bool ParsePageRanges(std::string_view text, int pageCount, std::vector<SPageRange>& ranges, std::string& error);
// The ranges as the dialog shows them again: "2-3,7".
std::string FormatPageRanges(const std::vector<SPageRange>& ranges);

enum class EPageChoice { All, Ranges, Current };

// One page of a print run: its 0-based index and the percentage shown before
// it (-1 when the run shows none).
struct SPageStep {
    int page = 0;
    int percent = -1;
    bool operator==(const SPageStep&) const = default;
};

// All: pages 1 to pageCount, each after (page - 1) × 100 / pageCount.
// Ranges: each range in the order entered, each page after the pages done so
// far × 100 / the pages of all ranges. Current: the page shown (0-based),
// without a percentage.
std::vector<SPageStep> PlanPrintPages(EPageChoice choice, int pageCount, const std::vector<SPageRange>& ranges,
                                      int currentPage);

// Page height over width in device pixels; without a width, 1.41 for a
// portrait page and 1 / 1.41 for a landscape one.
double PageAspect(int widthPixels, int heightPixels, bool landscape);

struct SPageMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const SPageMargins&) const = default;
};

// A medium of the printer, in hundredths of a millimetre as the printing
// system reports it: its size and its own unprintable margins.
struct SMediaSize {
    int width = 0, length = 0;
    int left = 0, bottom = 0, right = 0, top = 0;
};

// The margins in pixels of a page `width` × `height` pixels printed on the
// medium: the page-setup margins (thousandths of an inch) when the user chose
// some, else the medium's own. Zero margins for a medium without a size and
// when two opposite margins together reach the page's extent.
SPageMargins PrinterMargins(const SMediaSize& media, const std::optional<SPageMargins>& chosen, int width, int height);
