#pragma once
// Reading DICOM elements from a container of DCMTK's data model (a data
// set, the meta header, an item, a sequence) the way plug-ins ask for them:
// by tag (searched among the container's own elements first, then into its
// sequences depth first), with a private creator (the tag resolved through
// the creator's reserved block), or by position among the container's
// children; the container that holds an element for one frame of a
// multi-frame object (its per-frame item, else the shared functional groups
// sequence, else the data set). Nothing here throws.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DcmObject;

// The element (or sequence) of that tag in the container; null when none.
// With a private creator the element number's low byte is taken within the
// block the creator reserved in the group.
DcmObject* FindDicomElement(DcmObject* container, uint16_t group, uint16_t element, const char* privateCreator = nullptr);
// Child k of the container (a negative k: the first); null past the end.
DcmObject* DicomChildAt(DcmObject* container, int k);
int DicomChildCount(DcmObject* container);
// The container to read (group, element) in for frame `frame` (from 1; 0:
// not a frame of a multi-frame object) of the data set.
DcmObject* DicomContainerForFrame(DcmObject* dataset, int frame, uint16_t group, uint16_t element);

// The element's whole string value as stored (all values with their
// backslashes); none for a missing element, a non-string, or no value.
std::optional<std::string> DicomStringArray(DcmObject* element);
// The element's value bytes, exactly its length; none for length 0 or when
// the bytes cannot be had.
std::optional<std::vector<uint8_t>> DicomValueBytes(DcmObject* element);
// The printable value text ("DcmSequenceOfItems" for a sequence).
std::optional<std::string> DicomPrintableText(DcmObject* element);
