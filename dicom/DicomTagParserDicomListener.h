#pragma once
// The tag parser that turns the elements of one DICOM object into the fields
// of its DicomObjectInfo record, walking the object with the shared viewer
// tag list; a few handlers read sequence items with the item readers or with
// a nested parse into the same target. Everything the object states about
// sizes and counts is checked against what it carries: a bad value leaves
// its field unset, adds a line to the target's faults and to the log, and
// never makes the parse read past a value or allocate what the object does
// not hold.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dicom/DicomObjectInfo.h"
#include "dicom/DicomTagParser2.h"

class CDisplayFormats;

// One palette colour table of the object (index 0 blue, 1 green, 2 red).
struct SPaletteTable {
    bool descriptorRead = false;
    uint32_t entryCount = 0;  // descriptor value 1; 0 stands for 65536
    uint16_t bitDepth = 0;    // descriptor value 3
    // entryCount entries scaled to 16 bits; empty unless the data held every
    // entry at a bit depth of 8 or 16.
    std::vector<uint16_t> table;
};

// What one parse fills: the record and the values the import keeps beside it.
struct SDicomParseTarget {
    DicomObjectInfo info;
    // From (0002,0010): 1 RLE, 2 the JPEG family, 0 anything else.
    int32_t transferSyntaxKind = 0;
    OptText deviceModel;     // (0018,1018)
    OptText deviceSoftware;  // (0018,1019)
    OptText presentationShape;  // (2050,0020)
    std::array<SPaletteTable, 3> palettes;

    // Settings the parse needs. Notes are read only from objects of SOP class
    // organisationUidRoot + ".1.0.1"; the formats lay out note dates, times
    // and authors (raw values without them).
    std::string organisationUidRoot;
    const CDisplayFormats* formats = nullptr;
    // Frames the pixel data held when the image process took it out before
    // the parse; the checks count them from the dataset otherwise.
    std::optional<uint32_t> framesPresent;

    // One line per fault found in the object, in order of finding.
    std::vector<std::string> faults;
    // Depth of nested parses of sequence items (bounded).
    int nestingDepth = 0;

    bool HasFault(const std::string& part) const;
};

// Reads the current element into the target found in the parse's user data.
class CDicomTagParserDicomListener : public CDicomTagParser2 {
public:
    ~CDicomTagParserDicomListener() override = default;
    void BeginParse(DcmItem* container) override;
    SDicomParseTarget* Target() const { return m_target; }

private:
    SDicomParseTarget* m_target = nullptr;
};

// Reads only the code value and coding scheme designator of a code item.
class CDicomTagParserDicomListenerDCS : public CDicomTagParserDicomListener {
public:
    void BeginParse(DcmItem* container) override;
    std::string codingSchemeDesignator;
    std::string codeValue;
};

// The registrations of the listener: one handler per tag it reads.
class SDicomTagGroupListViewer : public SDicomTagGroupList {
public:
    void RegisterTags() override;
};

// Code Value and Coding Scheme Designator, for CDicomTagParserDicomListenerDCS.
class SDicomTagGroupDCS : public SDicomTagGroupList {
public:
    void RegisterTags() override;
};

// The shared lists, registered once and then only read (any thread).
const SDicomTagGroupList& ViewerTagList();
const SDicomTagGroupList& DCSTagList();

// Parses one dataset, meta header or sequence item into `target` with a
// listener on the stack and the shared viewer list.
void ParseWithViewerList(SDicomParseTarget& target, DcmItem* container);

// A whole object: its text converted to UTF-8 from its Specific Character Set
// (in place), the meta header and the dataset parsed, then the counts
// checked against each other. EC_Normal also when faults were found (they are
// in target.faults); a conversion the installed backend cannot do is a fault
// and the texts stay as stored.
OFCondition ParseDicomObject(SDicomParseTarget& target, DcmItem* metaInfo, DcmItem* dataset);

// The checks that need the whole object: Number of Frames against the
// frames present (one count for every reader), per-frame private arrays and
// overlay data against that count and size.
void CheckParsedObject(SDicomParseTarget& target, DcmItem* dataset);

// Body Part Examined defined term of an anatomic region code; null when the
// code is not listed.
const char* BodyPartOfAnatomicRegion(const std::string& code);
