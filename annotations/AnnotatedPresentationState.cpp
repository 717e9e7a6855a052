#include "annotations/AnnotatedPresentationState.h"

#include <cmath>
#include <set>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "annotations/AnnGraphicOverlay.h"
#include "annotations/AnnOval.h"
#include "annotations/AnnR2Mark.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnRuler.h"
#include "annotations/AnnText.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureData.h"
#include "annotations/PresentationStateReader.h"
#include "annotations/PresentationStateWriter.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomLog.h"
#include "dicom/StudyModelServices.h"
#include "viewport/TileImg.h"

namespace {

CDcvImage* ImageOf(CDcvStudy* study, const SPsFigureRecord& figure) {
    if (!study) return nullptr;
    if (figure.sopInstanceUid.empty())
        return figure.imageFileName.empty() ? nullptr : study->FindImageByFileName(figure.imageFileName);
    if (figure.frame > 0)
        if (CDcvImage* image = study->FindImage(figure.sopInstanceUid, figure.frame)) return image;
    std::vector<CDcvImage*> images;
    study->FindImagesByUID(figure.sopInstanceUid, images);
    return images.empty() ? nullptr : images.front();
}

}  // namespace

CAnnotatedPSData::CAnnotatedPSData(CDcvStudy* owner, CDicomFileHolder* holder) : CPSData(owner, holder) {}

CAnnotatedPSData::CAnnotatedPSData(CDcvStudy* owner, const std::string& name) : CPSData(owner, nullptr) {
    kind = kMadeHere;
    m_complete = true;
    m_record.sopClassUid = kDefaultSopClassUid;
    m_record.name = name.empty() ? "TQ ANNOTATIONS" : name;
    sopInstanceUid = GenerateDerivedUID();
    m_record.sopInstanceUid = sopInstanceUid;
    label = MakePresentationStateLabel(PresentationStateCounter().load() + 1, m_record.name);
}

bool CAnnotatedPSData::ReadDataset(int32_t number, const char* uidFilter) {
    std::lock_guard hold(m_lock);
    if (!CPSData::ReadDataset(number, uidFilter)) return false;
    DcmDataset* dataset = m_holder ? m_holder->Dataset() : nullptr;
    if (!dataset) return false;
    if (!ReadPresentationState(*dataset, m_record, m_error)) {
        DicomLog("presentation state " + sopInstanceUid + " not read: " + m_error);
        return false;
    }
    if (m_record.isCAD) label = MakePresentationStateLabel(number, m_record.name);
    isCAD = m_record.isCAD;
    cadVendor = m_record.cadVendor;
    displayContent = m_record.displayContent;
    // A read anew starts the figures anew.
    ClearFigures();
    m_made.assign(m_record.FigureCount(), false);
    m_madeCount = 0;
    return true;
}

void CAnnotatedPSData::MakeFigures() {
    std::lock_guard hold(m_lock);
    if (m_madeCount == m_made.size()) return;
    // An image whose figure the state's own text carries takes that figure
    // alone: the standard modules of the same image say less of the same.
    std::set<const CDcvImage*> described;
    for (const SPsFigureList& list : m_record.figureLists)
        for (const SPsFigureRecord& record : list)
            if (!record.figureText.empty())
                if (const CDcvImage* image = ImageOf(study, record)) described.insert(image);
    size_t index = 0;
    for (SPsFigureList& list : m_record.figureLists)
        for (SPsFigureRecord& record : list) {
            const size_t at = index++;
            if (at >= m_made.size() || m_made[at]) continue;
            CDcvImage* image = ImageOf(study, record);
            if (!image) continue;
            if (record.figureText.empty() && described.count(image)) {
                m_made[at] = true;
                ++m_madeCount;
                continue;
            }
            // The image sizes turn DISPLAY units into pixels.
            record.imageColumns = image->GetColumns();
            record.imageRows = image->GetRows();
            ResolveDisplayUnits(record);
            auto* figure = new CFigureData(image);
            FigureFromRecord(record, *figure);
            if (m_record.isCAD) {
                int calcTally = -1, densityTally = -1;
                CadListTallies(list, calcTally, densityTally);
                AddCadMarksToFigure(record, m_record.cadVendor, calcTally, densityTally, *figure);
            }
            AddFigure(figure);
            m_made[at] = true;
            ++m_madeCount;
        }
}

CDicomFileHolder* CAnnotatedPSData::GetDicomFile(bool build) {
    std::lock_guard hold(m_lock);
    if (m_holder || !build) return m_holder;
    // The object shows what the figures show now.
    m_record.figureLists.clear();
    for (const std::vector<IPSFigure*>& list : FigureLists()) {
        SPsFigureList records;
        for (IPSFigure* f : list) {
            SPsFigureRecord record;
            if (auto* figure = dynamic_cast<CFigureData*>(f); figure && RecordFromFigure(*figure, record))
                records.push_back(std::move(record));
        }
        if (!records.empty()) m_record.figureLists.push_back(std::move(records));
    }
    if (m_record.figureLists.empty()) {
        m_error = "the presentation state has no figure";
        DicomLog("presentation state " + sopInstanceUid + " not written: " + m_error);
        return nullptr;
    }
    SPsWriteOptions options;
    options.label = label;
    options.instanceUid = sopInstanceUid;
    options.creatorName = m_creator;
    options.uidRoot = StudyModelServices().UidRoot();
    CDcvStudy* owner = study;
    auto file = WritePresentationState(
        m_record,
        [owner](const SPsFigureRecord& figure) -> DcmItem* {
            CDcvImage* image = ImageOf(owner, figure);
            CDicomFileHolder* holder = image ? image->GetFileHolder() : nullptr;
            return holder ? holder->Dataset() : nullptr;
        },
        options, m_error);
    if (!file) {
        DicomLog("presentation state " + sopInstanceUid + " not written: " + m_error);
        return nullptr;
    }
    auto* holder = new CDicomFileHolder();
    holder->InitFromDataset(file.get(), "");
    holder->SetTransferSyntax(EXS_LittleEndianExplicit);
    holder->AddRef();
    m_holder = holder;
    return m_holder;
}

CPSData* CreateAnnotatedPresentationState(CDcvStudy* study, CDicomFileHolder* holder) {
    return new CAnnotatedPSData(study, holder);
}

namespace {

SPsPoint PointOf(POINT p) { return SPsPoint{static_cast<float>(p.x), static_cast<float>(p.y)}; }

// The own objects of a figure as graphic and text objects.
void AddObjects(const CAnnotationSet& set, SPsFigureRecord& figure) {
    for (CAnnotation* object : set.Own()) {
        if (figure.graphics.size() + figure.texts.size() >= kPsMaxObjectsPerFigure) break;
        const POINT o = object->GetOrigin();
        if (auto* ruler = dynamic_cast<CAnnRuler*>(object)) {
            SPsGraphicObject line;
            line.type = "POLYLINE";
            line.points = {PointOf(o), PointOf(ruler->GetSecondPoint())};
            figure.graphics.push_back(line);
            if (!object->ValueText().empty()) {
                SPsTextObject text;
                text.text = object->ValueText();
                text.hasAnchor = true;
                text.anchor = PointOf(ruler->GetSecondPoint());
                text.anchorVisible = true;
                text.hasBox = true;
                text.boxTopLeft = SPsPoint{text.anchor.x + 4, text.anchor.y + 4};
                text.boxBottomRight =
                    SPsPoint{text.anchor.x + 4 + 8 * static_cast<float>(text.text.size()), text.anchor.y + 20};
                figure.texts.push_back(text);
            }
        } else if (auto* oval = dynamic_cast<CAnnOval*>(object)) {
            // Major and minor axis end points, turned with the oval.
            const POINT r = oval->GetRadii();
            const double a = oval->GetRotation() * 3.14159265358979323846 / 180.0;
            const double c = std::cos(a), s = std::sin(a);
            SPsGraphicObject ellipse;
            ellipse.type = "ELLIPSE";
            auto at = [&](double dx, double dy) {
                return SPsPoint{static_cast<float>(o.x + dx * c - dy * s), static_cast<float>(o.y + dx * s + dy * c)};
            };
            ellipse.points = {at(-r.x, 0), at(r.x, 0), at(0, -r.y), at(0, r.y)};
            figure.graphics.push_back(ellipse);
        } else if (auto* text = dynamic_cast<CAnnText*>(object)) {
            if (text->GetText().empty()) continue;
            SPsTextObject t;
            t.text = text->GetText();
            const POINT a = text->GetPoint1(), b = text->GetPoint2(0);
            t.hasBox = true;
            t.boxTopLeft = SPsPoint{static_cast<float>(std::min(a.x, b.x)), static_cast<float>(std::min(a.y, b.y))};
            t.boxBottomRight = SPsPoint{static_cast<float>(std::max(a.x, b.x)), static_cast<float>(std::max(a.y, b.y))};
            if (t.boxBottomRight.x <= t.boxTopLeft.x) t.boxBottomRight.x = t.boxTopLeft.x + 1;
            if (t.boxBottomRight.y <= t.boxTopLeft.y) t.boxBottomRight.y = t.boxTopLeft.y + 1;
            figure.texts.push_back(t);
        }
    }
}

}  // namespace

bool RecordFromFigure(CFigureData& figure, SPsFigureRecord& record) {
    CDcvImage* image = figure.GetImage();
    if (!image) return false;
    record = SPsFigureRecord{};
    record.sopClassUid = image->GetSopClassUid();
    record.sopInstanceUid = image->GetSopInstanceUid();
    record.frame = image->GetFrameNumber() > 0 ? image->GetFrameNumber() : 0;
    record.imageColumns = image->GetColumns();
    record.imageRows = image->GetRows();
    const CLightSetting& light = figure.light;
    if (std::isfinite(light.width) && light.width >= 1 && std::isfinite(light.centre)) {
        record.hasWindow = true;
        record.windowCentre = light.centre;
        record.windowWidth = light.width;
        record.lightName = light.name;
    }
    // The figure's flag says how the image shows; the object says how it
    // differs from the image's own look.
    record.invert = (figure.invert != 0) != image->GetInverted();
    record.orientation = figure.orientation >= 0 && figure.orientation <= 7 ? figure.orientation : 0;
    record.zoomMode = 1;
    record.magnification = figure.zoomX > 0 && std::isfinite(figure.zoomX) ? figure.zoomX : 1.0;
    if (figure.roiSet && figure.roi.right > figure.roi.left && figure.roi.bottom > figure.roi.top) {
        record.hasRoi = true;
        record.roiLeft = figure.roi.left, record.roiTop = figure.roi.top;
        record.roiRight = figure.roi.right, record.roiBottom = figure.roi.bottom;
    }
    const std::string lines = figure.GetAnnotationLines();
    if (!lines.empty()) {
        CAnnotationSet set;
        set.SetImageSize(SIZE{image->GetColumns(), image->GetRows()});
        set.SetPlacement(record.orientation, 1.0, 1.0, POINT{0, 0});
        set.MarkHeaderRead();
        set.ParseText(lines, true, false, false, false);
        AddObjects(set, record);
    }
    figure.WriteFigureText(record.figureText, false);
    return true;
}

void FigureFromRecord(const SPsFigureRecord& record, CFigureData& figure) {
    figure.cadEntries = record.cadEntries;
    // Our own objects carry the figure whole; its objects are the same
    // annotations again and are not imported twice.
    if (!record.figureText.empty() && figure.SetFigureText(std::string_view(record.figureText), 0)) return;
    CDcvImage* image = figure.GetImage();
    if (record.hasWindow && std::isfinite(record.windowWidth) && record.windowWidth >= 1 &&
        std::isfinite(record.windowCentre))
        figure.light = CLightSetting(record.lightName, record.windowWidth, record.windowCentre);
    const bool imageInverted = image != nullptr && image->GetInverted();
    figure.invert = record.invert != imageInverted ? 1 : 0;
    figure.orientation = record.orientation >= 0 && record.orientation <= 7 ? record.orientation : 0;
    if (record.zoomMode == 1 && std::isfinite(record.magnification) && record.magnification >= 1e-5 &&
        record.magnification <= 1e4) {
        figure.zoomMode |= 1;
        figure.zoomX = figure.zoomY = record.magnification;
    }
    if (record.hasRoi && record.roiRight > record.roiLeft && record.roiBottom > record.roiTop &&
        (record.roiLeft > 0 || record.roiTop > 0 || record.roiRight < record.imageColumns ||
         record.roiBottom < record.imageRows)) {
        figure.roiSet = true;
        figure.roi = RECT{record.roiLeft, record.roiTop, record.roiRight, record.roiBottom};
    }
    int number = 1;
    for (const SPsGraphicObject& g : record.graphics) {
        CAnnGraphicOverlay overlay;
        if (overlay.SetGraphicType(g.type) != 0) continue;
        std::vector<float> values;
        values.reserve(g.points.size() * 2);
        for (const SPsPoint& p : g.points) values.push_back(p.x), values.push_back(p.y);
        if (!overlay.SetGraphicData(values, 2, static_cast<int>(g.points.size()), std::string())) continue;
        overlay.m_units = g.units == kPsDisplay ? CAnnGraphicOverlay::kDisplay
                                                : g.units == kPsPixel ? CAnnGraphicOverlay::kPixel
                                                                      : CAnnGraphicOverlay::kOtherUnits;
        overlay.m_filled = g.filled;
        if (!overlay.FitsType()) continue;
        // A CAD report's outlines are its geometric marks.
        if (!record.cadEntries.empty()) overlay.SetSourceFlags(kCadOutlineSource);
        figure.AddAnnotationCopy(overlay, number++);
    }
    for (const SPsTextObject& t : record.texts) {
        if (t.text.empty()) continue;
        CAnnTextOverlay text;
        text.SetText(t.text);
        text.m_hasBox = t.hasBox;
        text.m_boxUnits = t.boxUnits == kPsDisplay ? 1 : 2;
        text.m_boxTopLeft[0] = t.boxTopLeft.x, text.m_boxTopLeft[1] = t.boxTopLeft.y;
        text.m_boxBottomRight[0] = t.boxBottomRight.x, text.m_boxBottomRight[1] = t.boxBottomRight.y;
        text.m_justification = t.justification;
        text.m_hasAnchor = t.hasAnchor;
        text.m_anchorUnits = t.anchorUnits == kPsDisplay ? 1 : 2;
        text.m_anchorPoint[0] = t.anchor.x, text.m_anchorPoint[1] = t.anchor.y;
        text.m_anchorVisible = t.anchorVisible;
        figure.AddAnnotationCopy(text, number++);
    }
}

void CadListTallies(const SPsFigureList& list, int& calcTally, int& densityTally) {
    calcTally = densityTally = -1;
    if (list.size() < 2) return;
    calcTally = densityTally = 0;
    for (const SPsCadFinding& finding : list.front().cadFindings) ++(finding.kind == 1 ? calcTally : densityTally);
}

void AddCadMarksToFigure(const SPsFigureRecord& record, int cadVendor, int calcTally, int densityTally,
                         CFigureData& figure) {
    if (cadVendor < 1 || cadVendor > 4) return;
    const COLORREF colour = GetAnnotationSettings().annotation;
    // Numbers after the figure's imported objects.
    int number = 1000;
    int calcCount = 0, densityCount = 0;
    for (const SPsCadFinding& finding : record.cadFindings) {
        if (finding.kind != 1 && finding.kind != 2) continue;
        ++(finding.kind == 1 ? calcCount : densityCount);
        CAnnR2Mark mark;
        mark.m_findingText = finding.text;
        POINT at{0, 0};
        if (cadVendor == 1 || cadVendor == 4) {
            mark.m_markType = cadVendor == 4 ? finding.kind + 48 : finding.kind;
            if (std::isfinite(finding.centre.x) && std::isfinite(finding.centre.y) &&
                std::fabs(finding.centre.x) < 1e6 && std::fabs(finding.centre.y) < 1e6)
                at = POINT{static_cast<int32_t>(finding.centre.x), static_cast<int32_t>(finding.centre.y)};
        }
        if (!record.cadVersion.empty()) mark.m_versionText = record.cadVersion;
        mark.Place(nullptr, number, colour, at, 0);
        figure.AddAnnotationCopy(mark, number++);
    }
    CAnnR2Mark summary;
    summary.m_markType = (cadVendor - 1) * 16;
    const SIZE image = figure.GetImage() != nullptr
                           ? SIZE{figure.GetImage()->GetColumns(), figure.GetImage()->GetRows()}
                           : SIZE{0, 0};
    const POINT at = image.cx > 0 && image.cy > 0
                         ? POINT{static_cast<int32_t>(image.cx * 0.5), static_cast<int32_t>(image.cy * 0.01)}
                         : POINT{20, 20};
    summary.m_versionText = record.cadVersion.empty() ? "n/a" : record.cadVersion;
    summary.m_summaryFlagA = summary.m_summaryFlagB = true;
    summary.m_calcCount = calcCount;
    summary.m_densityCount = densityCount;
    summary.m_calcTally = calcTally;
    summary.m_densityTally = densityTally;
    summary.m_findingText = record.cadText;
    summary.Place(nullptr, number, colour, at, 0);
    figure.AddAnnotationCopy(summary, number);
}
