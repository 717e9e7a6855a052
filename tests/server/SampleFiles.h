#pragma once
// The files of the sample study the build made, as the fixture server
// serves them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

// The bytes of a sample file by its name below the study's folder; empty
// when it is missing.
inline std::string SampleFileBytes(const std::string& name) {
    std::ifstream in(std::filesystem::path(QV_BUILT_SAMPLES) / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The stored pixels of one frame (from 0) of a sample file; empty when the
// file or the frame is missing.
inline std::string SampleFrame(const std::string& name, int frame) {
    DcmFileFormat format;
    const std::filesystem::path file = std::filesystem::path(QV_BUILT_SAMPLES) / name;
    EXPECT_TRUE(format.loadFile(file.c_str()).good()) << name;
    DcmDataset* data = format.getDataset();
    Uint16 rows = 0, columns = 0, bits = 0, samples = 1;
    data->findAndGetUint16(DCM_Rows, rows);
    data->findAndGetUint16(DCM_Columns, columns);
    data->findAndGetUint16(DCM_BitsAllocated, bits);
    data->findAndGetUint16(DCM_SamplesPerPixel, samples);
    const size_t size = size_t(rows) * columns * samples * ((bits + 7) / 8);
    const Uint8* bytes = nullptr;
    unsigned long count = 0;
    data->findAndGetUint8Array(DCM_PixelData, bytes, &count);
    if (!bytes || count < size * size_t(frame + 1)) return {};
    return std::string(reinterpret_cast<const char*>(bytes) + size * size_t(frame), size);
}
