#pragma once
// The volumes of the plug-in API: the stack detection over a list of
// images, the volume record with its slices, their filling as images
// arrive, and the release. The images are reached through IVolumeImages,
// so that the detection and the filling serve the open document (the
// exports) and memory images alike (tests, benchmarks).

#include <array>
#include <cstdint>
#include <string>

#include "pluginhost/api/QVPluginApi.h"

// What the volume reads of one image.
struct SVolumeImage {
    bool colour = false;
    int32_t rows = 0, columns = 0;
    double slope = 1, intercept = 0;
    bool hasGeometry = false;  // position, orientation and pixel spacing
    std::array<double, 3> position{}, row{}, column{};
    double spacingX = 0, spacingY = 0;
    int32_t minimum = 0, maximum = 0;
    std::string frameOfReference;
};

class IVolumeImages {
public:
    // False for an unknown image.
    virtual bool Describe(const char* imageId, SVolumeImage& image) = 0;
    // The image's pixels (rows x columns values: 1 byte for 8-bit grey,
    // else read as 16-bit values) held until Release, with `sixteenBit`
    // set; null while they are not there.
    virtual const void* Lock(const char* imageId, bool& sixteenBit) = 0;
    virtual void Release(const char* imageId) = 0;
    // A failure shown to the user (only when the creation asks for it).
    virtual void Report(const std::string& text) = 0;

protected:
    ~IVolumeImages() = default;
};

// The failure texts.
inline constexpr const char* kVolumeTooFewImages = "Too few images for volume generation";
inline constexpr const char* kVolumeNoRun = "Can't create volume, no continuous series found";

SVolumeData* CreateVolume(IVolumeImages& images, int count, const char* const* imageIds, int flags);
// False for a record that is not a live volume.
bool UpdateVolume(IVolumeImages& images, SVolumeData* volume);
void ReleaseVolume(IVolumeImages& images, SVolumeData* volume);
bool IsLiveVolume(const SVolumeData* volume);
// The detection's limits, used by the next creation only.
void SetVolumeThresholds(int minimumRun, double orientationTolerance, double spacingTolerance);
void SetDefaultVolumeThresholds();
// Every live volume goes without touching its images (their loans end
// with the plug-ins); and how many live.
void ForgetVolumes();
size_t LiveVolumeCount();
// What each slice of a live volume uses: 0 not filled, 1 the image's own
// pixels, 2 a copy of its own, -1 the shared zero slice (-2: no such slice).
int VolumeSliceState(const SVolumeData* volume, int slice);
