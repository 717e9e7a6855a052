#pragma once
// Decoder of JPEG 2000 pixel data (1.2.840.10008.1.2.4.90 lossless only and
// .91) on OpenJPEG, for DCMTK's codec list. A frame may be a raw codestream
// or a JP2 file; it may span several fragments.
#include <cstddef>
#include <cstdint>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>

#include "dicom/DecodeOnlyCodec.h"

struct PixelFrameLayout;

// Decodes one JPEG 2000 frame into `out` (layout.frameBytes bytes, samples
// interleaved, 16-bit samples in the machine's byte order). The codestream's
// size, component count and depth must match the layout before anything is
// decoded. `why` receives the reason of a failure.
OFCondition DecodeJ2KFrame(const uint8_t* data, size_t length, const PixelFrameLayout& layout, uint8_t* out,
                           std::string* why);

class J2KCodecParameter : public DcmCodecParameter {
public:
    ~J2KCodecParameter() override = default;
    DcmCodecParameter* clone() const override { return new J2KCodecParameter(); }
    const char* className() const override { return "JPEG 2000 Decoder"; }
};

class J2KCodec : public DecodeOnlyCodec {
public:
    ~J2KCodec() override = default;

    OFCondition decode(const DcmRepresentationParameter* fromRepParam, DcmPixelSequence* pixSeq,
                       DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter* cp,
                       const DcmStack& objStack, OFBool& removeOldRep) const override;

    OFBool canChangeCoding(const E_TransferSyntax oldRepType,
                           const E_TransferSyntax newRepType) const override;

    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter* fromParam,
                                                DcmPixelSequence* fromPixSeq, const DcmCodecParameter* cp,
                                                DcmItem* dataset,
                                                OFString& decompressedColorModel) const override;
};
