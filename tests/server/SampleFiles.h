#pragma once
// The files of the sample study the build made, as the fixture server
// serves them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <climits>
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

// One frame (from 0) of a sample file as the archive serves it once its
// package process ran: grey samples moved by the frame's smallest value
// (MONOCHROME1 turned round: the largest value less the sample), 16-bit
// samples signed as the header says; colour frames unchanged. Worked out
// here from the stored pixels, apart from the process.
inline std::string ArchiveFrame(const std::string& name, int frame) {
    std::string bytes = SampleFrame(name, frame);
    DcmFileFormat format;
    const std::filesystem::path file = std::filesystem::path(QV_BUILT_SAMPLES) / name;
    if (bytes.empty() || format.loadFile(file.c_str()).bad()) return {};
    DcmDataset* data = format.getDataset();
    Uint16 bits = 0, samples = 1, representation = 0;
    OFString photometric;
    data->findAndGetUint16(DCM_BitsAllocated, bits);
    data->findAndGetUint16(DCM_SamplesPerPixel, samples);
    data->findAndGetUint16(DCM_PixelRepresentation, representation);
    data->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    if (samples != 1) return bytes;
    const bool wide = bits == 16, isSigned = representation == 1;
    const size_t count = wide ? bytes.size() / 2 : bytes.size();
    auto at = [&](size_t i) -> int32_t {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        const int32_t raw = wide ? int32_t(b[2 * i] | (b[2 * i + 1] << 8)) : int32_t(b[i]);
        if (!isSigned) return raw;
        return wide ? int32_t(int16_t(uint16_t(raw))) : int32_t(int8_t(uint8_t(raw)));
    };
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (size_t i = 0; i < count; ++i) {
        low = std::min(low, at(i));
        high = std::max(high, at(i));
    }
    const bool inverted = photometric == "MONOCHROME1";
    std::string out(bytes.size(), '\0');
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = uint32_t(inverted ? high - at(i) : at(i) - low);
        if (wide) {
            out[2 * i] = char(v & 0xFF);
            out[2 * i + 1] = char((v >> 8) & 0xFF);
        } else {
            out[i] = char(v & 0xFF);
        }
    }
    return out;
}
