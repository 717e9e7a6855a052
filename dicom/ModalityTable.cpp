#include "dicom/ModalityTable.h"

#include <iterator>
#include <cctype>

namespace {

constexpr const char* kNames[] = {
    "Default", "AS",  "AU",      "BI",     "CD",     "CP",       "CR",       "CS",     "CT", "DD", "DG",
    "DM",      "DR",  "DX",      "EC",     "ECG",    "EPS",      "ES",       "FA",     "FS", "GM", "HC",
    "HD",      "IO",  "IVUS",    "KO",     "LP",     "LS",       "MA",       "MG",     "MR", "MS", "NM",
    "OP",      "OT",  "PR",      "PT",     "PX",     "RF",       "RG",       "RTDOSE", "RTIMAGE",
    "RTPLAN",  "RTRECORD", "RTSTRUCT", "SC", "SC DI", "SM",      "SMR",      "SR",     "ST", "TG", "US",
    "XA",      "XC"};
static_assert(std::size(kNames) == kModalityCount);

}  // namespace

int GetModalityId(std::string_view text) {
    const size_t backslash = text.find('\\');
    if (backslash != std::string_view::npos) text = text.substr(0, backslash);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 1; i < kModalityCount; ++i)
        if (upper == kNames[i]) return i;
    return kModalityDefault;
}

std::string GetModalityName(int index) {
    if (index < 0 || index >= kModalityCount) return kNames[0];
    return kNames[index];
}
