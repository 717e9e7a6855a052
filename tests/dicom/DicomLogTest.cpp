#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "DicomTestSupport.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomLog.h"

namespace {

// DCMTK's warnings and errors about a damaged object reach the viewer's log
// through DCMTK's logger, and nothing of them the standard error stream.
TEST(DicomLogTest, DcmtkMessagesGoToTheLogNotToStandardError) {
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
    std::mutex lock;
    std::vector<std::string> lines;
    SetDicomLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    });
    TempDir dir;
    ASSERT_TRUE(MakeImageFile({"l", 8, 8, 1, 8, 1})->saveFile(dir.Path("a.dcm").c_str(), EXS_LittleEndianExplicit).good());
    std::vector<uint8_t> bytes = ReadWholeFile(dir.Path("a.dcm"));
    bytes.resize(bytes.size() - 10);  // cut inside the pixel data
    ::testing::internal::CaptureStderr();
    CDicomFileHolder holder;
    holder.InitFromBuffer(bytes.data(), bytes.size());
    holder.Read();
    const std::string standardError = ::testing::internal::GetCapturedStderr();
    SetDicomLogSink({});
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);

    EXPECT_TRUE(holder.Status().bad());
    EXPECT_EQ(standardError, "");
    bool fromDcmtk = false;
    for (const std::string& line : lines)
        fromDcmtk = fromDcmtk || (line.rfind("DCMTK E: ", 0) == 0 && line.find("PixelData") != std::string::npos);
    EXPECT_TRUE(fromDcmtk) << (lines.empty() ? std::string("nothing logged") : lines.front());
}

// An object that repeats one element a thousand times makes DCMTK warn of
// each repeat: the object's reading lets the first lines through and counts
// the rest once, and the next object is let through again.
TEST(DicomLogTest, DcmtkLinesOfOneObjectAreBoundedAndTheRestCountedOnce) {
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
    std::mutex lock;
    std::vector<std::string> lines;
    SetDicomLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    });
    TempDir dir;
    ASSERT_TRUE(MakeImageFile({"l", 8, 8, 1, 8, 1})->saveFile(dir.Path("a.dcm").c_str(), EXS_LittleEndianExplicit).good());
    std::vector<uint8_t> bytes = ReadWholeFile(dir.Path("a.dcm"));
    // Rows (0028,0010) US 8, explicit little endian, again and again.
    const uint8_t rows[] = {0x28, 0x00, 0x10, 0x00, 'U', 'S', 0x02, 0x00, 0x08, 0x00};
    for (int i = 0; i < 1000; ++i) bytes.insert(bytes.end(), std::begin(rows), std::end(rows));
    auto readOnce = [&] {
        lines.clear();
        CDicomFileHolder holder;
        holder.InitFromBuffer(bytes.data(), bytes.size());
        holder.Read();
        size_t warnings = 0, counted = 0;
        for (const std::string& line : lines) {
            warnings += line.rfind("DCMTK W: ", 0) == 0 ? 1 : 0;
            counted += line == "DCMTK: \u2026 and " + std::to_string(1000 - CDcmtkLogScope::kShown) + " more" ? 1 : 0;
        }
        EXPECT_EQ(warnings, CDcmtkLogScope::kShown) << (lines.empty() ? std::string() : lines.front());
        EXPECT_EQ(counted, 1u) << (lines.empty() ? std::string() : lines.back());
        EXPECT_EQ(lines.size(), CDcmtkLogScope::kShown + 1);
    };
    readOnce();
    readOnce();
    SetDicomLogSink({});
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
}

}  // namespace
