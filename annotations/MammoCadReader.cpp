// Mammography CAD reports: the image library names the images, the
// findings carry their centres, certainties and outlines. Concepts are known
// by their code value alone. The tree is walked with the toolkit's cursor;
// its depth and size are bounded so that no report can run away with it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "annotations/PresentationStateReader.h"
#include "dicom/MammoCADSR.h"

namespace {

// One allowance for the whole report, not for each level. Once it is used up budget() stays false,
// so the enclosing loops that ask it stop as well.
constexpr size_t kMaxVisited = 100000;

// State shared by the readers below, which all move the same tree cursor. Each one that goes down
// must come up again before it returns, or its caller would continue among the wrong siblings.
// Figures are kept by index because the list grows while the library is read, which could
// invalidate pointers. list() needs figureLists to hold at least one list.
struct SCadRead {
    SPresentationRecord& record;
    DSRDocumentTree& tree;
    size_t visited = 0;
    std::string version;             // Software Versions, or the first Algorithm Version met
    std::map<int, std::vector<size_t>> figuresOfEntry;  // entry -> figure indexes in the one list
    std::map<size_t, int> entryOfNode;                  // tree node id -> library entry
    bool budget() { return ++visited < kMaxVisited; }
    SPsFigureList& list() { return record.figureLists.front(); }
};

const OFString& Code(DSRDocumentTree& tree) { return tree.getCurrentContentItem().getConceptName().getCodeValue(); }

// Fails for items that aren't numeric and for text that doesn't begin with a finite number. The
// unit is set only on success, but value may already have been overwritten on failure.
bool Numeric(DSRDocumentTree& tree, double& value, std::string& unit) {
    const DSRContentItem& item = tree.getCurrentContentItem();
    if (item.getValueType() != DSRTypes::VT_Num) return false;
    const DSRNumericMeasurementValue& number = item.getNumericValue();
    const char* text = number.getNumericValue().c_str();
    char* end = nullptr;
    value = std::strtod(text, &end);
    if (end == text || !std::isfinite(value)) return false;
    unit = number.getMeasurementUnit().getCodeValue().c_str();
    return true;
}

// The entry a coordinate's child (a reference by position into the image
// library) names; 0 when none.
int ReferencedEntry(SCadRead& read) {
    // Entries count from 1, so 0 is free to mean none and finds nothing in figuresOfEntry. Only
    // nodes already noted by ReadImageLibrary resolve, so the library has to be read before the
    // findings.
    int entry = 0;
    if (!read.tree.goDown()) return 0;
    do {
        const DSRContentItem& item = read.tree.getCurrentContentItem();
        if (item.getValueType() == DSRTypes::VT_byReference)
            if (auto it = read.entryOfNode.find(item.getReferencedNodeID()); it != read.entryOfNode.end())
                entry = it->second;
    } while (entry == 0 && read.tree.gotoNext());
    read.tree.goUp();
    return entry;
}

void ReadImageLibrary(SCadRead& read) {
    if (!read.tree.goDown()) return;
    int entry = 0;
    do {
        if (!read.budget()) break;
        // Counted before the type is checked, so a child that is no image still takes a number: an
        // image after one such child is entry 2. The continue statements below still run the
        // loop's gotoNext, so they move on to the next child.
        ++entry;
        read.entryOfNode[read.tree.getNodeID()] = entry;
        const DSRContentItem& item = read.tree.getCurrentContentItem();
        if (item.getValueType() != DSRTypes::VT_Image) continue;
        const DSRImageReferenceValue& image = item.getImageReference();
        const std::string uid = image.getSOPInstanceUID().c_str();
        if (uid.empty() || uid.size() > kPsMaxUidLength) continue;
        // The same image named twice keeps one figure with both entries.
        size_t index = read.list().size();
        for (size_t i = 0; i < read.list().size(); ++i)
            if (read.list()[i].sopInstanceUid == uid) index = i;
        if (index == read.list().size()) {
            // With the list full the entry gets no figure, and coordinates that refer to it later
            // add nothing.
            if (read.list().size() >= kPsMaxFigures) continue;
            SPsFigureRecord figure;
            figure.sopClassUid = image.getSOPClassUID().c_str();
            figure.sopInstanceUid = uid;
            const DSRImageFrameList& frames = image.getFrameList();
            // List positions in the toolkit start at 1. The frame is set only when the figure is
            // created, so a later entry with the same UID doesn't change it.
            if (!frames.isEmpty()) figure.frame = std::max(0, static_cast<int>(frames.getItem(1)));
            read.list().push_back(std::move(figure));
        }
        read.list()[index].cadEntries.push_back(entry);
        read.figuresOfEntry[entry].push_back(index);
        // Pixel spacing of the entry.
        if (read.tree.goDown()) {
            do {
                double value = 0;
                std::string unit;
                const OFString& code = Code(read.tree);
                if ((code == "111026" || code == "111066") && Numeric(read.tree, value, unit)) {
                    // Micrometres become millimetres, 70 um giving 0.07; a value in another unit
                    // is stored as it is.
                    if (unit == "um") value /= 1000;
                    for (size_t i : read.figuresOfEntry[entry])
                        (code == "111026" ? read.list()[i].pixelSpacingX : read.list()[i].pixelSpacingY) = value;
                }
            } while (read.budget() && read.tree.gotoNext());
            // Returns to the library entry, so that the outer gotoNext continues with the next
            // image.
            read.tree.goUp();
        }
    } while (read.tree.gotoNext());
    read.tree.goUp();
}

// Gathers a finding from the children of the current node and attaches it to its figures only
// after the loop, because the children may come in any order. The kind passed in is a starting
// value that a 111038 child turns into 1.
void ReadFinding(SCadRead& read, int kind) {
    std::string text, version;
    SPsPoint centre;
    bool haveCentre = false;
    std::vector<size_t> figures;
    std::vector<SPsGraphicObject> outlines;
    if (!read.tree.goDown()) return;
    do {
        if (!read.budget()) break;
        const OFString& code = Code(read.tree);
        const DSRContentItem& item = read.tree.getCurrentContentItem();
        double value = 0;
        std::string unit;
        if (code == "111003") {
            version = item.getStringValue().c_str();
            // The first version met serves as fallback for figures whose own finding names none.
            // One taken from the dataset is already in place and isn't replaced.
            if (read.version.empty()) read.version = version;
        } else if (code == "C0449820" && Numeric(read.tree, value, unit) && unit == "{Q}") {
            // Uses the number as stored in the report, without rounding. This text and the
            // percentage below share one variable, so the later child wins.
            text = std::string("neuScore = ") + item.getNumericValue().getNumericValue().c_str();
        } else if (code == "111012" && Numeric(read.tree, value, unit) && unit == "%") {
            char buffer[32];
            // Adding a half before the cut rounds to the nearest whole number: 87.5 gives "88 %".
            std::snprintf(buffer, sizeof buffer, "%d %%", static_cast<int>(value + 0.5));
            text = buffer;
        } else if ((code == "111010" || code == "111041") && item.getValueType() == DSRTypes::VT_SCoord) {
            // Copied before ReferencedEntry takes the cursor down into the children of this
            // coordinate.
            DSRSpatialCoordinatesValue coordinates = item.getSpatialCoordinates();
            const DSRGraphicDataList& data = coordinates.getGraphicDataList();
            const int entry = ReferencedEntry(read);
            // A reference that doesn't resolve leaves the figures of an earlier coordinate in
            // place, so a centre and an outline can share one reference.
            if (auto it = read.figuresOfEntry.find(entry); it != read.figuresOfEntry.end()) figures = it->second;
            if (code == "111010") {
                Float32 x = 0, y = 0;
                if (!data.isEmpty() && data.getItem(1, x, y).good() && std::isfinite(x) && std::isfinite(y))
                    centre = SPsPoint{x, y}, haveCentre = true;
            } else {
                SPsGraphicObject outline;
                outline.type = DSRTypes::graphicTypeToEnumeratedValue(coordinates.getGraphicType());
                // Bounds the points taken from one outline. The loop runs from 1 to n inclusive
                // because the toolkit counts from 1; points that can't be read or aren't finite
                // are left out and their neighbours become adjacent.
                const size_t n = std::min(data.getNumberOfItems(), kPsMaxGraphicPoints);
                for (size_t i = 1; i <= n; ++i) {
                    Float32 x = 0, y = 0;
                    if (data.getItem(i, x, y).good() && std::isfinite(x) && std::isfinite(y))
                        outline.points.push_back(SPsPoint{x, y});
                }
                // Outlines go to the figures at once, so they stay even if the finding is dropped
                // below for lack of a centre.
                if (!outline.points.empty())
                    for (size_t f : figures) {
                        SPsGraphicObject copy = outline;
                        read.list()[f].graphics.push_back(std::move(copy));
                    }
            }
        } else if (code == "111038") {
            kind = 1;
        }
    } while (read.tree.gotoNext());
    read.tree.goUp();
    // A finding needs both a centre and a known image; without either, no marker, version or text
    // is stored.
    if (!haveCentre || figures.empty()) return;
    for (size_t f : figures) {
        SPsFigureRecord& figure = read.list()[f];
        // A full figure skips the version and text too, so they keep describing findings it holds.
        if (figure.cadFindings.size() >= kPsMaxObjectsPerFigure) continue;
        figure.cadFindings.push_back(SPsCadFinding{kind, centre, text});
        if (!version.empty()) figure.cadVersion = version;
        else if (!read.version.empty()) figure.cadVersion = read.version;
        if (!text.empty()) figure.cadText = text;
    }
}

void ReadSummary(SCadRead& read) {
    // -1 means no score was met, which keeps a real score of 0 apart from a missing one.
    int caseScore = -1;
    if (!read.tree.goDown()) return;
    do {
        if (!read.budget()) break;
        const OFString& code = Code(read.tree);
        double value = 0;
        std::string unit;
        if (code == "111013" && Numeric(read.tree, value, unit) && unit == "%") {
            caseScore = static_cast<int>(value + 0.5);
        } else if (code == "111034" && read.tree.goDown()) {
            do {
                // Leaves only the inner loop, so the goUp after it still restores the cursor.
                if (!read.budget()) break;
                if (Code(read.tree) != "111059") continue;
                // This is the coded value the item carries, unlike Code(), which gives the name of
                // its concept.
                const OFString& type = read.tree.getCurrentContentItem().getCodeValue().getCodeValue();
                // Kind 0 marks a type that isn't read, and its whole subtree is passed over.
                const int kind = (type == "F-01775" || type == "F-01776") ? 1 : type == "F-01796" ? 2 : 0;
                if (kind != 0) ReadFinding(read, kind);
            } while (read.tree.gotoNext());
            read.tree.goUp();
        }
    } while (read.tree.gotoNext());
    read.tree.goUp();
    // Runs after the findings, so a case score replaces the text they left on each figure. A value
    // of 41.6 gives "Case score: 42 %".
    if (caseScore >= 0) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "Case score: %d %%", caseScore);
        for (SPsFigureRecord& figure : read.list()) figure.cadText = buffer;
    }
}

}  // namespace

// Fails only when the document can't be read, and then leaves the record as it was. A readable
// report without usable images succeeds with no figure list.
bool ReadMammoCadReport(DcmItem& dataset, SPresentationRecord& record, std::string& why) {
    BMMammoCADSRDocument document;
    if (!document.ReadCAD(dataset)) {
        why = "the CAD report cannot be read";
        return false;
    }
    // Drops earlier lists and makes the single one that list() relies on.
    record.figureLists.assign(1, SPsFigureList{});
    DSRDocumentTree& tree = document.getTree();
    SCadRead read{record, tree, 0, {}, {}, {}};
    OFString software;
    // The dataset's own version comes first; a version found in the tree is used only if this one
    // is empty.
    if (dataset.findAndGetOFString(DCM_SoftwareVersions, software).good()) read.version = software.c_str();
    if (tree.gotoRoot() && tree.goDown()) {
        do {
            if (!read.budget()) break;
            const OFString& code = Code(tree);
            if (code == "111028") ReadImageLibrary(read);
            else if (code == "111017") ReadSummary(read);
        } while (tree.gotoNext());
    }
    for (SPsFigureRecord& figure : read.list())
        if (figure.cadVersion.empty()) figure.cadVersion = read.version.empty() ? "n/a" : read.version;
    // From here on list() must not be called, as there may be no front element.
    if (record.figureLists.front().empty()) record.figureLists.clear();
    if (record.name.empty()) record.name = "MAMMO CAD SR";
    record.displayContent = true;
    return true;
}
