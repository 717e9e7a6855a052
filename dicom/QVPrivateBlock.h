#pragma once
// The viewer's own private block "QV group A" in group F215 of a dataset or
// sequence item: best window settings, pixel range, overlays, report and
// plug-in data, the server's study structure and named custom fields.
//
// The block number bb (creator element (F215,00bb), data elements
// (F215,bbxx)) differs from object to object and from item to item. The
// accessor finds the block wherever its creator stands, reserves the lowest
// free slot only when there is none, and moves elements of the two legacy
// blocks (F215,BAxx) and (F215,DAxx) into it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dctag.h>

inline constexpr uint16_t kQVPrivateGroup = 0xF215;
inline constexpr const char* kQVPrivateCreator = "QV group A";
inline constexpr const char* kQVLegacyCreator = "Brenmoor";

// Element numbers inside the block that the viewer reads or writes.
namespace QVElement {
inline constexpr uint16_t kBestWindow = 0x11;
inline constexpr uint16_t kBestLevel = 0x12;
inline constexpr uint16_t kMinPixelValue = 0x13;
inline constexpr uint16_t kMaxPixelValue = 0x14;
inline constexpr uint16_t kPixeldataReference = 0x1D;
inline constexpr uint16_t kActualBitsUsed = 0x1E;
inline constexpr uint16_t kDictationSequence = 0x33;
inline constexpr uint16_t kStudyStateAtReportTime = 0x3A;
inline constexpr uint16_t kStudySequence = 0x62;
inline constexpr uint16_t kSeriesSequence = 0x63;
inline constexpr uint16_t kInstanceSequence = 0x64;
inline constexpr uint16_t kOverlaySequence = 0x71;
inline constexpr uint16_t kOverlayCompression = 0x72;
inline constexpr uint16_t kOverlay = 0x73;
inline constexpr uint16_t kAttachmentType = 0x75;
inline constexpr uint16_t kPluginState = 0x94;
inline constexpr uint16_t kCustomFieldSequence = 0xA0;
inline constexpr uint16_t kFieldName = 0xA1;
inline constexpr uint16_t kFieldValue = 0xA2;
inline constexpr uint16_t kNoteSequence = 0xA3;
}  // namespace QVElement

// "QVItem Private Tag Relocation Error": the block could not be found,
// reserved or its creator written.
extern const OFConditionConst EC_QVPrivateTagRelocation;

// Trace lines of the accessor ("findandget runs" …). They go to the standard
// output unless another sink is set; an empty function silences them.
void SetQVPrivateBlockTrace(std::function<void(const std::string&)> sink);

// Enters the block's elements into DCMTK's data dictionary (done by the first
// accessor; call it at start-up to have it done before threads start).
void RegisterQVPrivateDictionary();

// The new element number of a legacy tag (F215,BAxx) or (F215,DAxx), or -1.
int LegacyElementNumber(uint16_t legacyElement);

class CQVPrivateBlock {
public:
    explicit CQVPrivateBlock(DcmItem* item);

    // Finds or reserves the block and migrates legacy elements, once.
    bool ReservePrivateBlock();
    // Writes the creator of a reserved block; true when it is in place.
    bool WriteCreator();

    OFCondition FindAndGetElement(uint16_t element, DcmElement*& result, bool searchNested);
    OFCondition FindAndGetSequence(uint16_t element, DcmSequenceOfItems*& result, bool searchNested);
    OFCondition FindAndGetSequenceItem(uint16_t element, DcmItem*& result, int itemNumber);
    OFCondition FindAndGetString(uint16_t element, OFString& result, bool searchNested);
    // itemNumber -2 appends a new item.
    OFCondition FindOrCreateSequenceItem(uint16_t element, DcmItem*& result, int itemNumber);
    OFCondition PutAndInsertString(uint16_t element, const char* text, bool replace);
    OFCondition PutAndInsertUint16Array(uint16_t element, const Uint16* values, unsigned long count,
                                        bool replace);
    OFCondition PutAndInsertUint8Array(uint16_t element, const Uint8* bytes, unsigned long count,
                                       bool replace);
    // Inserts a ready element (the item owns it on success); an own legacy
    // tag gets its new tag first.
    OFCondition InsertElement(DcmElement* element, bool replace, bool checkInsertOrder);
    // Takes the element out of the item; the caller owns it. Null when absent.
    DcmElement* RemoveElement(uint16_t element);
    bool GetBlockTag(uint16_t element, DcmTag& tag);
    OFCondition MakeBlockTag(uint16_t element, DcmTag& tag);
    // Whether `object` is element `element` of the block (the block must be known).
    bool IsBlockElement(const DcmObject* object, uint16_t element) const;

    uint16_t BlockBase() const { return m_blockBase; }

private:
    DcmTagKey Key(uint16_t element) const;
    DcmTag Tag(uint16_t element) const;
    bool HasLegacyCreator(uint16_t legacyBlock);
    bool MigrateLegacyBlocks();
    OFCondition PrepareWrite(uint16_t element, DcmTag& tag);

    DcmItem* m_item;
    uint16_t m_blockBase = 0;
    bool m_creatorWritten = false;
    bool m_blockKnown = false;
};

// Reserves the block of `item` and of every item below it, depth first.
void ReserveBlocksInTree(DcmItem* item);
// A block tag addressed by any block number or by its legacy tag becomes
// (F215,10xx) with creator "QV group A" and the dictionary's VR.
void NormalizePrivateTag(const DcmTag& in, DcmTag& out);
// A new empty element of the tag's dictionary VR, creator "QV group A".
DcmElement* NewBlockElement(const DcmTag& tag);
bool IsQVPrivateDataTag(const DcmTagKey& tag);

// The named custom fields of one dataset (sequence A0 of its block).
class QVCustomFields {
public:
    explicit QVCustomFields(DcmItem* dataset);
    virtual ~QVCustomFields() = default;

    // The value of the first field of that name; nullopt when there is none.
    std::optional<std::string> GetCustomField(const std::string& name);
    // Sets or adds a field; a nullopt value deletes it. True on success.
    bool SetCustomField(const std::string& name, const std::optional<std::string>& value);

private:
    DcmItem* m_dataset;
    DcmSequenceOfItems* m_fields = nullptr;
};
