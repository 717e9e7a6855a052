/*
 * Reads a report with lenient flags and, on one particular error, prunes the findings and reads
 * once more. Pruning changes the caller's dataset itself, so the findings stay gone even when the
 * second read fails.
 */
#include "dicom/MammoCADSR.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <vector>

namespace {
size_t ReadFlags() {
    return DSRTypes::RF_ignoreRelationshipConstraints | DSRTypes::RF_ignoreContentItemErrors |
           DSRTypes::RF_skipInvalidContentItems;
}
}  // namespace

int PruneIndividualCalcifications(DcmItem& item) {
    int result = 0;
    for (unsigned long i = 0; i < item.card(); ++i) {
        DcmElement* element = item.getElement(i);
        if (!element) continue;
        const DcmTagKey key = element->getTag();
        if (key == DCM_ContentSequence && element->ident() == EVR_SQ) {
            auto* sequence = static_cast<DcmSequenceOfItems*>(element);
            std::vector<unsigned long> pruned;
            for (unsigned long j = 0; j < sequence->card(); ++j) {
                // The call has already pruned the levels below this child; a marked child then
                // goes with its whole subtree.
                if (PruneIndividualCalcifications(*sequence->getItem(j)) == 1) pruned.push_back(j);
            }
            // From the back, so that the collected positions stay valid: with 1 and 3, removing 1
            // first would move the other to 2. The sequence gives up ownership on removal, hence
            // the delete.
            for (auto it = pruned.rbegin(); it != pruned.rend(); ++it) delete sequence->remove(*it);
        } else if (key == DCM_ConceptCodeSequence && element->ident() == EVR_SQ) {
            auto* sequence = static_cast<DcmSequenceOfItems*>(element);
            DcmItem* first = sequence->card() ? sequence->getItem(0) : nullptr;
            OFString meaning;
            if (first && first->findAndGetOFString(DCM_CodeMeaning, meaning).good() &&
                meaning == "Individual Calcification")
                result = 1;
        }
    }
    return result;
}

bool BMMammoCADSRDocument::ReadCAD(DcmItem& item) {
    return ReadCAD(item, [](DSRDocument& doc, DcmItem& it, size_t flags) { return doc.read(it, flags); });
}

bool BMMammoCADSRDocument::ReadCAD(DcmItem& item, const ReadFunction& read) {
    OFCondition status = read(*this, item, ReadFlags());
    if (status == SR_EC_InvalidByValueRelationship) {
        // The result is not needed: the root item has no enclosing sequence to be removed from.
        PruneIndividualCalcifications(item);
        status = read(*this, item, ReadFlags());
    }
    if (status.bad()) return false;
    getTree().gotoRoot();
    return true;
}
