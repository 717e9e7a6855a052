/*
 * Maps modality names to the indexes of one fixed table and back, and edits lists of those
 * indexes. Adding goes through AddModality, which refuses an id already listed, so parsing and
 * merging add no duplicates and keep the order of first appearance.
 */
#include "settings/ModalityTable.h"

#include <algorithm>
#include <iterator>

#include "settings/TextCase.h"

namespace {

constexpr const char* kNames[] = {
    "Default", "AS",       "AU",       "BI", "CD",    "CP", "CR",  "CS", "CT", "DD", "DG",      "DM",     "DR", "DX",
    "EC",      "ECG",      "EPS",      "ES", "FA",    "FS", "GM",  "HC", "HD", "IO", "IVUS",    "KO",     "LP", "LS",
    "MA",      "MG",       "MR",       "MS", "NM",    "OP", "OT",  "PR", "PT", "PX", "RF",      "RG",     "RTDOSE",
    "RTIMAGE", "RTPLAN",   "RTRECORD", "RTSTRUCT",    "SC", "SC DI", "SM", "SMR", "SR", "ST", "TG", "US", "XA",
    "XC"};
// A name's position is its index, so a name inserted in the middle shifts the index of those
// behind it.
static_assert(std::size(kNames) == kModalityCount);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

const char* ModalityName(int index) { return index >= 0 && index < kModalityCount ? kNames[index] : kNames[0]; }

eModalityID FindModalityId(std::string_view name) {
    while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    for (int i = 0; i < kModalityCount; ++i)
        if (EqualNoCase(name, kNames[i])) return static_cast<eModalityID>(i);
    return kModalityDefault;
}

bool AddModality(CModalityList& list, eModalityID id) {
    if (std::find(list.begin(), list.end(), id) != list.end()) return false;
    list.push_back(id);
    return true;
}

bool ParseModalityList(CModalityList& list, std::string_view text, std::string_view separators) {
    bool added = false;
    size_t pos = 0;
    while (pos < text.size()) {
        // The minimum turns npos, no further separator, into the end of the text. With "CT,,MR"
        // and a comma the tokens end at 2, 3 and 6; the second is empty and skipped, and pos 7
        // ends the loop. A blank among the separators would split "SC DI" into SC and an unknown
        // DI.
        const size_t end = std::min(text.find_first_of(separators, pos), text.size());
        if (end > pos) {
            const eModalityID id = FindModalityId(text.substr(pos, end - pos));
            if (id != kModalityDefault && AddModality(list, id)) added = true;
        }
        pos = end + 1;
    }
    return added;
}

bool MergeModalityLists(CModalityList& destination, const CModalityList& source) {
    bool added = false;
    // No short circuit here: with || the first addition would stop the later ones.
    for (eModalityID id : source) added |= AddModality(destination, id);
    return added;
}

void RemoveModality(CModalityList& list, eModalityID id) {
    auto it = std::find(list.begin(), list.end(), id);
    if (it != list.end()) list.erase(it);
}

void CopyModalityList(CModalityList& destination, const CModalityList& source) {
    // Assigning a list from its own iterators is not allowed, hence the test.
    if (&destination != &source) destination.assign(source.begin(), source.end());
}

std::string FormatModalityList(const CModalityList& list, std::string_view separator) {
    std::string text;
    bool first = true;
    for (eModalityID id : list) {
        if (!first) text.append(separator);
        first = false;
        text += ModalityName(id);
    }
    return text;
}

void ForEachModality(const CModalityList& list, const std::function<void(eModalityID)>& function) {
    // The list is walked in place, so the function must not erase the current id from it.
    for (eModalityID id : list) function(id);
}
