#pragma once
// Decoding the pixel data of an object to native (explicit VR little endian)
// form through the codecs registered with DCMTK, after checking what the
// object says of its image against what it carries.
#include <cstdint>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofcond.h>

class DcmDataset;

// Largest decoded pixel data of one object that is accepted (default 2 GiB).
void SetMaxDecodedPixelBytes(uint64_t bytes);
uint64_t MaxDecodedPixelBytes();

// Checks Rows, Columns, Samples per Pixel, Bits Allocated and Number of
// Frames (frames x frame size within the limit; no more frames than
// fragments; native data not shorter than the image needs) and decodes.
// EC_TagNotFound when the object has no pixel data; on a failure the
// reason goes to `why` and to the log, and the pixel data stays as it was.
OFCondition DecodePixelData(DcmDataset& dataset, std::string* why = nullptr);

// Samples of 32 bits made 16-bit ones, which the viewer's pixel pipeline
// keeps, decoding an encapsulated object first (DecodePixelData). Grey
// values that fit in 16 bits keep their values; wider ones are spread over
// the 16-bit range with the Rescale Slope and Intercept changed to match, so
// that modality values, and windows given in them, stay what they were (to
// within one step of the new range). Colour samples keep their 16 highest
// stored bits. Nothing changes for other sample sizes. On a failure the
// reason goes to `why` and the pixel data stays as it was.
OFCondition NarrowWideSamples(DcmDataset& dataset, std::string* why = nullptr);

// Whether the viewer shows pixels of that sample size: it keeps at most 16
// bits a sample (32-bit samples are narrowed first, NarrowWideSamples). Empty when it does, else the reason ("Bits Allocated 32").
// The import and "--check" both ask here, so that they never disagree.
std::string UnshownBitsAllocated(uint16_t bitsAllocated);
