#pragma once
// Reading a look-up table description (modality LUT, VOI LUT, palette colour
// LUT) with its data, checked against each other: the descriptor's entry
// count 0 means 65536 entries, and the data must hold every entry.
#include <cstdint>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>

struct LUTDescriptor {
    uint32_t entries = 0;     // 1 to 65536
    int32_t firstMapped = 0;  // first stored value mapped by the table
    uint16_t bits = 0;        // bits of each entry, 8 to 16
};

// Reads the descriptor (three values) and the data of one table from `item`.
// `signedFirstMapped`: the images' values are signed, so the first mapped
// value is too. The entries come out one per element of `values`; 8-bit
// entries packed two to a word are unpacked (low byte first).
// EC_TagNotFound when the descriptor is missing, EC_CorruptedData when the
// descriptor is malformed or the data is shorter than the table.
OFCondition ReadLUT(DcmItem& item, const DcmTagKey& descriptorTag, const DcmTagKey& dataTag,
                    bool signedFirstMapped, LUTDescriptor& descriptor, std::vector<uint16_t>& values,
                    std::string* why = nullptr);
