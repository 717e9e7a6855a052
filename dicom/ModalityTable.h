#pragma once
// The modality codes as the study model reads them from DICOM attributes;
// the table itself lives with the settings (settings/ModalityTable.h).
#include <string>
#include <string_view>

#include "settings/ModalityTable.h"

// The index of a modality text (the value before a backslash, trimmed and
// compared without regard to case); 0 when unknown.
int GetModalityId(std::string_view text);
// The text of an index; "Default" outside 0-54.
std::string GetModalityName(int index);
