#pragma once
// Synthetic DICOM images for the tests, made with DCMTK, and small helpers
// around DCMTK's command-line tools.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

struct TestImageShape {
    const char* name;
    uint16_t rows;
    uint16_t columns;
    uint16_t samples;     // 1 or 3
    uint16_t bitsStored;  // 8, 12 or 16; 12 and 16 are allocated in 16
    uint32_t frames;
};

// A held file written to disk with its meta header in the holder's transfer
// syntax, for DCMTK's readers and tools (the viewer itself never writes one:
// its uploads serialise in memory).
OFCondition WriteHeldFile(const DcmFileFormat* file, int32_t transferSyntax, const std::string& path);

// A scratch folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The samples of a synthetic image as stored: frames one after another,
// each with interleaved samples (Planar Configuration 0).
std::vector<uint16_t> MakeSamples(const TestImageShape& shape);

// A secondary capture file holding the samples, explicit VR little endian.
std::unique_ptr<DcmFileFormat> MakeImageFile(const TestImageShape& shape);

// A multi-valued decimal text ("1\\0\\0") of the values, 12 digits each,
// for positions, orientations and matrices.
std::string DecimalStrings(const double* values, int count);

// Runs a command line; true when it exited with 0. Output goes to the log.
bool RunTool(const std::string& commandLine);

// Loads a file and decodes it to explicit VR little endian with the codecs
// registered now; returns the status of the first failing step.
OFCondition LoadDecoded(const std::string& path, DcmFileFormat& file);

// The samples of an uncompressed dataset in frame, pixel, sample order
// (interleaved whatever its Planar Configuration is).
bool ReadSamples(DcmDataset& dataset, std::vector<uint16_t>& samples, std::string& why);

// PNM (P5/P6) writing and reading for the JPEG 2000 command-line tools.
bool WritePNM(const std::string& path, const uint16_t* samples, const TestImageShape& shape);
bool ReadPNM(const std::string& path, std::vector<uint16_t>& samples, unsigned& width, unsigned& height,
             unsigned& channels);

// Wraps JPEG 2000 codestreams (one or more fragments per frame) into `file`
// in place of its native pixel data, in the given transfer syntax.
bool WrapEncapsulated(DcmFileFormat& file, E_TransferSyntax xfer,
                      const std::vector<std::vector<std::vector<uint8_t>>>& fragmentsPerFrame);

std::vector<uint8_t> ReadWholeFile(const std::string& path);

// The pixel module of a 12-bit unsigned MONOCHROME2 image in 16-bit words,
// without pixel data.
void PutGrey12PixelModule(DcmItem& item, uint16_t rows, uint16_t columns);

// 57 bytes a fuzzer found: an implicit VR little endian dataset whose
// Directory Record Sequence (0004,1220) holds one record with a Directory
// Record Type (0004,1430) of 33 bytes, NULs and backslashes among them.
// DCMTK 3.6.7 throws std::out_of_range reading it.
std::vector<uint8_t> MalformedDirectoryRecordObject();
