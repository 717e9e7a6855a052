#pragma once
// Readers of the sequence items that the tag parser listener hands on:
// functional groups of enhanced multi-frame objects, modality and VOI look-up
// tables, ultrasound regions, referenced images, spatial registrations and
// the viewer's private overlay items. Each fills the records of the parsed
// object and returns whether it succeeded; a reader that fails leaves what it
// had filled and the caller drops the record. Sizes stated by the object are
// checked against what it carries before anything is allocated.
#include <cstdint>
#include <string>

#include "dicom/DicomObjectInfo.h"

class DcmElement;
class DcmItem;
class DcmObject;

// One functional group macro sequence (its first item) into `frame`; the
// Derivation Image macro adds referenced UIDs to `info`.
bool ReadFunctionalGroup(DcmObject& element, FrameInfo& frame, DicomObjectInfo& info);

// One item of (0028,3000) or (0028,3010) into `lut`: descriptor (an entry
// count of 0 means 65536), explanation, LUT type and table data, the data
// checked to hold every entry. `signedFirstMapped` follows the pixel
// representation. On a failure `lut.readFailed` is set and `why` says why.
bool ReadLUTItem(DcmItem& item, LUTInfo& lut, bool signedFirstMapped, std::string* why = nullptr);

// One element of a (0018,6011) item into its field and read flag.
bool ReadUltrasoundRegionElement(DcmObject& element, UltrasoundRegionInfo& region);
// Whether a fully read region is usable: every field read, finite values,
// the location box not inverted.
bool IsUsableUltrasoundRegion(const UltrasoundRegionInfo& region, std::string* why = nullptr);

// (0008,1150) and (0008,1155) of an item of (0008,1140); true when both read.
bool ReadReferencedImage(DcmItem& item, ReferencedImagePair& pair);

// One (0070,0308) or (0064,0002) item. A deformation grid whose data does
// not hold dimensions x × y × z × 3 values keeps no vector data.
bool ReadRegistration(DcmItem& item, SpatialRegistrationInfo& registration);

// The overlay record of `group` (0x6000 to 0x601E, even), found or created
// with the object's rows and columns; null for a group outside that range.
OverlayInfo* FindOrAddOverlay(DicomObjectInfo& info, int32_t group);

// An item of the private overlay sequence (71) with the item's own block:
// compression (72) and overlay bytes (73).
bool ReadOverlayItem(DcmItem& item, OverlayInfo& overlay);

// Number text to double as the C library reads it: the leading numeric part,
// 0 when there is none.
double DecimalOf(const std::string& text);
