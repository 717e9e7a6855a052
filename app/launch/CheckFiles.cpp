/*
 * Checks whether DICOM files can be read, converted, decoded and shown, and reports one line for
 * each. CheckDicomFiles hands the paths one by one to CheckDicomFile, which returns at the first
 * step that fails and adds one to exactly one of the three counts. The counts then feed both the
 * log entry and the printed summary. The codecs and the log writer are set up beforehand by the
 * caller, as CheckTool does.
 */
#include "app/launch/CheckFiles.h"

#include <cstdio>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "dicom/DicomFileHolder.h"
#include "dicom/PixelDecode.h"
#include "settings/LogWriter.h"

namespace {

// The Modality as it can be printed: absent or empty, text, or bytes that
// are no text (shown in hexadecimal).
std::string ModalityText(DcmDataset& dataset) {
    std::string value;
    DcmElement* element = nullptr;
    if (dataset.findAndGetElement(DCM_Modality, element).bad() || element == nullptr) return "no Modality";
    if (element->ident() == EVR_UN || element->ident() == EVR_OB) {
        // Written with an unknown VR the element holds the text's bytes,
        // which DCMTK would give as hex numbers ("43\\54").
        Uint8* bytes = nullptr;
        // The length comes from the element, because the bytes need not end with a zero; the
        // padding at the end is stripped below.
        if (element->getUint8Array(bytes).good() && bytes != nullptr)
            value.assign(reinterpret_cast<const char*>(bytes), element->getLength());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
    } else {
        OFString text;
        if (element->getOFStringArray(text).good()) value = text.c_str();
    }
    if (value.empty()) return "no Modality";
    bool text = true;
    // One character outside printable ASCII turns the whole value to hexadecimal. Bytes from 0x80
    // up fail whether char is signed (negative, so below 0x20) or unsigned (not below 0x7F).
    for (const char c : value) text = text && c >= 0x20 && c < 0x7F;
    if (text) return value;
    std::string hex = "Modality not text (";
    // Holds a blank, two hexadecimal digits and the terminator.
    char byte[4];
    // At most 16 bytes are shown, and " ..." tells that there were more. The bytes 01 4D give
    // "Modality not text (01 4D)".
    for (size_t i = 0; i < value.size() && i < 16; ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", static_cast<unsigned char>(value[i]));
        hex += byte;
    }
    return hex + (value.size() > 16 ? " ...)" : ")");
}

std::string Plural(long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

bool TakeCheckArguments(int argc, char** argv, int& i, std::vector<std::string>& files, std::string& error) {
    // argv[i] is the option itself, so reading starts one further on; i ends on the last file
    // taken. A name that begins with "-" ends the list and has to be given as "./-name".
    const size_t before = files.size();
    while (i + 1 < argc && argv[i + 1][0] != '-') files.emplace_back(argv[++i]);
    if (files.size() > before) return true;
    error = "--check needs at least one file";
    return false;
}

std::string CheckDicomFile(const std::string& path, SCheckCounts& counts) {
    CDicomFileHolder holder;
    holder.InitFromPath(path);
    holder.Read();
    if (holder.Status().bad() || !holder.Dataset()) {
        ++counts.failed;
        return path + ": cannot be read (" + holder.Status().text() + ")";
    }
    // The result is judged only after the modality and transfer syntax are known, so that the
    // failure line can name them.
    const OFCondition converted = holder.ConvertTextToUTF8();
    DcmDataset& dataset = *holder.Dataset();
    const std::string modality = ModalityText(dataset);
    const std::string syntax = DcmXfer(static_cast<E_TransferSyntax>(holder.TransferSyntax())).getXferName();
    if (converted.bad()) {
        ++counts.failed;
        return path + ": " + modality + ", " + syntax + ": its text cannot be converted to UTF-8 (" +
               converted.text() + ")";
    }
    // An object without pixel data is no failure: it has its own count, and the whole check can
    // still succeed.
    if (!dataset.tagExists(DCM_PixelData)) {
        ++counts.withoutPixelData;
        return path + ": " + modality + ", no pixel data (" + syntax + ")";
    }
    Uint16 rows = 0, columns = 0;
    dataset.findAndGetUint16(DCM_Rows, rows);
    dataset.findAndGetUint16(DCM_Columns, columns);
    Sint32 frames = 1;
    // The failed lookup may have overwritten the starting value, so the single frame is set again.
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad()) frames = 1;
    // Put together before decoding, so that the outcomes below all begin with the sizes and
    // transfer syntax as the file gave them.
    const std::string image = path + ": " + modality + ", " + std::to_string(columns) + " columns × " +
                              std::to_string(rows) + " rows, " + Plural(frames, "frame", "frames") + ", " + syntax;
    std::string why;
    const OFCondition decoded = DecodePixelData(dataset, &why);
    if (decoded.bad()) {
        ++counts.failed;
        return image + ": cannot be decoded: " + (why.empty() ? decoded.text() : why);
    }
    // As the import does: 32-bit samples are narrowed for the viewer.
    if (const OFCondition narrowed = NarrowWideSamples(dataset, &why); narrowed.bad()) {
        ++counts.failed;
        return image + ": decoded, but the viewer cannot show it: " + (why.empty() ? narrowed.text() : why);
    }
    // Decoded is not enough: the viewer must be able to show it.
    Uint16 bitsAllocated = 0;
    // Read after the narrowing, which may have changed it; the value in the file could still be
    // the wide one.
    dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    // An empty text means that the viewer can show this sample size; otherwise the text is the
    // reason it cannot.
    if (const std::string unshown = UnshownBitsAllocated(bitsAllocated); !unshown.empty()) {
        ++counts.failed;
        return image + ": decoded, but the viewer cannot show it: " + unshown;
    }
    ++counts.decoded;
    return image + ": decoded";
}

namespace {
// Shared by the log entry and the summary, so both give the same figures, such as "1 file decoded,
// 0 without pixel data, 2 failed".
std::string CountsText(const SCheckCounts& counts) {
    return Plural(static_cast<long>(counts.decoded), "file decoded", "files decoded") + ", " +
           std::to_string(counts.withoutPixelData) + " without pixel data, " + std::to_string(counts.failed) +
           " failed";
}
}  // namespace

std::string CheckSummary(const SCheckCounts& counts, const std::string& logPath) {
    return CountsText(counts) + "; log: " + (logPath.empty() ? std::string("none") : logPath);
}

bool CheckDicomFiles(const std::vector<std::string>& paths) {
    SCheckCounts counts;
    // A file that fails does not stop the run; the files after it are still checked.
    for (const std::string& path : paths) std::printf("%s\n", CheckDicomFile(path, counts).c_str());
    // The log file is named when its writer first writes; wait for that, so
    // that the summary names the file the lines went to.
    CLogWriter& log = TheLogWriter();
    LogPerfEvent(("Check: " + CountsText(counts)).c_str());
    log.Flush();
    std::printf("%s\n", CheckSummary(counts, log.FilePath().string()).c_str());
    // Files without pixel data do not count against the result, and an empty list succeeds.
    return counts.failed == 0;
}
