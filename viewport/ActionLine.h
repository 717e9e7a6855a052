#pragma once
// Action lines: the text form of every operation on an image panel, a verb
// and its fields, as recorded panels write them and linked cells, peers and
// stored sessions play them back. This is the reader of that text; the panel
// performs what it read (CImagePanel::PlayActions).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A look-up table carried by a line.
struct SActionLineLUT {
    bool hasFirstText = false, hasSecondText = false;
    std::string firstText, secondText;
    int32_t bits = 0;
    int32_t firstMapped = 0;
    // The entries the line named (at most the full size).
    int32_t count = 0;
    // Full size (256 entries of one byte, or 65536 of 16 bits), zero where
    // the line gave none; entries past the size were read and dropped.
    std::vector<uint16_t> entries;
};

// One action read from a text, its fields in order by kind.
struct SActionCall {
    std::string verb;
    std::vector<int32_t> ints;   // integer and flag fields (flags as 0 or 1)
    std::vector<double> reals;
    std::vector<std::string> texts;  // decoded text fields, raw words, the rest of a line
    SActionLineLUT lut;
};

// The verbs of the format, in the order they are tried.
const std::vector<std::string_view>& ActionLineVerbs();

// Reads every complete action of `text` in order and hands each to
// `perform`. Unknown words are skipped; an action whose fields run past the
// end of the text ends the reading, and it is not performed.
void ReadActionLines(std::string_view text, const std::function<void(const SActionCall&)>& perform);

class CLUTInfo;

// A look-up table as lines carry it: first and second text (URL-encoded,
// "*NULL*" when empty), bits, first mapped value, entry count, then each
// entry (a byte for 8 bits or fewer, else a 16-bit value).
std::string WriteActionLineLUT(const CLUTInfo& lut);
// The table a line named, or null when its descriptor is not usable (bits
// outside 1-16, no entries); the caller releases it.
CLUTInfo* MakeActionLineLUT(const SActionLineLUT& lut);
