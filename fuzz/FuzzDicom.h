#pragma once
// What every fuzz target that reads whole objects sets up once: quiet
// logging, the codecs and the private dictionary, and a decoded-pixel limit.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "dicom/DicomCodecs.h"
#include "dicom/PixelDecode.h"
#include "dicom/QVPrivateBlock.h"

inline void SetUpDicomFuzzing() {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    RegisterDicomCodecs();
    RegisterQVPrivateDictionary();
    SetQVPrivateBlockTrace(nullptr);
    // Well below the fuzzer's memory limit; the checks themselves are tested.
    SetMaxDecodedPixelBytes(64u << 20);
}
