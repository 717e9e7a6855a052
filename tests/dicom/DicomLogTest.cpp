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

}  // namespace
