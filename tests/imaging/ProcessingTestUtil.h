#pragma once
// Helpers of the image-processing tests: pixel images on plain memory, filled
// from bytes or with random samples, held by a releasing pointer.

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "imaging/PixelImage.h"

struct SImageRelease {
    void operator()(CDicomImage* image) const { image->Release(); }
};
template <class Image = CDicomImage>
using ImagePtr = std::unique_ptr<Image, SImageRelease>;

template <class Image>
ImagePtr<Image> MakeTestImage(int w, int h, const std::vector<uint8_t>& bytes = {}) {
    ImagePtr<Image> image(new Image);
    image->SetSize(w, h);
    image->SetPixelSource(new CMemoryPixelSource(image->GetByteSize()));
    CPixelPin pin(*image);
    if (!bytes.empty())
        std::memcpy(image->GetData(), bytes.data(), std::min<size_t>(bytes.size(), image->GetByteSize()));
    else if (image->GetByteSize() > 0)
        std::memset(image->GetData(), 0, image->GetByteSize());
    return image;
}

// Random samples below 2^bits (each byte of 8-bit classes, each 16-bit sample).
template <class Image>
ImagePtr<Image> MakeRandomImage(int w, int h, std::mt19937& rng, int bits) {
    ImagePtr<Image> image = MakeTestImage<Image>(w, h);
    CPixelPin pin(*image);
    std::uniform_int_distribution<uint32_t> dist(0, (1u << bits) - 1);
    if (image->GetBytesPerPixel() == 2) {
        auto* p = reinterpret_cast<uint16_t*>(image->GetData());
        for (int64_t i = 0; i < static_cast<int64_t>(w) * h; ++i) p[i] = static_cast<uint16_t>(dist(rng));
    } else {
        for (int64_t i = 0; i < image->GetByteSize(); ++i) image->GetData()[i] = static_cast<uint8_t>(dist(rng));
    }
    return image;
}

inline std::vector<uint8_t> BytesOf(CDicomImage& image) {
    CPixelPin pin(image);
    return std::vector<uint8_t>(image.GetData(), image.GetData() + image.GetByteSize());
}
