// One DICOM object as it arrives from outside: read into a file holder, its
// text converted to UTF-8, its private block and custom fields read, its
// frames decoded by whichever codec its transfer syntax needs, 32-bit
// samples narrowed to 16 bits, and counted into a histogram; from memory, or from a file that is gone by the time the
// values load. Any bytes must give a status, never a crash, a read past
// the end or a huge allocation.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/oflog/oflog.h>

#include "dicom/DicomCodecs.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/LightHistogram.h"
#include "dicom/PixelDecode.h"
#include "dicom/QVPrivateBlock.h"

namespace {
bool Setup() {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    RegisterDicomCodecs();
    RegisterQVPrivateDictionary();
    SetQVPrivateBlockTrace(nullptr);
    // Well below the fuzzer's memory limit; the check itself is what is tested.
    SetMaxDecodedPixelBytes(64u << 20);
    return true;
}

void CountPixels(DcmDataset& dataset) {
    Uint16 bitsAllocated = 0, representation = 0;
    dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    dataset.findAndGetUint16(DCM_PixelRepresentation, representation);
    CLightHistogram histogram;
    if (bitsAllocated == 8) {
        const Uint8* values = nullptr;
        unsigned long count = 0;
        if (dataset.findAndGetUint8Array(DCM_PixelData, values, &count).bad() || values == nullptr) return;
        histogram.Reset(1, representation == 1, 1.1, 1.2, static_cast<int32_t>(count));
        for (unsigned long i = 0; i < count; ++i)
            histogram.Add(representation == 1 ? static_cast<int8_t>(values[i]) : values[i]);
    } else if (bitsAllocated == 16) {
        const Uint16* values = nullptr;
        unsigned long count = 0;
        if (dataset.findAndGetUint16Array(DCM_PixelData, values, &count).bad() || values == nullptr) return;
        histogram.Reset(CLightHistogram::kKind16Bit, representation == 1, 1.1, 1.2,
                        static_cast<int32_t>(count));
        for (unsigned long i = 0; i < count; ++i)
            histogram.Add(representation == 1 ? static_cast<int16_t>(values[i]) : values[i]);
    } else {
        return;
    }
    histogram.Compute(0);
}

// The same bytes as a file: read once into memory, long values left to load
// from those bytes later, after the file itself is gone.
std::string FilePath() {
    return (std::filesystem::temp_directory_path() / ("qv_fuzz_object_" + std::to_string(getpid()) + ".dcm"))
        .string();
}

void ReadFromFile(const uint8_t* data, size_t size, CDicomFileHolder& holder) {
    static const std::string path = FilePath();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        const bool written = std::fwrite(data, 1, size, f) == size;
        std::fclose(f);
        if (written) holder.InitFromPath(path);
    }
    holder.Read();
    std::remove(path.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    // Every other input through a file (the first byte decides, so that the
    // corpus reaches both ways).
    CDicomFileHolder holder;
    if (size > 0 && (data[0] & 1)) {
        ReadFromFile(data, size, holder);
    } else {
        holder.InitFromBuffer(data, size);
        holder.Read();
    }
    if (holder.Status().bad() || holder.Dataset() == nullptr) return 0;
    DcmDataset& dataset = *holder.Dataset();
    holder.ConvertTextToUTF8();
    holder.FindDicomElement(0x00100010);

    CQVPrivateBlock block(&dataset);
    OFString text;
    block.FindAndGetString(QVElement::kBestWindow, text, true);
    QVCustomFields fields(&dataset);
    fields.GetCustomField("Priority");

    // 32-bit samples are narrowed as the import narrows them.
    if (DecodePixelData(dataset).good() && NarrowWideSamples(dataset).good()) CountPixels(dataset);
    return 0;
}
