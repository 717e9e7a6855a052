#pragma once
// The fixture of the image-process tests: an object read from its bytes as
// the import does, the process run on it, and helpers to check the result.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "DicomTestSupport.h"
#include "ImageProcessSupport.h"
#include "dicom/DicomCodecs.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomLog.h"
#include "dicom/LightHistogram.h"
#include "dicom/OrganisationUid.h"
#include "dicom/QVPrivateBlock.h"

namespace imageprocesstest {

inline std::vector<int32_t> Ints(const std::string& text) {
    std::vector<int32_t> values;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, '\\'))
        if (!part.empty()) values.push_back(std::stoi(part));
    return values;
}

// The histogram of one frame's values, computed apart from the process.
struct Expected {
    CLightHistogram h;
    Expected(const std::vector<uint16_t>& values, int kind) {
        h.Reset(kind, false, 1.1, 1.2, static_cast<int32_t>(values.size()));
        for (uint16_t v : values) h.Add(v);
        h.Compute(0);
    }
};

inline std::vector<uint16_t> FrameValues(const MonoSpec& spec, uint32_t frame) {
    std::vector<uint16_t> values;
    for (uint32_t i = 0; i < static_cast<uint32_t>(spec.rows) * spec.columns; ++i)
        values.push_back(spec.value(frame, i));
    return values;
}

inline std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> words(bytes.size() / 2);
    std::memcpy(words.data(), bytes.data(), words.size() * 2);
    return words;
}

class ImageProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterQVPrivateDictionary();
        RegisterDicomCodecs();
    }
    void SetUp() override {
        SetQVPrivateBlockTrace(nullptr);
        SetDicomLogSink([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override {
        SetDicomLogSink(nullptr);
        SetQVPrivateBlockTrace({});
    }

    // Reads the object from its bytes, as the import does, and runs the process.
    int32_t Run(DcmFileFormat& file, E_TransferSyntax xfer = EXS_LittleEndianExplicit) {
        bytes = ToBytes(file, xfer);
        EXPECT_FALSE(bytes.empty());
        holder = std::make_unique<CDicomFileHolder>();
        holder->InitFromBuffer(bytes.data(), bytes.size());
        holder->Read();
        EXPECT_TRUE(holder->Status().good()) << holder->Status().text();
        process = std::make_unique<RecordingProcess>(holder->Dataset(), "object", store);
        process->SetMessages(&messages);
        return process->Process();
    }
    // Writes the object to a file and reads it from there, as a local open
    // does: long values stay in the file until they are used.
    void ReadFromFile(DcmFileFormat& file, E_TransferSyntax xfer = EXS_LittleEndianExplicit) {
        bytes = ToBytes(file, xfer);
        const std::string path = folder.Path("object.dcm");
        std::remove(path.c_str());   // an earlier holder may still read the one before
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        holder = std::make_unique<CDicomFileHolder>();
        holder->InitFromPath(path);
        holder->Read();
        EXPECT_TRUE(holder->Status().good()) << holder->Status().text();
    }
    int32_t RunFromFile(DcmFileFormat& file, E_TransferSyntax xfer = EXS_LittleEndianExplicit) {
        ReadFromFile(file, xfer);
        process = std::make_unique<RecordingProcess>(holder->Dataset(), "object", store);
        return process->Process();
    }
    DcmDataset& Dataset() { return *holder->Dataset(); }
    std::string Block(uint16_t element) {
        CQVPrivateBlock block(&Dataset());
        OFString text;
        if (block.FindAndGetString(element, text, false).bad()) return "<none>";
        return text.c_str();
    }
    bool Has(const DcmTagKey& tag) { return Dataset().tagExists(tag); }

    std::vector<uint8_t> bytes;
    TempDir folder;
    CMemoryExtractedDataStore store;
    std::unique_ptr<CDicomFileHolder> holder;
    std::unique_ptr<RecordingProcess> process;
    RecordingMessages messages;
    std::vector<std::string> log;
};


}  // namespace imageprocesstest
