#include "dicom/PrivateMerges.h"

#include <cstdint>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "dicom/QVPrivateBlock.h"

namespace {

constexpr uint16_t kObsoleteStatus = 0x45;
constexpr uint16_t kObsoleteObjectSequence = 0x46;

// DcmObject offers no way to give an element another tag, and a copy moved
// into another private block needs one. Access checks do not apply to the
// arguments of an explicit instantiation, which hands out the member.
DcmTag DcmObject::*TagMember();
template <DcmTag DcmObject::*Member>
struct TagMemberAccess {
    friend DcmTag DcmObject::*TagMember() { return Member; }
};
template struct TagMemberAccess<&DcmObject::Tag>;

void SetTag(DcmObject& object, const DcmTag& tag) { object.*TagMember() = tag; }

// Blocks of group F215 in `item` whose creator is ours.
void OwnBlocks(DcmItem& item, bool (&own)[0x100]) {
    for (DcmObject* object = item.nextInContainer(nullptr); object != nullptr;
         object = item.nextInContainer(object)) {
        const DcmTagKey key = object->getTag();
        if (key.getGroup() != kQVPrivateGroup || key.getElement() < 0x10 || key.getElement() > 0xFF) continue;
        OFString text;
        if (object->isLeaf() && static_cast<DcmElement*>(object)->getOFString(text, 0).good() &&
            text == kQVPrivateCreator)
            own[key.getElement()] = true;
    }
}

OFCondition InsertCopy(DcmItem& target, const DcmObject& source, const DcmTag* newTag) {
    DcmElement* copy = CloneElement(source);
    if (copy == nullptr) return EC_IllegalCall;
    if (newTag != nullptr) {
        DcmTag tag(*newTag);
        tag.setVR(copy->getTag().getVR());
        SetTag(*copy, tag);
    }
    const OFCondition status = target.insert(copy, OFTrue);
    if (status.bad()) delete copy;
    return status;
}

// Copies the elements of `source` except those `skip` names by their number
// inside our block; private data elements go to the target's block, creator
// elements of our blocks to the target's creator slot, other private blocks
// are left out (their creators do not follow them).
// `keepTargetUid`: the item's (0008,0018) is its key in the server's study
// structure (a series item holds the series UID there), not the object's
// SOP Instance UID, and is not copied.
template <class Skip>
OFCondition CopyElements(DcmItem& target, DcmItem& source, bool privateOnly, bool keepTargetUid, Skip skip) {
    bool own[0x100] = {};
    OwnBlocks(source, own);
    CQVPrivateBlock targetBlock(&target);
    for (DcmObject* object = source.nextInContainer(nullptr); object != nullptr;
         object = source.nextInContainer(object)) {
        const DcmTagKey key = object->getTag();
        if (key.getGroup() != kQVPrivateGroup) {
            if (privateOnly) continue;
            if (keepTargetUid && DcmTagKey(key) == DCM_SOPInstanceUID) continue;
            const OFCondition status = InsertCopy(target, *object, nullptr);
            if (status.bad()) return status;
            continue;
        }
        const uint16_t element = key.getElement();
        if (element < 0x10) continue;
        if (element <= 0xFF) {
            if (!own[element]) continue;
            if (!targetBlock.ReservePrivateBlock() || !targetBlock.WriteCreator())
                return EC_QVPrivateTagRelocation;
            continue;
        }
        if (!own[element >> 8]) continue;
        const uint16_t number = element & 0xFF;
        if (skip(number)) continue;
        DcmTag tag;
        OFCondition status = targetBlock.MakeBlockTag(number, tag);
        if (status.bad()) return status;
        status = InsertCopy(target, *object, &tag);
        if (status.bad()) return status;
    }
    return EC_Normal;
}

DcmSequenceOfItems* OwnSequence(DcmItem& item, uint16_t number) {
    bool own[0x100] = {};
    OwnBlocks(item, own);
    for (DcmObject* object = item.nextInContainer(nullptr); object != nullptr;
         object = item.nextInContainer(object)) {
        const DcmTagKey key = object->getTag();
        if (key.getGroup() != kQVPrivateGroup || key.getElement() <= 0xFF) continue;
        if (own[key.getElement() >> 8] && (key.getElement() & 0xFF) == number && object->ident() == EVR_SQ)
            return static_cast<DcmSequenceOfItems*>(object);
    }
    return nullptr;
}

// The item of `sequence` whose (0008,0018) equals the target's `uidTag`.
OFCondition MatchingItem(DcmItem& target, const DcmTagKey& uidTag, DcmSequenceOfItems& sequence, DcmItem*& found) {
    found = nullptr;
    OFString wanted;
    const OFCondition status = target.findAndGetOFString(uidTag, wanted);
    if (status.bad()) return status;
    for (unsigned long i = 0; i < sequence.card(); ++i) {
        DcmItem* item = sequence.getItem(i);
        OFString uid;
        if (item != nullptr && item->findAndGetOFString(DCM_SOPInstanceUID, uid).good() && uid == wanted) {
            found = item;
            return EC_Normal;
        }
    }
    return EC_Normal;
}

}  // namespace

DcmElement* CloneElement(const DcmObject& element) {
    if (!element.isLeaf() && element.ident() != EVR_SQ && element.ident() != EVR_pixelSQ) return nullptr;
    if (element.ident() == EVR_item || element.ident() == EVR_dataset || element.ident() == EVR_metainfo)
        return nullptr;
    return dynamic_cast<DcmElement*>(element.clone());
}

OFCondition MergePrivateItemElements(DcmItem& target, DcmItem& source) {
    return CopyElements(target, source, true, false, [](uint16_t number) {
        return number == QVElement::kStudySequence || number == kObsoleteStatus ||
               number == kObsoleteObjectSequence;
    });
}

OFCondition MergeStudyItem(DcmItem& target, DcmItem& studyItem, DcmSequenceOfItems** seriesSequence) {
    if (seriesSequence) *seriesSequence = OwnSequence(studyItem, QVElement::kSeriesSequence);
    return CopyElements(target, studyItem, false, true,
                        [](uint16_t number) { return number == QVElement::kSeriesSequence; });
}

OFCondition MergeSeriesItem(DcmItem& target, DcmSequenceOfItems& seriesSequence,
                            DcmSequenceOfItems** instanceSequence) {
    if (instanceSequence) *instanceSequence = nullptr;
    DcmItem* item = nullptr;
    const OFCondition status = MatchingItem(target, DCM_SeriesInstanceUID, seriesSequence, item);
    if (status.bad() || item == nullptr) return status;
    if (instanceSequence) *instanceSequence = OwnSequence(*item, QVElement::kInstanceSequence);
    return CopyElements(target, *item, false, true,
                        [](uint16_t number) { return number == QVElement::kInstanceSequence; });
}

OFCondition MergeInstanceItem(DcmItem& target, DcmSequenceOfItems& instanceSequence) {
    DcmItem* item = nullptr;
    const OFCondition status = MatchingItem(target, DCM_SOPInstanceUID, instanceSequence, item);
    if (status.bad() || item == nullptr) return status;
    return CopyElements(target, *item, false, false, [](uint16_t) { return false; });
}

OFCondition MergeReferenceData(DcmItem& target, DcmItem& reference) {
    OFCondition status = MergePrivateItemElements(target, reference);
    if (status.bad()) return status;
    DcmSequenceOfItems* studies = OwnSequence(reference, QVElement::kStudySequence);
    DcmItem* study = studies != nullptr && studies->card() > 0 ? studies->getItem(0) : nullptr;
    if (study == nullptr) return EC_Normal;
    DcmSequenceOfItems* series = nullptr;
    status = MergeStudyItem(target, *study, &series);
    if (status.bad() || series == nullptr) return status;
    DcmSequenceOfItems* instances = nullptr;
    status = MergeSeriesItem(target, *series, &instances);
    // A target without the UIDs to match simply has nothing more to take.
    if (status == EC_TagNotFound) return EC_Normal;
    if (status.bad() || instances == nullptr) return status;
    status = MergeInstanceItem(target, *instances);
    return status == EC_TagNotFound ? EC_Normal : status;
}
