#pragma once
// Operations by which plug-ins (through the exported file functions) and the
// host's writers change a new file's dataset: values by VR, sequences, items
// and elements, walking and removing. Every one reports a DCMTK status.
#include <cstdint>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dctag.h>

class CDicomFileHolder;

// One value as DS text: "%f" while it fits the 16 characters of a DS value
// and keeps the value, else the shortest "%g" form that fits.
std::string DecimalStringValue(double value);

// Stores `data` in `element`: `count` bytes, or a zero-terminated text for
// -1. OB takes the bytes, OW count/2 words; every other VR takes the data as
// text, which DCMTK parses. replace false appends "\" and the text to the
// current value (not for OB, OW, sequences and items).
OFCondition PutElementValue(DcmElement* element, const void* data, long count, bool replace);
OFCondition ReplaceElementValue(DcmElement* element, const void* data, long count);

// Sets an element of the dataset's top level with an explicit VR.
OFCondition CreateElement(CDicomFileHolder& file, uint16_t group, uint16_t element, const void* data,
                          long count, DcmEVR vr, bool replace);

// The element of `tag` at the item's top level, created empty when missing.
// "Invalid VR" (element still returned) when it exists with another VR.
DcmElement* FindOrAddElement(DcmItem* item, const DcmTag& tag, OFCondition& status);

// The sequence of `tag` at the top level of `item` (the dataset when null),
// created when missing.
DcmSequenceOfItems* AddSequence(CDicomFileHolder& file, DcmItem* item, const DcmTag& tag,
                                OFCondition& status);
DcmItem* AddItem(DcmSequenceOfItems* sequence, OFCondition& status);
OFCondition RemoveItem(DcmSequenceOfItems* sequence, DcmItem* item);

DcmSequenceOfItems* GetSequence(DcmItem* item, const DcmTag& tag, OFCondition& status);
DcmItem* GetItem(DcmSequenceOfItems* sequence, unsigned long index, OFCondition& status);
// With a null cursor the first item, else the one after it; stored back.
DcmItem* GetNextItem(DcmSequenceOfItems* sequence, DcmItem*& cursor, OFCondition& status);
// The first element of `tag` in the item or, depth first, inside it.
DcmElement* GetElement(DcmItem* item, const DcmTag& tag, OFCondition& status);
// With a null cursor the item's first element, else the next at the same level.
DcmElement* GetNextElement(DcmItem* item, DcmElement*& cursor, OFCondition& status);
DcmSequenceOfItems* IsSequence(DcmElement* element, OFCondition& status);

// Typed stores of an element; DS elements take float values as "%f" text.
OFCondition SetElementSint16(DcmElement* element, const Sint16* values, unsigned long count);
OFCondition SetElementSint32(DcmElement* element, const Sint32* values, unsigned long count);
OFCondition SetElementUint16(DcmElement* element, const Uint16* values, unsigned long count);
OFCondition SetElementUint32(DcmElement* element, const Uint32* values, unsigned long count);
OFCondition SetElementFloat32(DcmElement* element, const Float32* values, unsigned long count);
OFCondition SetElementFloat64(DcmElement* element, const Float64* values, unsigned long count);

// Typed setters of the dataset's top level of a file.
OFCondition SetDatasetSint16(CDicomFileHolder& file, uint16_t group, uint16_t element, const Sint16* values,
                             unsigned long count);
OFCondition SetDatasetSint32(CDicomFileHolder& file, uint16_t group, uint16_t element, const Sint32* values,
                             unsigned long count);
OFCondition SetDatasetUint16(CDicomFileHolder& file, uint16_t group, uint16_t element, const Uint16* values,
                             unsigned long count);
OFCondition SetDatasetUint32(CDicomFileHolder& file, uint16_t group, uint16_t element, const Uint32* values,
                             unsigned long count);
OFCondition SetDatasetFloat32(CDicomFileHolder& file, uint16_t group, uint16_t element, const Float32* values,
                              unsigned long count);
OFCondition SetDatasetFloat64(CDicomFileHolder& file, uint16_t group, uint16_t element, const Float64* values,
                              unsigned long count);
