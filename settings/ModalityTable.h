#pragma once
// The modality codes of the viewer: index 0 "Default" (no specific modality),
// then the 54 modality names in a fixed order. Per-modality settings are
// tables indexed by them; hanging protocols, series groups and rules carry
// modality lists.

#include <functional>
#include <list>
#include <string>
#include <string_view>

enum eModalityID : int {
    kModalityDefault = 0,
    kModalityCR = 6,
    kModalityCT = 8,
    kModalityDR = 12,
    kModalityMG = 29,
    kModalityMR = 30,
    kModalitySC = 45,
    kModalitySC_DI = 46,
    kModalityUS = 52,
    kModalityCount = 55,
};

using CModalityList = std::list<eModalityID>;

// The name of an index; "Default" outside 0-54.
const char* ModalityName(int index);
// The name trimmed and compared without regard to case; 0 when unknown.
eModalityID FindModalityId(std::string_view name);
// Splits at any separator character (empty tokens skipped) and appends the
// ids that are not 0 and not yet listed; true when anything was appended.
bool ParseModalityList(CModalityList& list, std::string_view text, std::string_view separators);
bool AddModality(CModalityList& list, eModalityID id);
bool MergeModalityLists(CModalityList& destination, const CModalityList& source);
void RemoveModality(CModalityList& list, eModalityID id);
void CopyModalityList(CModalityList& destination, const CModalityList& source);
std::string FormatModalityList(const CModalityList& list, std::string_view separator);
void ForEachModality(const CModalityList& list, const std::function<void(eModalityID)>& function);

// The string-table ids of the twelve overlay text positions, in position order.
inline constexpr int kOverlayPositionTextIds[12] = {42243, 42244, 42245, 42246, 42247, 42532,
                                                    42533, 42248, 42249, 42250, 42251, 42252};
