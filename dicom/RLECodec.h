#pragma once
// Decoder of RLE Lossless pixel data (1.2.840.10008.1.2.5) for DCMTK's codec
// list. It is registered before DCMTK's own RLE decoder, so every change of a
// dataset from RLE to an uncompressed transfer syntax runs through it.
//
// Output is colour-by-plane (the layout RLE stores), so the decoder writes
// Planar Configuration 1 into the dataset of a colour image.
#include <cstddef>
#include <cstdint>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>

#include "dicom/DecodeOnlyCodec.h"

// Decodes one RLE fragment (one frame) into `out`, which holds
// samples x bytesPerSample x planeBytes bytes: sample planes one after the
// other, 16- and 32-bit samples in the machine's byte order. Every header value is
// checked against the fragment: segment count, offsets in order and inside
// the fragment, runs inside their plane, each segment filling its plane.
// Returns EC_Normal, EC_CorruptedData or EC_CannotChangeRepresentation (a run
// past its plane); `why` receives the reason of a failure.
OFCondition DecodeRLEFragment(const uint8_t* fragment, size_t length, uint8_t* out, size_t planeBytes,
                              unsigned samples, unsigned bytesPerSample, std::string* why);

class RLECodecParameter : public DcmCodecParameter {
public:
    ~RLECodecParameter() override = default;
    DcmCodecParameter* clone() const override { return new RLECodecParameter(); }
    const char* className() const override { return "RLE Decoder"; }
};

class RLECodec : public DecodeOnlyCodec {
public:
    ~RLECodec() override = default;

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
