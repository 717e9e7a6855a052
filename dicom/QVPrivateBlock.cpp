/*
 * Gives access to the private elements of group F215 by their low byte alone, whichever block
 * number an item happens to use. The table of elements feeds the DCMTK dictionary, the moves from
 * legacy tags and the creation of new elements. An accessor finds its item's block on first use,
 * moves legacy elements into it at that moment, and writes the creator element only before a write
 * or when legacy values have to be stored. Lookups that descend into sequences make a new accessor
 * for each item, since block numbers are valid within one item only. The custom fields at the end
 * are built on these accessors and keep a pointer into the dataset they were given.
 */
#include "dicom/QVPrivateBlock.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcerror.h>

// Stands for every way of having no usable block: a null item, creator slots 10 to FF all taken by
// others, or a creator element that could not be written.
const OFConditionConst EC_QVPrivateTagRelocation = {0x0F00, 6, OF_error,
                                                    "QVItem Private Tag Relocation Error"};

namespace {

// One element of the block. The row with element 0x62 and legacy 0xDA31 describes (F215,1062) when
// the block is 10, (F215,1162) when it is 11, and the fixed tag (F215,DA31) of old data. The VR
// goes into the dictionary and also decides how Retag converts a legacy value.
struct BlockEntry {
    uint16_t element;
    const char* keyword;
    DcmEVR vr;
    int vmMin;
    int vmMax;        // -1: any number
    uint16_t legacy;  // (F215,legacy) of earlier versions, 0 for none
};

// The block's elements with their value representations and legacy tags.
constexpr BlockEntry kBlockEntries[] = {
    {0x01, "QVReport", EVR_LT, 1, 1, 0xBA01},
    {0x02, "QVStatus", EVR_IS, 1, 1, 0xBA02},
    {0x03, "QVFigure", EVR_LT, 1, 1, 0xBA03},
    {0x04, "QVDictation", EVR_UT, 1, 1, 0xBA04},
    {0x05, "QVImpression", EVR_LT, 1, 1, 0xBA05},
    {0x06, "QVNormalIndication", EVR_CS, 1, 1, 0xBA06},
    {0x07, "BiRadsCode", EVR_CS, 1, 1, 0xBA07},
    {0x0A, "QVHtmlImpressions", EVR_ST, 1, 1, 0xDA71},
    {0x0B, "QVImpressionsChecksum", EVR_LO, 1, 1, 0xDA72},
    {0x0C, "QVHtmlInterpretationText", EVR_ST, 1, 1, 0xDA73},
    {0x0D, "QVInterpretationTextChecksum", EVR_LO, 1, 1, 0xDA74},
    {0x0E, "QVDictationSound", EVR_OB, 1, 1, 0xBA31},
    {0x10, "QVDataStructuresVersion", EVR_IS, 1, 1, 0xBA00},
    {0x11, "BestWindow", EVR_DS, 1, -1, 0xBA11},
    {0x12, "BestLevel", EVR_DS, 1, -1, 0xBA12},
    {0x13, "QVMinPixelValue", EVR_SL, 1, 1, 0xBA21},
    {0x14, "QVMaxPixelValue", EVR_SL, 1, 1, 0xBA22},
    {0x15, "QVLastModifiedDate", EVR_DA, 1, 1, 0xBA51},
    {0x16, "QVLastModifiedTime", EVR_TM, 1, 1, 0xBA52},
    {0x17, "QVAcquisitionDate", EVR_DA, 1, 1, 0xBA53},
    {0x18, "QVAcquisitionTime", EVR_TM, 1, 1, 0xBA54},
    {0x1A, "QVThumbnailSequence", EVR_SQ, 1, 1, 0xBA41},
    {0x1B, "QVThumbnail", EVR_OB, 1, 1, 0xBA42},
    {0x1D, "PixeldataReference", EVR_LT, 1, -1, 0xBABA},
    {0x1E, "ActualBitsUsed", EVR_US, 1, -1, 0xDADA},
    {0x21, "RequestingPhysicianAddress", EVR_ST, 1, 1, 0xBA71},
    {0x22, "RequestingPhysicianEmailAddress", EVR_LO, 1, 1, 0xBA72},
    {0x23, "RequestingPhysicianFaxNumber", EVR_SH, 1, 1, 0xBA73},
    {0x24, "RequestingPhysicianPhoneNumber", EVR_SH, 1, 1, 0xBA74},
    {0x25, "RequestingPhysicianPager", EVR_SH, 1, 1, 0xBA75},
    {0x2A, "QVProcCPT4Code", EVR_CS, 1, -1, 0xBA61},
    {0x2B, "QVICD9Code", EVR_CS, 1, -1, 0xBA62},
    {0x31, "QVResultsSequence", EVR_SQ, 1, 1, 0xBA81},
    {0x32, "QVInterpretationSequence", EVR_SQ, 1, 1, 0xBA82},
    {0x33, "QVDictationSequence", EVR_SQ, 1, 1, 0xBA83},
    {0x34, "QVReferencedResultsUID", EVR_UI, 1, 1, 0xBA91},
    {0x35, "QVReferencedInterpretationUID", EVR_UI, 1, 1, 0xBA92},
    {0x36, "QVReferencedDictationUID", EVR_UI, 1, 1, 0xBA93},
    {0x37, "QVResultsSentTo", EVR_AE, 1, -1, 0xBAA0},
    {0x38, "QVInterpretationSentTo", EVR_AE, 1, -1, 0xBAA1},
    {0x3A, "QVStudyStateAtReportTime", EVR_UT, 1, 1, 0xDA80},
    {0x41, "QVCreateOnlySequence", EVR_SQ, 1, 1, 0xDA01},
    {0x42, "QVAppendSequence", EVR_SQ, 1, 1, 0xDA02},
    {0x43, "QVOverWriteSequence", EVR_SQ, 1, 1, 0xDA03},
    {0x44, "QVRemoveSequence", EVR_SQ, 1, 1, 0xDA04},
    {0x45, "ObsoleteStatus", EVR_CS, 1, 1, 0},
    {0x46, "ObsoleteObjectSequence", EVR_SQ, 1, 1, 0},
    {0x47, "InvalidateDate", EVR_DA, 1, 1, 0},
    {0x48, "InvalidateTime", EVR_TM, 1, 1, 0},
    {0x49, "InvalidatedSeriesSequence", EVR_SQ, 1, 1, 0},
    {0x51, "QVUser1", EVR_ST, 1, 1, 0xDA11},
    {0x52, "QVUser2", EVR_LO, 1, 1, 0xDA12},
    {0x53, "QVUser3", EVR_LO, 1, 1, 0xDA13},
    {0x54, "QVUser4", EVR_LO, 1, 1, 0xDA14},
    {0x55, "QVUser5", EVR_LO, 1, 1, 0xDA15},
    {0x56, "QVUser6", EVR_LO, 1, 1, 0},
    {0x57, "QVUser7", EVR_SH, 1, 1, 0},
    {0x58, "QVUser8", EVR_SH, 1, 1, 0},
    {0x59, "QVUser9", EVR_SH, 1, 1, 0},
    {0x5A, "QVUser10", EVR_SH, 1, 1, 0},
    {0x61, "QVFolder", EVR_LO, 1, 1, 0xDA21},
    {0x62, "QVStudySequence", EVR_SQ, 1, 1, 0xDA31},
    {0x63, "QVSeriesSequence", EVR_SQ, 1, 1, 0xDA32},
    {0x64, "QVInstanceSequence", EVR_SQ, 1, 1, 0xDA33},
    {0x65, "QVModifiedSOPInstanceUID", EVR_UI, 1, 1, 0xDA38},
    {0x6A, "QVPropertySequence", EVR_SQ, 1, 1, 0xDA41},
    {0x6B, "QVPropertyName", EVR_LO, 1, 1, 0xDA42},
    {0x6C, "QVPropertyValue", EVR_LT, 1, 1, 0xDA43},
    {0x71, "QVOverlaySequence", EVR_SQ, 1, 1, 0xDA51},
    {0x72, "QVOverlayCompression", EVR_CS, 1, 1, 0xDA52},
    {0x73, "QVOverlay", EVR_OB, 1, 1, 0xDA53},
    {0x74, "NumberOfPACSAttachments", EVR_US, 1, 1, 0},
    {0x75, "AttachmentType", EVR_CS, 1, 1, 0},
    {0x76, "QVProposedStudyInstanceUID", EVR_UI, 1, 1, 0xDA61},
    {0x77, "QVSchedulerOrderNumber", EVR_SH, 1, 1, 0},
    {0x78, "QVWarningIndicator", EVR_LO, 1, 1, 0},
    {0x79, "NumberOfSchedulerAttachments", EVR_US, 1, 1, 0},
    {0x7A, "QVProcedureSequence", EVR_SQ, 1, 1, 0xDA62},
    {0x7B, "QVPerformedProcedureStepSequence", EVR_SQ, 1, 1, 0xDA63},
    {0x80, "QVHL7MessageTrigger", EVR_CS, 1, 1, 0},
    {0x81, "QVLastMessageTriggered", EVR_CS, 1, 1, 0},
    {0x82, "ReadingLocationRegisteredID", EVR_LO, 1, 1, 0},
    {0x83, "ReadingLocationName", EVR_LO, 1, 1, 0},
    {0x84, "ReadingLocationAddress", EVR_ST, 1, 1, 0},
    {0x85, "DerivationHistorySequence", EVR_SQ, 1, 1, 0},
    {0x86, "DerivationOperation", EVR_CS, 1, 1, 0},
    {0x87, "SourceStudyInstanceUID", EVR_UI, 1, -1, 0},
    {0x88, "TargetStudyInstanceUID", EVR_UI, 1, -1, 0},
    {0x89, "DerivationDateTime", EVR_DT, 1, 1, 0},
    {0x90, "BlueLineData", EVR_OB, 1, 1, 0},
    {0x94, "QVPluginState", EVR_OB, 1, 1, 0xBA94},
    {0xA0, "QVCustomFieldSequence", EVR_SQ, 1, 1, 0},
    {0xA1, "QVFieldName", EVR_LO, 1, 1, 0},
    {0xA2, "QVFieldValue", EVR_UT, 1, 1, 0},
    {0xA3, "NoteSequence", EVR_SQ, 1, 1, 0},
    {0xA4, "UserID", EVR_LO, 1, 1, 0},
};

// High byte of the legacy data tags and also the element number of their creator: (F215,00BA) is
// the creator of (F215,BA00) to (F215,BAFF).
constexpr uint16_t kLegacyBlockBA = 0xBA;
constexpr uint16_t kLegacyBlockDA = 0xDA;

// Guards TraceSink. Both are function-local statics, so they are built on first use and can be
// used from the static initialisation of other source files.
std::mutex& TraceLock() {
    static std::mutex lock;
    return lock;
}
// Must be read or replaced only while TraceLock is held. Until a sink is set, each line goes to
// standard output.
std::function<void(const std::string&)>& TraceSink() {
    static std::function<void(const std::string&)> sink = [](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
    };
    return sink;
}

// Copies the sink under the lock and calls it after the lock is released. A sink may therefore
// trace or install another sink itself; with the non-recursive mutex still held, that would
// deadlock. An empty sink drops the text.
void Trace(const char* text) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> guard(TraceLock());
        sink = TraceSink();
    }
    if (sink) sink(text);
}

// Looks at the low byte only, so 0x62, 0x1062 and 0x1162 find the same row. Null for a number the
// table does not list, such as 0x08.
const BlockEntry* EntryOf(uint16_t element) {
    for (const BlockEntry& entry : kBlockEntries)
        if (entry.element == (element & 0xFF)) return &entry;
    return nullptr;
}

// True for the VRs whose value is character text. Retag moves these as strings and the others as
// binary numbers or bytes.
bool IsStringVR(DcmEVR vr) {
    switch (vr) {
        case EVR_AE:
        case EVR_AS:
        case EVR_CS:
        case EVR_DA:
        case EVR_DS:
        case EVR_DT:
        case EVR_IS:
        case EVR_LO:
        case EVR_LT:
        case EVR_PN:
        case EVR_SH:
        case EVR_ST:
        case EVR_TM:
        case EVR_UI:
        case EVR_UT:
        case EVR_UC:
        case EVR_UR:
            return true;
        default:
            return false;
    }
}

// Builds each value from its bytes, lowest first: 34 12 becomes 0x1234 for a 16-bit type. Bytes
// left over at the end that do not fill a whole value are dropped, so 5 bytes give one 32-bit
// value.
template <typename T>
std::vector<T> LittleEndianValues(const std::vector<uint8_t>& bytes) {
    std::vector<T> values(bytes.size() / sizeof(T));
    for (size_t i = 0; i < values.size(); ++i) {
        uint64_t raw = 0;
        for (size_t b = 0; b < sizeof(T); ++b)
            raw |= static_cast<uint64_t>(bytes[i * sizeof(T) + b]) << (8 * b);
        std::memcpy(&values[i], &raw, sizeof(T));  // little-endian host
    }
    return values;
}

// A copy of `legacy` under `tag`: the same value, in an element of the
// tag's VR. A legacy element read without a dictionary entry arrives as raw
// bytes (UN) and is interpreted by the new VR. Null when it cannot be moved.
DcmElement* Retag(DcmElement* legacy, const DcmTag& tag) {
    // The items are moved and not copied, which leaves the legacy sequence empty. Deleting it
    // afterwards does not touch them.
    if (legacy->ident() == EVR_SQ) {
        if (tag.getEVR() != EVR_SQ) return nullptr;
        auto* source = static_cast<DcmSequenceOfItems*>(legacy);
        auto* moved = new DcmSequenceOfItems(tag);
        while (source->card() > 0) moved->append(source->remove(0UL));
        return moved;
    }
    DcmElement* created = nullptr;
    if (DcmItem::newDicomElementWithVR(created, tag).bad() || created == nullptr) return nullptr;
    const DcmEVR vr = tag.getEVR();
    OFCondition status;
    // Text that already has the right VR is taken over as one string with all its values, so a
    // multi-valued element keeps its backslashes.
    if (legacy->getVR() == vr && IsStringVR(vr)) {
        OFString text;
        status = legacy->getOFStringArray(text, OFFalse);
        if (status.good()) status = created->putOFStringArray(text);
    } else {
        // Anything else goes through its raw bytes, requested in little-endian order because
        // LittleEndianValues expects that. An empty value skips the read, leaves the status good
        // and gives an empty new element.
        std::vector<uint8_t> bytes(legacy->getLength());
        if (!bytes.empty())
            status = legacy->getPartialValue(bytes.data(), 0, static_cast<Uint32>(bytes.size()), nullptr,
                                             EBO_LittleEndian);
        if (status.good()) {
            if (IsStringVR(vr)) {
                // DICOM pads text to an even length with a space, or with a null byte for UIDs.
                // The three characters 1.2 arrive as four bytes and lose the padding here.
                std::string text(bytes.begin(), bytes.end());
                while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
                status = created->putString(text.c_str());
            } else if (vr == EVR_US) {
                auto v = LittleEndianValues<Uint16>(bytes);
                status = created->putUint16Array(v.data(), static_cast<unsigned long>(v.size()));
            } else if (vr == EVR_SL) {
                auto v = LittleEndianValues<Sint32>(bytes);
                status = created->putSint32Array(v.data(), static_cast<unsigned long>(v.size()));
            } else if (vr == EVR_OB) {
                status = created->putUint8Array(bytes.data(), static_cast<unsigned long>(bytes.size()));
            } else {
                // The remaining VR in the table is SQ, so this is reached when the new tag is a
                // sequence but the legacy element was not read as one. The caller gets null.
                status = EC_IllegalCall;
            }
        }
    }
    if (status.bad()) {
        delete created;
        return nullptr;
    }
    return created;
}

}  // namespace

// Replaces the sink for all threads; an empty function turns tracing off. A Trace call that has
// already copied the old sink may still run it after this returns, so whatever that sink refers to
// must outlive such calls.
void SetQVPrivateBlockTrace(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> guard(TraceLock());
    TraceSink() = std::move(sink);
}

// Can be called often and from several threads: call_once fills the dictionary a single time and
// makes later callers wait until it is filled. Tag and NormalizePrivateTag depend on it, because
// they get the VR by looking up the creator.
void RegisterQVPrivateDictionary() {
    static std::once_flag once;
    // Private entries are keyed by creator and the element's low byte, so
    // they serve every block number.
    std::call_once(once, [] {
        // The write lock must be released again by wrunlock, otherwise the next dictionary lookup
        // blocks. The dictionary takes ownership of the entries.
        DcmDataDictionary& dictionary = dcmDataDict.wrlock();
        for (const BlockEntry& entry : kBlockEntries)
            dictionary.addEntry(new DcmDictEntry(kQVPrivateGroup, entry.element, DcmVR(entry.vr),
                                                 entry.keyword, entry.vmMin, entry.vmMax, "private", OFTrue,
                                                 kQVPrivateCreator));
        dcmDataDict.wrunlock();
    });
}

// Compares all 16 bits: 0xBA11 gives 0x11 and 0xDA31 gives 0x62. Rows without a legacy tag hold 0
// and are passed over, so an argument of 0 gives -1 like any other unknown number.
int LegacyElementNumber(uint16_t legacyElement) {
    for (const BlockEntry& entry : kBlockEntries)
        if (entry.legacy != 0 && entry.legacy == legacyElement) return entry.element;
    return -1;
}

// Does not look at the item yet; the block is searched on first use. A null item is accepted and
// makes ReservePrivateBlock fail. The item is not owned and must outlive the accessor.
CQVPrivateBlock::CQVPrivateBlock(DcmItem* item) : m_item(item) {
    RegisterQVPrivateDictionary();
}

// Meaningful only after ReservePrivateBlock has set the base. With base 0x1100, element 0x63 gives
// (F215,1163); higher bits of the argument are cut off, so 0x1063 gives the same key.
DcmTagKey CQVPrivateBlock::Key(uint16_t element) const {
    return DcmTagKey(kQVPrivateGroup, static_cast<Uint16>(m_blockBase | (element & 0xFF)));
}

// Passing the creator lets DCMTK find the private dictionary entry, and with it the VR that Retag
// and the put methods work with.
DcmTag CQVPrivateBlock::Tag(uint16_t element) const {
    return DcmTag(Key(element), kQVPrivateCreator);
}

// Finds or chooses the block once and remembers it. If another program holds slot 10 and ours is
// 12, the base becomes 0x1200 although 11 is free. A chosen free slot is not written to the item
// here, so a mere lookup adds no creator unless legacy values are moved.
bool CQVPrivateBlock::ReservePrivateBlock() {
    if (m_blockKnown) return true;
    if (m_item == nullptr) return false;
    // Our creator may stand in any slot, also behind free ones (another
    // program may have removed its block); only when it is nowhere is the
    // lowest free slot reserved, so that a second block is never made.
    // One pass over the item's elements finds the used creator slots.
    bool used[0x100] = {};
    uint16_t ours = 0;
    for (DcmObject* object = m_item->nextInContainer(nullptr); object != nullptr;
         object = m_item->nextInContainer(object)) {
        const DcmTagKey key = object->getTag();
        if (key.getGroup() != kQVPrivateGroup || key.getElement() < 0x10 || key.getElement() > 0xFF) continue;
        const uint16_t slot = key.getElement();
        used[slot] = true;
        OFString text;
        // The first slot with our creator wins; later ones are only marked as used.
        if (ours == 0 && object->isLeaf() && static_cast<DcmElement*>(object)->getOFString(text, 0).good() &&
            text == kQVPrivateCreator)
            ours = slot;
    }
    uint16_t firstFree = 0;
    for (uint16_t slot = 0x10; slot <= 0xFF && firstFree == 0; ++slot)
        if (!used[slot]) firstFree = slot;
    if (ours != 0) {
        m_blockBase = static_cast<uint16_t>(ours << 8);
        m_creatorWritten = true;
    } else if (firstFree != 0) {
        m_blockBase = static_cast<uint16_t>(firstFree << 8);
        m_creatorWritten = false;
    } else {
        // All 240 slots from 10 to FF belong to others. The block stays unknown, so the next call
        // searches again.
        return false;
    }
    // Must be set before the migration: WriteCreator refuses to run while the block is unknown,
    // and the new tags are built from the base.
    m_blockKnown = true;
    return MigrateLegacyBlocks();
}

// The slot number is the high byte of the base: 0x1000 gives the creator element (F215,0010). Does
// nothing when the creator was found in the item or has been written before.
bool CQVPrivateBlock::WriteCreator() {
    if (m_creatorWritten) return true;
    if (!m_blockKnown) return false;
    const DcmTagKey creator(kQVPrivateGroup, static_cast<Uint16>(m_blockBase >> 8));
    m_creatorWritten = m_item->putAndInsertString(DcmTag(creator, EVR_LO), kQVPrivateCreator, OFTrue).good();
    return m_creatorWritten;
}

// A missing creator counts as ours, so legacy elements without one are migrated too. Only a
// creator with a different text marks the block as belonging to another program.
bool CQVPrivateBlock::HasLegacyCreator(uint16_t legacyBlock) {
    OFString text;
    const OFCondition status =
        m_item->findAndGetOFString(DcmTagKey(kQVPrivateGroup, legacyBlock), text, 0, OFFalse);
    return status.bad() || text == kQVLegacyCreator;
}

// Moves every element of our legacy blocks to its number in the current block, for example
// (F215,DA32) to (F215,1063) with base 0x1000. Legacy numbers that the table does not know, and
// values that Retag cannot convert, are not carried over.
bool CQVPrivateBlock::MigrateLegacyBlocks() {
    const bool ownBA = HasLegacyCreator(kLegacyBlockBA);
    const bool ownDA = HasLegacyCreator(kLegacyBlockDA);
    if (!ownBA && !ownDA) return true;

    // The elements are collected first and removed afterwards, because removing one while
    // nextInContainer walks the item would pull away the element the walk continues from.
    std::vector<DcmElement*> legacy;
    for (DcmObject* object = m_item->nextInContainer(nullptr); object != nullptr;
         object = m_item->nextInContainer(object)) {
        const DcmTagKey key = object->getTag();
        if (key.getGroup() != kQVPrivateGroup) continue;
        const uint16_t high = key.getElement() >> 8;
        if ((high == kLegacyBlockBA && ownBA) || (high == kLegacyBlockDA && ownDA))
            legacy.push_back(static_cast<DcmElement*>(object));
    }
    std::vector<DcmElement*> held;
    for (DcmElement* element : legacy) {
        // Removing only detaches the element from the item, so it has to be deleted once Retag has
        // taken its value.
        m_item->remove(element);
        const int target = LegacyElementNumber(element->getTag().getElement());
        DcmElement* moved = target < 0 ? nullptr : Retag(element, Tag(static_cast<uint16_t>(target)));
        if (moved != nullptr) held.push_back(moved);
        delete element;
    }
    // The legacy creators go as well, since nothing is left in their blocks. When there was none,
    // remove returns null and delete does nothing.
    if (ownBA) delete m_item->remove(DcmTagKey(kQVPrivateGroup, kLegacyBlockBA));
    if (ownDA) delete m_item->remove(DcmTagKey(kQVPrivateGroup, kLegacyBlockDA));
    // With nothing to move, the item gets no creator element. From here on the held elements
    // belong to no item, so each must be either inserted or deleted.
    if (held.empty()) return true;
    if (!WriteCreator()) {
        for (DcmElement* element : held) delete element;
        return false;
    }
    for (DcmElement* element : held)
        if (m_item->insert(element, OFFalse).bad()) delete element;  // the block's own value stays
    return true;
}

// Searches this item first and then, if asked, the items of all its sequences, standard ones
// included, depth first. The result still belongs to its item and must not be deleted by the
// caller.
OFCondition CQVPrivateBlock::FindAndGetElement(uint16_t element, DcmElement*& result, bool searchNested) {
    Trace("findandgetelement runs");
    result = nullptr;
    if (!ReservePrivateBlock()) {
        Trace("couldn't calc");
        return EC_QVPrivateTagRelocation;
    }
    OFCondition status = m_item->findAndGetElement(Key(element), result, OFFalse);
    // Only a missing element leads into the nested items; a hit or any other error is returned at
    // once.
    if (status != EC_TagNotFound || !searchNested) return status;
    // Every item has its own block number, so each is searched with its own accessor.
    for (DcmObject* object = m_item->nextInContainer(nullptr); object != nullptr;
         object = m_item->nextInContainer(object)) {
        if (object->ident() != EVR_SQ) continue;
        auto* sequence = static_cast<DcmSequenceOfItems*>(object);
        for (unsigned long i = 0; i < sequence->card(); ++i) {
            CQVPrivateBlock nested(sequence->getItem(i));
            status = nested.FindAndGetElement(element, result, true);
            if (status != EC_TagNotFound) return status;
        }
    }
    result = nullptr;
    return EC_TagNotFound;
}

OFCondition CQVPrivateBlock::FindAndGetSequence(uint16_t element, DcmSequenceOfItems*& result,
                                                bool searchNested) {
    Trace("findandget runs");
    result = nullptr;
    DcmElement* found = nullptr;
    const OFCondition status = FindAndGetElement(element, found, searchNested);
    if (status.bad()) return status;
    // An element that is present under this number but is not a sequence is reported as a wrong VR
    // and not as missing.
    if (found == nullptr || found->ident() != EVR_SQ) return EC_InvalidVR;
    result = static_cast<DcmSequenceOfItems*>(found);
    return EC_Normal;
}

OFCondition CQVPrivateBlock::FindAndGetSequenceItem(uint16_t element, DcmItem*& result, int itemNumber) {
    Trace("findandget runs");
    result = nullptr;
    if (!ReservePrivateBlock()) {
        Trace("couldn't calc");
        return EC_QVPrivateTagRelocation;
    }
    return m_item->findAndGetSequenceItem(Key(element), result, itemNumber);
}

// Returns all values of a multi-valued element in one string, separated by backslashes. The result
// is empty when the element is not found.
OFCondition CQVPrivateBlock::FindAndGetString(uint16_t element, OFString& result, bool searchNested) {
    Trace("findandget runs");
    result.clear();
    DcmElement* found = nullptr;
    const OFCondition status = FindAndGetElement(element, found, searchNested);
    if (status.bad()) return status;
    return found->getOFStringArray(result);
}

// Common first step of the writing methods. The creator is in the item before any data element is,
// because elements of a private block cannot be attributed without it. The tag is set only on
// success.
OFCondition CQVPrivateBlock::PrepareWrite(uint16_t element, DcmTag& tag) {
    if (!ReservePrivateBlock()) {
        Trace("couldn't calc");
        return EC_QVPrivateTagRelocation;
    }
    if (!WriteCreator()) {
        Trace("couldn't reserve");
        return EC_QVPrivateTagRelocation;
    }
    tag = Tag(element);
    return EC_Normal;
}

OFCondition CQVPrivateBlock::FindOrCreateSequenceItem(uint16_t element, DcmItem*& result, int itemNumber) {
    Trace("putinsert runs");
    result = nullptr;
    DcmTag tag;
    const OFCondition status = PrepareWrite(element, tag);
    if (status.bad()) return status;
    return m_item->findOrCreateSequenceItem(tag, result, itemNumber);
}

OFCondition CQVPrivateBlock::PutAndInsertString(uint16_t element, const char* text, bool replace) {
    Trace("putinsert runs");
    DcmTag tag;
    const OFCondition status = PrepareWrite(element, tag);
    if (status.bad()) return status;
    return m_item->putAndInsertString(tag, text, replace);
}

OFCondition CQVPrivateBlock::PutAndInsertUint16Array(uint16_t element, const Uint16* values,
                                                     unsigned long count, bool replace) {
    Trace("putinsert runs");
    DcmTag tag;
    const OFCondition status = PrepareWrite(element, tag);
    if (status.bad()) return status;
    return m_item->putAndInsertUint16Array(tag, values, count, replace);
}

OFCondition CQVPrivateBlock::PutAndInsertUint8Array(uint16_t element, const Uint8* bytes, unsigned long count,
                                                    bool replace) {
    Trace("putinsert runs");
    DcmTag tag;
    const OFCondition status = PrepareWrite(element, tag);
    if (status.bad()) return status;
    return m_item->putAndInsertUint8Array(tag, bytes, count, replace);
}

// On success the element belongs to the item, or has been deleted after its value was moved, so
// the caller must not use the pointer again. A legacy tag is translated, for instance (F215,BA11)
// to number 0x11 of the current block; any other element goes in under the tag it already has.
OFCondition CQVPrivateBlock::InsertElement(DcmElement* element, bool replace, bool checkInsertOrder) {
    Trace("putinsert runs");
    if (element == nullptr) return EC_IllegalCall;
    DcmTag tag;
    // Called only to reserve the block and write the creator; the tag for number 0 is not used.
    OFCondition status = PrepareWrite(0, tag);
    if (status.bad()) return status;
    const DcmTagKey key = element->getTag();
    const uint16_t high = key.getElement() >> 8;
    if (key.getGroup() == kQVPrivateGroup && (high == kLegacyBlockBA || high == kLegacyBlockDA) &&
        HasLegacyCreator(high)) {
        const int target = LegacyElementNumber(key.getElement());
        if (target >= 0) {
            DcmElement* moved = Retag(element, Tag(static_cast<uint16_t>(target)));
            if (moved == nullptr) return EC_InvalidVR;
            status = m_item->insert(moved, replace, checkInsertOrder);
            if (status.bad()) {
                delete moved;
                return status;
            }
            delete element;
            return EC_Normal;
        }
    }
    return m_item->insert(element, replace, checkInsertOrder);
}

// The removed element passes to the caller, who has to delete it. Null when the item has no such
// element or no block.
DcmElement* CQVPrivateBlock::RemoveElement(uint16_t element) {
    Trace("putinsert runs");
    if (!ReservePrivateBlock()) {
        Trace("couldn't calc");
        return nullptr;
    }
    return m_item->remove(Key(element));
}

bool CQVPrivateBlock::GetBlockTag(uint16_t element, DcmTag& tag) {
    if (!ReservePrivateBlock() || !WriteCreator()) return false;
    tag = Tag(element);
    return true;
}

OFCondition CQVPrivateBlock::MakeBlockTag(uint16_t element, DcmTag& tag) {
    Trace("putinsert runs");
    return PrepareWrite(element, tag);
}

// Does not search for the block itself: the answer is false until some other method has made it
// known.
bool CQVPrivateBlock::IsBlockElement(const DcmObject* object, uint16_t element) const {
    return m_blockKnown && object != nullptr && DcmTagKey(object->getTag()) == Key(element);
}

// The accessor is dropped again and a free slot it chose is not recorded, so the lasting effect on
// each item is the migration of its legacy blocks. An item that fails is traced, and its nested
// items are still visited.
void ReserveBlocksInTree(DcmItem* item) {
    if (item == nullptr) return;
    CQVPrivateBlock block(item);
    if (!block.ReservePrivateBlock()) Trace("Error: couldn't calculate private block");
    for (DcmObject* object = item->nextInContainer(nullptr); object != nullptr;
         object = item->nextInContainer(object)) {
        if (object->ident() != EVR_SQ) continue;
        auto* sequence = static_cast<DcmSequenceOfItems*>(object);
        for (unsigned long i = 0; i < sequence->card(); ++i) ReserveBlocksInTree(sequence->getItem(i));
    }
}

// Maps tags to block 10 so that they can be compared whatever block they came from: (F215,1263)
// and the legacy (F215,DA32) both become (F215,1063). A legacy number without a table row keeps
// its element number, and tags of other groups pass through unchanged.
void NormalizePrivateTag(const DcmTag& in, DcmTag& out) {
    if (in.getGroup() != kQVPrivateGroup) {
        out = in;
        return;
    }
    RegisterQVPrivateDictionary();
    uint16_t element = in.getElement();
    const uint16_t high = element >> 8;
    if (high == kLegacyBlockBA || high == kLegacyBlockDA) {
        const int target = LegacyElementNumber(element);
        if (target >= 0) element = static_cast<uint16_t>(0x1000 | target);
    } else {
        element = static_cast<uint16_t>(0x1000 | (element & 0xFF));
    }
    out = DcmTag(DcmTagKey(kQVPrivateGroup, element), kQVPrivateCreator);
}

// Keeps the tag's number and takes the VR from the table; for a number without a row, the VR from
// the dictionary lookup stands. The caller owns the result, which is null when DCMTK cannot create
// the element.
DcmElement* NewBlockElement(const DcmTag& tag) {
    RegisterQVPrivateDictionary();
    DcmTag named(DcmTagKey(tag), kQVPrivateCreator);
    if (const BlockEntry* entry = EntryOf(tag.getElement())) named.setVR(DcmVR(entry->vr));
    if (named.getEVR() == EVR_SQ) return new DcmSequenceOfItems(named);
    DcmElement* element = nullptr;
    if (DcmItem::newDicomElementWithVR(element, named).bad()) return nullptr;
    return element;
}

// Data elements start at 0x1000 because the lowest creator slot is 10. Creator elements such as
// (F215,0010) give false.
bool IsQVPrivateDataTag(const DcmTagKey& tag) {
    return tag.getGroup() == kQVPrivateGroup && tag.getElement() >= 0x1000;
}

// The status can be ignored, since the lookup sets the pointer to null when it fails. The sequence
// stays owned by the dataset, so the dataset must outlive this object, and the sequence must not
// be removed behind its back.
QVCustomFields::QVCustomFields(DcmItem* dataset) : m_dataset(dataset) {
    CQVPrivateBlock block(m_dataset);
    block.FindAndGetSequence(QVElement::kCustomFieldSequence, m_fields, false);
}

// An empty string means that the field exists without a value; nullopt means that it is absent or
// unreadable. Items whose name cannot be read are skipped, and the first item with the name
// decides.
std::optional<std::string> QVCustomFields::GetCustomField(const std::string& name) {
    if (m_fields == nullptr) return std::nullopt;
    for (unsigned long i = 0; i < m_fields->card(); ++i) {
        CQVPrivateBlock block(m_fields->getItem(i));
        OFString fieldName;
        if (block.FindAndGetString(QVElement::kFieldName, fieldName, false).bad() ||
            fieldName.c_str() != name)
            continue;
        DcmElement* value = nullptr;
        const OFCondition status = block.FindAndGetElement(QVElement::kFieldValue, value, false);
        if (status.bad() || value == nullptr) {
            Trace(status == EC_TagNotFound
                      ? "findAndGetQVElement returned NULL"
                      : (std::string("findAndGetQVString returned error: ") + status.text()).c_str());
            return std::nullopt;
        }
        OFString text;
        if (value->getLength() > 0 && value->getOFStringArray(text).bad()) {
            Trace("findAndGetQVString returned error: unreadable value");
            return std::nullopt;
        }
        return std::string(text.c_str(), text.length());
    }
    return std::nullopt;
}

// Without a value the field is deleted, and deleting one that does not exist counts as success.
// Unlike in GetCustomField, an item with an unreadable name ends the call with false before
// anything is changed.
bool QVCustomFields::SetCustomField(const std::string& name, const std::optional<std::string>& value) {
    if (name.empty() || m_dataset == nullptr) return false;
    if (m_fields != nullptr) {
        for (unsigned long i = 0; i < m_fields->card(); ++i) {
            DcmItem* item = m_fields->getItem(i);
            CQVPrivateBlock block(item);
            OFString fieldName;
            if (block.FindAndGetString(QVElement::kFieldName, fieldName, false).bad()) return false;
            if (fieldName.c_str() != name) continue;
            if (value) return block.PutAndInsertString(QVElement::kFieldValue, value->c_str(), true).good();
            // Removing by index shifts the later items down, which does no harm because the loop
            // is left right after.
            delete m_fields->remove(i);
            if (m_fields->card() == 0) {
                // An empty sequence is not kept in the dataset. The pointer must be cleared with
                // it, so that the next call builds a new sequence.
                delete m_dataset->remove(m_fields);
                m_fields = nullptr;
            }
            return true;
        }
    }
    if (!value) return true;

    // The item gets its name and value before it is attached, so a failed write leaves no
    // half-filled field in the dataset.
    auto* item = new DcmItem();
    CQVPrivateBlock itemBlock(item);
    if (itemBlock.PutAndInsertString(QVElement::kFieldName, name.c_str(), true).bad() ||
        itemBlock.PutAndInsertString(QVElement::kFieldValue, value->c_str(), true).bad()) {
        delete item;
        return false;
    }
    if (m_fields != nullptr) {
        if (m_fields->append(item).bad()) {
            delete item;
            return false;
        }
        return true;
    }
    CQVPrivateBlock block(m_dataset);
    DcmTag tag;
    if (!block.GetBlockTag(QVElement::kCustomFieldSequence, tag)) {
        delete item;
        return false;
    }
    DcmElement* created = NewBlockElement(tag);
    if (created == nullptr || created->ident() != EVR_SQ) {
        delete created;
        delete item;
        return false;
    }
    auto* sequence = static_cast<DcmSequenceOfItems*>(created);
    // Once appended, the item belongs to the sequence. Before this point both are deleted on
    // failure; after it, deleting the sequence is enough, and deleting the item as well would free
    // it twice.
    if (sequence->append(item).bad()) {
        delete sequence;
        delete item;
        return false;
    }
    if (m_dataset->insert(sequence, OFFalse).bad()) {
        delete sequence;
        return false;
    }
    // Remembered only after the insert succeeded, so the pointer never refers to a sequence that
    // is not part of the dataset.
    m_fields = sequence;
    return true;
}
