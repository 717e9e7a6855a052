#pragma once
// Merges of the study, series and instance attributes that the server keeps
// in the viewer's private block ("QV group A", group F215) into an object
// before it is parsed. Copies of private elements are renumbered into the
// target's own block; each copy replaces an element of the same tag. A merge
// stops at the first element that cannot be copied or inserted and returns
// that status; what was copied before stays in the target.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofcond.h>

class DcmElement;
class DcmItem;
class DcmObject;
class DcmSequenceOfItems;

// A copy of an element (sequence, pixel sequence, any VR) with its tag and
// value; null when the object is no element.
DcmElement* CloneElement(const DcmObject& element);

// Every element of the source's "QV group A" blocks except the study
// sequence (62) and the obsolete status elements (45, 46).
OFCondition MergePrivateItemElements(DcmItem& target, DcmItem& source);
// Every element of a study item except its series sequence (63), which is
// handed back (null when the item has none).
OFCondition MergeStudyItem(DcmItem& target, DcmItem& studyItem, DcmSequenceOfItems** seriesSequence);
// The series item whose (0008,0018) equals the target's Series Instance UID,
// like a study item but without its instance sequence (64), handed back.
// EC_TagNotFound when the target has no Series Instance UID.
OFCondition MergeSeriesItem(DcmItem& target, DcmSequenceOfItems& seriesSequence,
                            DcmSequenceOfItems** instanceSequence);
// The instance item whose (0008,0018) equals the target's SOP Instance UID,
// copied whole.
OFCondition MergeInstanceItem(DcmItem& target, DcmSequenceOfItems& instanceSequence);
// The whole chain from a study information object: its private elements,
// then the first study item of its study sequence, the series item of the
// target's series and the instance item of the target's instance.
OFCondition MergeReferenceData(DcmItem& target, DcmItem& reference);
