#pragma once
// The compression and image quality asked of the server for an image
// request, per modality (55 entries, 0 the general one).

#include <array>
#include <functional>
#include <string_view>

constexpr int kRequestModalities = 55;
constexpr int kGeneralCompression = 3;    // "use the general value"
constexpr int kServerCompression = 128;   // "let the request decide"

struct SRequestQualityTables {
    using Row = std::array<int, kRequestModalities>;
    Row compression{}, imgQuality{};              // the settings
    Row inUseCompression{}, inUseQuality{};       // in force for the current document
    Row useImageSettings{}, prefetchImgQuality{};  // prefetch
};

// Settings changed while a document was open apply from the next document on.
void RestoreInUseCompression(SRequestQualityTables& tables);
int GetRequestCompression(const SRequestQualityTables& tables, int index, bool skip, bool second);
int GetRequestImageQuality(const SRequestQualityTables& tables, int index, bool prefetch);
int GetRequestImageQualityByName(const SRequestQualityTables& tables, std::string_view modality, bool prefetch,
                                 const std::function<int(std::string_view)>& modalityId);
