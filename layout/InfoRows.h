#pragma once
// The rows of the information panel: a walk over a DICOM dataset (or item)
// that lists every element as an indented row, sequences with their items,
// and, with a search key, only the elements whose dictionary name contains
// it together with the sequences and items that lead to them (everything
// below a match is listed whole). Values are read only within their
// element's length and never loaded from file by the walk. Bad or crafted
// data is bounded: nesting, row count and value texts are capped, and a last
// row says which cap cut the list.

#include <cstddef>
#include <string>
#include <vector>

class DcmElement;
class DcmItem;

struct SInfoRow {
    int depth = 0;            // the number of ">" before the name
    bool itemHeader = false;  // an "Item g/n - sequence" row
    bool notice = false;      // a cap's last row
    std::string name;         // dictionary name ("Unknown Tag & Data"), or the whole header text
    std::string tag;          // "(GGGG,EEEE)"
    std::string vr;           // "SQ", "US", ...
    std::string creator;      // the private creator, empty when none
    bool hasValue = false;    // sequences and item headers have no value column
    std::string value;

    // The first column: ">" per depth level, a blank, then the name.
    std::string FirstColumn() const;
};

struct SInfoLimits {
    size_t maxDepth = 64;
    size_t maxRows = 200000;
    size_t maxValueChars = 4096;
};

// What the walk cut.
struct SInfoWalkResult {
    bool depthCut = false, rowsCut = false, valueCut = false;
};

// The text of a cap's last row.
enum class EInfoCap { kDepth, kRows, kValue };
std::string InfoCapText(EInfoCap cap, size_t limit);

// The rows of `container` (a dataset or item); `searchKey` is lower case,
// empty: no filter. The cap rows come last.
std::vector<SInfoRow> MakeInfoRows(DcmItem& container, const std::string& searchKey, const SInfoLimits& limits = {},
                                   SInfoWalkResult* result = nullptr);

// The value text of one element, at most `maxChars` characters (valid
// UTF-8, control characters shown as blanks); `cut` tells when it was
// longer.
std::string InfoValueText(DcmElement& element, size_t maxChars, bool* cut = nullptr);

// The lower-case search key of a typed search text (ASCII letters only; the
// dictionary names are ASCII).
std::string InfoSearchKey(const std::string& text);
