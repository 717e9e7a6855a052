// The information panel's rows of any bytes: DCMTK reads them into a file
// holder (text turned into UTF-8 as the viewer does), and the walk lists the
// dataset without and with a filter, under the viewer's caps and under small
// ones. Any bytes must give rows, never a crash, a read past an element's
// value or a row beyond a cap; every text must be valid UTF-8.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include "dicom/DicomFileHolder.h"
#include "fuzz/FuzzBytes.h"
#include "fuzz/FuzzDicom.h"
#include "layout/InfoRows.h"

namespace {

bool ValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

size_t Characters(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void Check(DcmDataset& dataset, const std::string& key, const SInfoLimits& limits) {
    const std::vector<SInfoRow> rows = MakeInfoRows(dataset, key, limits);
    fuzz::Check(rows.size() <= limits.maxRows || limits.maxRows <= 3);
    for (const SInfoRow& row : rows) {
        fuzz::Check(row.depth >= 0 && static_cast<size_t>(row.depth) <= limits.maxDepth);
        // The walk's own texts ("DcmOtherByteOtherWord") are never cut.
        fuzz::Check(Characters(row.value) <= std::max<size_t>(limits.maxValueChars, 21));
        fuzz::Check(ValidUtf8(row.value) && ValidUtf8(row.FirstColumn()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (SetUpDicomFuzzing(), true);
    (void)ready;
    CDicomFileHolder holder;
    holder.InitFromBuffer(data, size);
    holder.Read();
    if (holder.Status().bad() || holder.Dataset() == nullptr) return 0;
    holder.ConvertTextToUTF8();
    DcmDataset& dataset = *holder.Dataset();
    Check(dataset, "", SInfoLimits{});
    Check(dataset, "name", SInfoLimits{});
    // A key from the input's last bytes reaches other matches.
    std::string key;
    for (size_t i = size > 3 ? size - 3 : 0; i < size; ++i) key += static_cast<char>('a' + data[i] % 26);
    SInfoLimits small;
    small.maxDepth = 4;
    small.maxRows = 40;
    small.maxValueChars = 16;
    Check(dataset, InfoSearchKey(key), small);
    Check(dataset, "", small);
    return 0;
}
