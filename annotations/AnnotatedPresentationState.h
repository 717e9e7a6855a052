#pragma once
// The presentation state as the annotation layer keeps it: besides the
// study model's references it holds the record of what each image shows
// (window, orientation, displayed area, graphics, texts, overlays, CAD
// findings, the figures' own texts). A stored state reads its record from
// its object; a state made here from a tile builds its object from the
// record the first time it is asked for.
#include <string>
#include <vector>

#include "annotations/PresentationRecord.h"
#include "dicom/PSData.h"

class CFigureData;
class CTileImg;

class CAnnotatedPSData final : public CPSData {
public:
    // A stored object of the study.
    CAnnotatedPSData(CDcvStudy* study, CDicomFileHolder* holder);
    // A new state made here: kind 3, no file, a new SOP Instance UID and the
    // label "#nnn NAME" from the state counter.
    CAnnotatedPSData(CDcvStudy* study, const std::string& name);

    // The study model's references, then the record; false (the study drops
    // the state) for an object that is neither a grayscale state nor a CAD
    // report of a known maker.
    bool ReadDataset(int32_t number, const char* uidFilter) override;
    // Built from the figures when asked (kept afterwards); null with the
    // reason in LastError() when there is no figure, no figure's image is
    // held or a value is refused.
    CDicomFileHolder* GetDicomFile(bool build) override;
    void MakeFigures() override;

    // What was last read or written: the figures as the object carries them.
    SPresentationRecord& Record() { return m_record; }
    const SPresentationRecord& Record() const { return m_record; }
    const std::string& LastError() const { return m_error; }
    void SetCreatorName(std::string name) { m_creator = std::move(name); }
    // The Instance Number the object is written with (before it is built).
    void SetInstanceNumber(int32_t number) { m_instanceNumber = number; }

private:
    SPresentationRecord m_record;
    // Per figure of the record (lists in order): its figure was made.
    std::vector<bool> m_made;
    size_t m_madeCount = 0;
    std::string m_error;
    std::string m_creator;
    int32_t m_instanceNumber = 1;
};

// The factory the study model's host hands out.
CPSData* CreateAnnotatedPresentationState(CDcvStudy* study, CDicomFileHolder* holder);

// A stored figure as a presentation state object carries it: the image,
// the window, inversion, orientation, the displayed part and zoom, its own
// annotations as graphic and text objects in image pixels, and the figure's
// whole text. False when the figure has no image.
bool RecordFromFigure(CFigureData& figure, SPsFigureRecord& record);
// A figure of a read record: its own figure text when the record carries a
// readable one (the object is ours), else the window, inversion,
// orientation, zoom and displayed area, and the graphic and text objects
// as imported annotations of the figure.
void FigureFromRecord(const SPsFigureRecord& record, CFigureData& figure);
// The marks of a CAD report's figure as imported annotations: a summary mark
// (the maker's box with the algorithm version, the figure's finding counts,
// the image's tallies, -1 for none, and the case text) and one mark per
// finding at its centre (makers 2 and 3 draw none).
void AddCadMarksToFigure(const SPsFigureRecord& record, int cadVendor, int calcTally, int densityTally,
                         CFigureData& figure);
// The tallies of a CAD figure list: the first figure's finding counts when
// the list holds more than one figure, else -1 and -1.
void CadListTallies(const SPsFigureList& list, int& calcTally, int& densityTally);
