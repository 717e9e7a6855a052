#pragma once
// New secondary capture objects derived from an image of the study: a copy of
// the image's dataset without what does not fit a secondary capture, with new
// pixels, a new pixel description and a new SOP instance UID. Plug-ins get
// one to edit before they add it to the viewer; the viewer saves rendered
// images as new images of the study with it.
#include <cstdint>
#include <memory>
#include <string>

class CDcvImage;
class CDicomFileHolder;
class DcmItem;

// Pixel layouts of a new secondary capture.
enum ESecondaryCaptureType : int {
    kCapture8BitGrey = 0,   // MONOCHROME2, 1 byte per pixel
    kCapture16BitGrey = 1,  // MONOCHROME2, 16-bit words
    kCapture8BitRGB = 2,    // RGB, 3 bytes per pixel, interleaved
};

// A new file (kind kNewFile, no owner) holding `pixels` (width x height
// samples of the type's size; null gives black pixels). An empty `sopUid`,
// or the image's own, is replaced by a new UID under the organisation's root
// and written back. Empty device texts take "Corvane" and the application's
// title. Null for a bad type or size, or when the image has no dataset.
std::unique_ptr<CDicomFileHolder> CreateSecondaryCapture(const CDcvImage& image, const void* pixels, int type,
                                                         int width, int height, std::string& sopUid,
                                                         const std::string& deviceManufacturer,
                                                         const std::string& deviceModel);

// A new series for a made object: its UID, its number (an integer string,
// decimal) and the series date and time of now.
void PutNewSeriesIdentity(DcmItem& dataset, const std::string& seriesUid, int64_t number);
