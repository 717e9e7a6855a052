#pragma once
// Doubles and helpers for the tests of the writers and the skin line: a
// pixel object over a buffer the test fills, an application that configures
// the UID root, temporary folder and skin line settings, and image records
// parsed from datasets made with DCMTK.
#include <cstring>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include "ImageTestDoubles.h"
#include "dicom/DicomTagParserDicomListener.h"
#include "dicom/QVPrivateBlock.h"

class BufferPixels : public FakePixels {
public:
    BufferPixels(int w, int h, const std::vector<uint16_t>& values) : width(w), height(h), kind(2), bits(16) {
        bytes.resize(values.size() * 2);
        if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    }
    BufferPixels(int w, int h, const std::vector<uint8_t>& values)
        : bytes(values), width(w), height(h), kind(1), bits(8) {}
    bool LockPixels(SBuffer& buffer) override {
        ++locks;
        buffer.data = bytes.data();
        buffer.byteSize = static_cast<int64_t>(bytes.size());
        buffer.width = width;
        buffer.height = height;
        buffer.pixelKind = kind;
        buffer.bitsPerPixel = bits;
        return true;
    }
    void UnlockPixels() override { ++unlocks; }
    int32_t GetCacheHeaderState() const override { return cacheHeader; }

    std::vector<uint8_t> bytes;
    int width, height, kind, bits;
    int locks = 0, unlocks = 0;
    int32_t cacheHeader = 0;
};

class WriterHost : public FakeHost {
public:
    std::string GetTempFolder() const override { return tempFolder; }
    int GetLoadingState() const override { return loadingState; }
    double GetSkinlineMargin() const override { return margin; }
    int GetSkinlineModeNum() const override { return modeNum; }

    std::string tempFolder;
    int loadingState = 4;
    double margin = 0.0;
    int modeNum = 0;
};

// The record of a dataset as the import files it (frame 1).
inline ImagePtr ParseImage(DcmDataset& ds, IImageGroup* group = nullptr) {
    SDicomParseTarget target;
    target.framesPresent = 1;
    EXPECT_TRUE(ParseDicomObject(target, nullptr, &ds).good());
    ImagePtr image = NewImage();
    image->InitFromObject(group, "obj", target.info);
    image->SetNumbers("1", "1", 0, 1);
    image->InitGeometry(target.info, 0, 0, false);
    return image;
}

// The viewer's private block at number 0x10 with a stored value range.
inline void PutPrivateRange(DcmDataset& ds, Sint32 minimum, Sint32 maximum) {
    ds.putAndInsertString(DcmTag(kQVPrivateGroup, 0x0010, EVR_LO), kQVPrivateCreator);
    ds.putAndInsertSint32(DcmTag(kQVPrivateGroup, 0x1013, kQVPrivateCreator), minimum);
    ds.putAndInsertSint32(DcmTag(kQVPrivateGroup, 0x1014, kQVPrivateCreator), maximum);
}
