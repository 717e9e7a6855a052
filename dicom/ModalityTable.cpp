/*
 * Cuts a multi-valued modality text to its first value before the settings table is searched.
 */
#include "dicom/ModalityTable.h"

int GetModalityId(std::string_view text) {
    const size_t backslash = text.find('\\');
    if (backslash != std::string_view::npos) text = text.substr(0, backslash);
    return FindModalityId(text);
}

std::string GetModalityName(int index) { return ModalityName(index); }
