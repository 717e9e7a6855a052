#pragma once
// What fetches an image's pixels again at full quality: a frame the archive
// sent at a reduced quality level leaves a source with its image (a side
// table, dropped with the image's contents). Any thread; the fetch itself on
// the user-interface thread.
#include <memory>

class CDcvImage;

class IFullQualitySource {
public:
    virtual ~IFullQualitySource() = default;
    // Starts the fetch of the rest of the pixels; false when none started.
    virtual bool Fetch(CDcvImage& image) = 0;
};

void SetFullQualitySource(const CDcvImage* image, std::shared_ptr<IFullQualitySource> source);
void ForgetFullQualitySource(const CDcvImage* image);
// An image shown lossy whose download has ended fetches its pixels again at
// full quality, once a source; false (nothing starts) when it is not lossy,
// still downloading, without pixels or without a source.
bool RequestFullQuality(CDcvImage& image);
