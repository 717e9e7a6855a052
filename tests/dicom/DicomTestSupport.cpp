/*
 * Builds synthetic DICOM images, runs external tools on files and reads samples back, so that
 * tests can compare pixels after a round trip. The sample functions share one layout, 16-bit
 * values ordered by frame, row, column and then channel, whatever the width or planar order in the
 * file. MakeImageFile stores what MakeSamples computes for the same shape, so a test can recompute
 * the expected values and hold them against ReadSamples or ReadPNM.
 */
#include "DicomTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>

// A negative transferSyntax becomes EXS_Unknown, with which DCMTK keeps the syntax the dataset
// already has. Other values are cast unchecked, so they must be E_TransferSyntax values.
OFCondition WriteHeldFile(const DcmFileFormat* file, int32_t transferSyntax, const std::string& path) {
    if (file == nullptr) return EC_IllegalCall;
    const E_TransferSyntax xfer = transferSyntax < 0 ? EXS_Unknown : static_cast<E_TransferSyntax>(transferSyntax);
    // saveFile is not const in DCMTK; writing leaves the dataset as it was.
    return const_cast<DcmFileFormat*>(file)->saveFile(path.c_str(), xfer, EET_UndefinedLength, EGL_recalcGL,
                                                      EPD_noChange);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvdicomXXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable, NUL-terminated
    // buffer. On failure path_ stays empty, which the destructor tests before it removes anything.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

TempDir::~TempDir() {
    // The error_code overload reports failure without throwing, as a destructor must not let an
    // exception out.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// Depends on the shape alone, so equal shapes give equal samples. Example with 12 bits stored,
// frame 0, channel 0, x = 1, y = 1: the ramp is (40503 + 32586) >> 4 = 4568, the texture adds 1 *
// 3, and the mask 4095 wraps 4571 to 475.
std::vector<uint16_t> MakeSamples(const TestImageShape& shape) {
    const uint32_t mask = (1u << shape.bitsStored) - 1;
    std::vector<uint16_t> samples;
    samples.reserve(static_cast<size_t>(shape.rows) * shape.columns * shape.samples * shape.frames);
    for (uint32_t f = 0; f < shape.frames; ++f)
        for (uint32_t y = 0; y < shape.rows; ++y)
            for (uint32_t x = 0; x < shape.columns; ++x)
                for (uint32_t s = 0; s < shape.samples; ++s) {
                    // A smooth ramp over the whole range with some texture, so that
                    // every codec has real work and every bit of the samples matters.
                    const uint32_t ramp = (x * 0x9E37u + y * 0x7F4Au + f * 0x3331u + s * 0x5555u) >> 4;
                    const uint32_t texture = (x * y + f * 7 + s * 3) % 5;
                    samples.push_back(static_cast<uint16_t>((ramp + texture * 3) & mask));
                }
    return samples;
}

std::unique_ptr<DcmFileFormat> MakeImageFile(const TestImageShape& shape) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& ds = *file->getDataset();
    char uid[100];
    ds.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    // One buffer serves all three UIDs because putAndInsertString copies the text into the
    // element.
    ds.putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds.putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
    ds.putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
    ds.putAndInsertString(DCM_Modality, "OT");
    ds.putAndInsertString(DCM_PatientName, "Synthetic^Test");
    ds.putAndInsertUint16(DCM_SamplesPerPixel, shape.samples);
    ds.putAndInsertString(DCM_PhotometricInterpretation, shape.samples == 3 ? "RGB" : "MONOCHROME2");
    if (shape.samples == 3) ds.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds.putAndInsertUint16(DCM_Rows, shape.rows);
    ds.putAndInsertUint16(DCM_Columns, shape.columns);
    // Samples of 9 to 16 bits take a 16-bit cell and smaller ones a byte; the high bit is then
    // bitsStored - 1, for instance 11 for 12 bits.
    const uint16_t allocated = shape.bitsStored > 8 ? 16 : 8;
    ds.putAndInsertUint16(DCM_BitsAllocated, allocated);
    ds.putAndInsertUint16(DCM_BitsStored, shape.bitsStored);
    ds.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(shape.bitsStored - 1));
    ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
    if (shape.frames > 1) ds.putAndInsertString(DCM_NumberOfFrames, std::to_string(shape.frames).c_str());
    const std::vector<uint16_t> samples = MakeSamples(shape);
    if (allocated == 8) {
        // The mask in MakeSamples keeps these values within 255, so narrowing loses nothing. DICOM
        // values need an even length: a 3 x 3 grey frame has 9 bytes and gets a tenth.
        std::vector<Uint8> bytes(samples.begin(), samples.end());
        if (bytes.size() % 2) bytes.push_back(0);
        ds.putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(bytes.size()));
    } else {
        ds.putAndInsertUint16Array(DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
    }
    return file;
}

// True only if the command exits with status 0. The shell interprets the line, and the redirection
// added at its end covers just the last command of a list or pipeline.
bool RunTool(const std::string& commandLine) {
    // QV_TEST_TOOL_OUTPUT=1 shows what the tools say when a case fails.
    const bool show = std::getenv("QV_TEST_TOOL_OUTPUT") != nullptr;
    const std::string full = show ? commandLine : commandLine + " >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
}

// Compressed input needs its DCMTK decoder registered beforehand. The canWriteXfer test confirms
// that an uncompressed representation really is available before the caller reads pixels.
OFCondition LoadDecoded(const std::string& path, DcmFileFormat& file) {
    OFCondition status = file.loadFile(path.c_str());
    if (status.good()) status = file.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    if (status.good() && !file.getDataset()->canWriteXfer(EXS_LittleEndianExplicit))
        status = EC_CannotChangeRepresentation;
    return status;
}

// On success samples holds its own copy, interleaved by pixel; on failure it is left as it was and
// why gives the reason.
bool ReadSamples(DcmDataset& ds, std::vector<uint16_t>& samples, std::string& why) {
    Uint16 rows = 0, columns = 0, spp = 0, allocated = 0, planar = 0;
    Sint32 frames = 1;
    if (ds.findAndGetUint16(DCM_Rows, rows).bad() || ds.findAndGetUint16(DCM_Columns, columns).bad() ||
        ds.findAndGetUint16(DCM_SamplesPerPixel, spp).bad() ||
        ds.findAndGetUint16(DCM_BitsAllocated, allocated).bad()) {
        why = "image attributes missing";
        return false;
    }
    ds.findAndGetUint16(DCM_PlanarConfiguration, planar);
    // NumberOfFrames is absent from single-frame images, so a failed lookup counts as one frame.
    if (ds.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
    const size_t plane = static_cast<size_t>(rows) * columns;
    const size_t count = plane * spp * static_cast<size_t>(frames);
    std::vector<uint16_t> raw(count);
    if (allocated == 8) {
        const Uint8* bytes = nullptr;
        unsigned long length = 0;
        // A longer value is accepted because an odd count of 8-bit samples carries a pad byte.
        if (ds.findAndGetUint8Array(DCM_PixelData, bytes, &length).bad() || length < count) {
            why = "8-bit pixel data missing or short";
            return false;
        }
        for (size_t i = 0; i < count; ++i) raw[i] = bytes[i];
    } else {
        const Uint16* words = nullptr;
        unsigned long length = 0;
        if (ds.findAndGetUint16Array(DCM_PixelData, words, &length).bad() || length < count) {
            why = "16-bit pixel data missing or short";
            return false;
        }
        raw.assign(words, words + count);
    }
    if (spp == 1 || planar == 0) {
        samples = std::move(raw);
        return true;
    }
    // Planar to interleaved: in a 2 x 2 RGB frame plane is 4, so green (s = 1) of pixel 2 moves
    // from raw[6] to samples[7].
    samples.resize(count);
    const size_t frameSamples = plane * spp;
    for (size_t f = 0; f < static_cast<size_t>(frames); ++f)
        for (size_t s = 0; s < spp; ++s)
            for (size_t i = 0; i < plane; ++i)
                samples[f * frameSamples + i * spp + s] = raw[f * frameSamples + s * plane + i];
    return true;
}

// Writes a single frame, ignoring shape.frames; for a later frame, pass a pointer to its first
// sample.
bool WritePNM(const std::string& path, const uint16_t* samples, const TestImageShape& shape) {
    std::ofstream out(path, std::ios::binary);
    const unsigned maxValue = (1u << shape.bitsStored) - 1;
    out << (shape.samples == 3 ? "P6" : "P5") << "\n"
        << shape.columns << " " << shape.rows << "\n"
        << maxValue << "\n";
    const size_t count = static_cast<size_t>(shape.rows) * shape.columns * shape.samples;
    for (size_t i = 0; i < count; ++i) {
        // PNM puts the high byte first once the maximum exceeds 255: 0x09E3 is written as 09 E3.
        if (maxValue > 255) out.put(static_cast<char>(samples[i] >> 8));
        out.put(static_cast<char>(samples[i] & 0xFF));
    }
    return static_cast<bool>(out);
}

// A bad header returns false before samples is touched, though the size arguments may already have
// changed. Truncated pixel data also returns false, since reading past the end fails the stream.
bool ReadPNM(const std::string& path, std::vector<uint16_t>& samples, unsigned& width, unsigned& height,
             unsigned& channels) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    unsigned maxValue = 0;
    in >> magic;
    auto skipComments = [&in] {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
    };
    skipComments();
    in >> width;
    skipComments();
    in >> height;
    skipComments();
    in >> maxValue;
    // Exactly one whitespace byte ends the header. Skipping more with std::ws could swallow
    // samples whose bytes look like blanks or newlines.
    in.get();
    if (!in || (magic != "P5" && magic != "P6") || maxValue == 0 || maxValue > 65535) return false;
    channels = magic == "P6" ? 3 : 1;
    const size_t count = static_cast<size_t>(width) * height * channels;
    samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        unsigned value = static_cast<unsigned char>(in.get());
        if (maxValue > 255) value = value << 8 | static_cast<unsigned char>(in.get());
        samples[i] = static_cast<uint16_t>(value);
    }
    return static_cast<bool>(in);
}

// Frames are flattened into one run of fragments, and with the offset table empty nothing records
// where a frame starts. Image attributes such as Rows stay as they are, so they must already fit
// the fragments.
bool WrapEncapsulated(DcmFileFormat& file, E_TransferSyntax xfer,
                      const std::vector<std::vector<std::vector<uint8_t>>>& fragmentsPerFrame) {
    DcmDataset& ds = *file.getDataset();
    // remove only detaches the element and hands over ownership, hence the delete; deleting null
    // is harmless if there was none.
    delete ds.remove(DCM_PixelData);
    auto* sequence = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
    sequence->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB)));  // empty offset table
    for (const auto& frame : fragmentsPerFrame)
        for (const auto& fragment : frame) {
            std::vector<uint8_t> even(fragment);
            if (even.size() % 2) even.push_back(0);
            auto* item = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
            // The bytes are copied into the item, so the padded buffer may end with this
            // iteration.
            item->putUint8Array(even.data(), static_cast<unsigned long>(even.size()));
            sequence->insert(item);
        }
    auto* pixels = new DcmPixelData(DCM_PixelData);
    pixels->putOriginalRepresentation(xfer, nullptr, sequence);
    return ds.insert(pixels, true).good();
}

// Joins values with the backslash that separates DICOM multiple values: 0.5 and 1 give 0.5\1. A
// count of 0 gives empty text.
std::string DecimalStrings(const double* values, int count) {
    std::string text;
    char one[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(one, sizeof one, "%.12g", values[i]);
        text += (i ? "\\" : "") + std::string(one);
    }
    return text;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Describes unsigned 12-bit grey in 16-bit cells, values 0 to 4095. The pixel data itself is left
// to the caller.
void PutGrey12PixelModule(DcmItem& item, uint16_t rows, uint16_t columns) {
    item.putAndInsertUint16(DCM_Rows, rows);
    item.putAndInsertUint16(DCM_Columns, columns);
    item.putAndInsertUint16(DCM_BitsAllocated, 16);
    item.putAndInsertUint16(DCM_BitsStored, 12);
    item.putAndInsertUint16(DCM_HighBit, 11);
    item.putAndInsertUint16(DCM_PixelRepresentation, 0);
    item.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    item.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
}

// Hand-encodes a directory record sequence holding one item with one element, in implicit VR
// little endian without preamble or meta header. The element takes 8 + 33 = 41 bytes, the item
// header adds 8, so the sequence length is 49 and the whole object 57 bytes.
std::vector<uint8_t> MalformedDirectoryRecordObject() {
    // The explicit length keeps the embedded NUL bytes, at the first of which a plain C string
    // would end. It is odd, whereas DICOM requires even value lengths.
    const std::string recordType("\\A\\A\0A \\A\0B\\\\\\ \\\0B\0\0BABA  BBBAA A", 33);
    auto le16 = [](std::vector<uint8_t>& out, uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto le32 = [&](std::vector<uint8_t>& out, uint32_t v) {
        le16(out, static_cast<uint16_t>(v));
        le16(out, static_cast<uint16_t>(v >> 16));
    };
    std::vector<uint8_t> record;
    le16(record, 0x0004), le16(record, 0x1430), le32(record, static_cast<uint32_t>(recordType.size()));
    record.insert(record.end(), recordType.begin(), recordType.end());
    std::vector<uint8_t> bytes;
    le16(bytes, 0x0004), le16(bytes, 0x1220), le32(bytes, static_cast<uint32_t>(record.size() + 8));
    le16(bytes, 0xFFFE), le16(bytes, 0xE000), le32(bytes, static_cast<uint32_t>(record.size()));
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}
