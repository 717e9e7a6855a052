/*
 * Looks up what to ask of the server in per-modality rows, falling back to entry 0 when a modality
 * leaves the choice open. Ordinary requests read the in-use rows, which change only when
 * RestoreInUseCompression copies the settings over them; prefetch quality reads the settings
 * directly.
 */
#include "app/RequestQuality.h"

namespace {
// An index outside the table asks for the general entry.
size_t At(int index) { return index >= 0 && index < kRequestModalities ? static_cast<size_t>(index) : 0; }
}  // namespace

void RestoreInUseCompression(SRequestQualityTables& tables) {
    tables.inUseCompression = tables.compression;
    tables.inUseQuality = tables.imgQuality;
}

int GetRequestCompression(const SRequestQualityTables& tables, int index, bool skip, bool second) {
    if (!skip) {
        int value = tables.inUseCompression[At(index)];
        // An entry of 3 with a general value of 128 ends at the last line: 0 for a second request,
        // otherwise 2.
        if (value == kGeneralCompression) value = tables.inUseCompression[0];
        if (value != kServerCompression) return value;
    }
    return second ? 0 : 2;
}

int GetRequestImageQuality(const SRequestQualityTables& tables, int index, bool prefetch) {
    const size_t i = At(index);
    int value;
    if (!prefetch) {
        value = tables.inUseQuality[i];
    } else if (tables.useImageSettings[i]) {
        value = tables.imgQuality[i];
        if (value == -1) value = tables.imgQuality[0];
    } else {
        value = tables.prefetchImgQuality[i];
    }
    if (value != -1) return value;
    if (!prefetch) return tables.inUseQuality[0];
    // The general entry makes its own choice of row: a modality that uses the image settings, with
    // -1 there and in the general one, still gets prefetchImgQuality[0] when useImageSettings[0]
    // is 0.
    return tables.useImageSettings[0] ? tables.imgQuality[0] : tables.prefetchImgQuality[0];
}

int GetRequestImageQualityByName(const SRequestQualityTables& tables, std::string_view modality, bool prefetch,
                                 const std::function<int(std::string_view)>& modalityId) {
    return GetRequestImageQuality(tables, modalityId ? modalityId(modality) : 0, prefetch);
}
