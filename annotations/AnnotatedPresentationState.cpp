#include "annotations/AnnotatedPresentationState.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <utility>
#include <set>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "annotations/AnnAngle.h"
#include "annotations/AnnCobb.h"
#include "annotations/AnnFree.h"
#include "annotations/AnnGraphicOverlay.h"
#include "annotations/AnnOval.h"
#include "annotations/AnnPointer.h"
#include "annotations/AnnR2Mark.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnRuler.h"
#include "annotations/AnnSpnLabel.h"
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
    // The figures' images are looked up first, without the state's lock: on
    // the interface thread a lookup that waits for the study's lock serves
    // messages meanwhile, and those take an image's view lock, which the
    // views hold when they ask a state for its figures.
    std::vector<SPsFigureRecord> keys;
    {
        std::lock_guard hold(m_lock);
        if (m_madeCount == m_made.size()) return;
        for (const SPsFigureList& list : m_record.figureLists)
            for (const SPsFigureRecord& record : list) {
                SPsFigureRecord key;
                key.sopInstanceUid = record.sopInstanceUid;
                key.imageFileName = record.imageFileName;
                key.frame = record.frame;
                keys.push_back(std::move(key));
            }
    }
    std::vector<CDcvImage*> images;
    images.reserve(keys.size());
    for (const SPsFigureRecord& key : keys) images.push_back(ImageOf(study, key));
    std::lock_guard hold(m_lock);
    if (m_madeCount == m_made.size()) return;
    // Read anew meanwhile: the records are not the ones looked up.
    {
        size_t index = 0;
        for (const SPsFigureList& list : m_record.figureLists)
            for (const SPsFigureRecord& record : list) {
                if (index >= keys.size() || keys[index].sopInstanceUid != record.sopInstanceUid ||
                    keys[index].imageFileName != record.imageFileName || keys[index].frame != record.frame)
                    return;
                ++index;
            }
        if (index != keys.size()) return;
    }
    // An image whose figure the state's own text carries takes that figure
    // alone: the standard modules of the same image say less of the same.
    std::set<const CDcvImage*> described;
    {
        size_t index = 0;
        for (const SPsFigureList& list : m_record.figureLists)
            for (const SPsFigureRecord& record : list) {
                const CDcvImage* image = images[index++];
                if (!record.figureText.empty() && image) described.insert(image);
            }
    }
    size_t index = 0;
    for (SPsFigureList& list : m_record.figureLists)
        for (SPsFigureRecord& record : list) {
            const size_t at = index++;
            if (at >= m_made.size() || m_made[at]) continue;
            CDcvImage* image = images[at];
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
    // The figures' records are made, and their images looked up, without the
    // state's lock: on the interface thread both wait for the study's lock
    // (a figure names its state by label) and serve messages meanwhile, and
    // a message that asks this state for its figures, on behalf of a worker
    // holding an image's lock, would find it locked by the waiting thread.
    std::vector<std::vector<IPSFigure*>> lists;
    {
        std::lock_guard hold(m_lock);
        if (m_holder || !build) return m_holder;
        lists = FigureLists();
    }
    std::vector<SPsFigureList> records;
    std::vector<DcmItem*> datasets;
    for (const std::vector<IPSFigure*>& list : lists) {
        SPsFigureList made;
        for (IPSFigure* f : list) {
            SPsFigureRecord record;
            if (auto* figure = dynamic_cast<CFigureData*>(f); figure && RecordFromFigure(*figure, record)) {
                CDcvImage* image = ImageOf(study, record);
                CDicomFileHolder* file = image ? image->GetFileHolder() : nullptr;
                datasets.push_back(file ? file->Dataset() : nullptr);
                made.push_back(std::move(record));
            }
        }
        if (!made.empty()) records.push_back(std::move(made));
    }
    std::lock_guard hold(m_lock);
    // Another thread built it meanwhile.
    if (m_holder) return m_holder;
    // The object shows what the figures showed when it was asked for.
    m_record.figureLists = std::move(records);
    if (m_record.figureLists.empty()) {
        m_error = "the presentation state has no figure";
        DicomLog("presentation state " + sopInstanceUid + " not written: " + m_error);
        return nullptr;
    }
    std::map<const SPsFigureRecord*, DcmItem*> datasetOf;
    {
        size_t index = 0;
        for (const SPsFigureList& list : m_record.figureLists)
            for (const SPsFigureRecord& record : list) datasetOf[&record] = datasets[index++];
    }
    SPsWriteOptions options;
    options.label = label;
    options.instanceUid = sopInstanceUid;
    options.creatorName = m_creator;
    options.instanceNumber = m_instanceNumber;
    options.uidRoot = StudyModelServices().UidRoot();
    auto file = WritePresentationState(
        m_record,
        [&datasetOf](const SPsFigureRecord& figure) -> DcmItem* {
            const auto found = datasetOf.find(&figure);
            return found != datasetOf.end() ? found->second : nullptr;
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

// Outlines go to the first graphic layer, the values and labels that name
// them to the second, so that a reader can show the figures without their
// numbers or hide one layer's colour.
constexpr int kOutlineLayer = 0;
constexpr int kLabelLayer = 1;

void AddGraphic(SPsFigureRecord& figure, const char* type, std::vector<SPsPoint> points, int layer = kOutlineLayer) {
    if (points.empty() || figure.graphics.size() + figure.texts.size() >= kPsMaxObjectsPerFigure) return;
    SPsGraphicObject g;
    g.type = type;
    g.layer = layer;
    g.points = std::move(points);
    figure.graphics.push_back(std::move(g));
}

// A value or a label as a text object whose anchor is the point of the
// object it belongs to (shown, so the reader sees what it names) and whose
// box stands where the viewer puts the text: a line of about 8 pixels a
// character and 16 a line, starting at `at`.
void AddLabel(SPsFigureRecord& figure, const std::string& value, POINT anchor, POINT at) {
    if (value.empty() || figure.graphics.size() + figure.texts.size() >= kPsMaxObjectsPerFigure) return;
    SPsTextObject text;
    text.layer = kLabelLayer;
    // The object's text keeps its own line breaks as DICOM's CR LF; blanks
    // that end a line carry nothing (a DICOM text drops them at its end).
    auto endLine = [&] {
        while (!text.text.empty() && text.text.back() == ' ') text.text.pop_back();
    };
    for (char c : value) {
        if (c == '\r') continue;
        if (c == '\n') endLine(), text.text += "\r\n";
        else text.text += c;
    }
    endLine();
    size_t widest = 0, lines = 1, run = 0;
    for (char c : value) {
        if (c == '\n') widest = std::max(widest, run), run = 0, ++lines;
        else if (c != '\r') ++run;
    }
    widest = std::max(widest, run);
    text.hasAnchor = true;
    text.anchor = PointOf(anchor);
    text.anchorVisible = true;
    text.hasBox = true;
    text.boxTopLeft = PointOf(at);
    text.boxBottomRight = SPsPoint{text.boxTopLeft.x + 8 * static_cast<float>(std::max<size_t>(widest, 1)),
                                   text.boxTopLeft.y + 16 * static_cast<float>(lines)};
    figure.texts.push_back(std::move(text));
}

// An oval's outline: a circle (centre and a point on it) when its radii are
// equal, else an ellipse by its major and minor axis end points, turned with
// the oval.
void AddOval(SPsFigureRecord& figure, const CAnnOval& oval) {
    const POINT o = oval.GetOrigin();
    const POINT r = oval.GetRadii();
    const double a = oval.GetRotation() * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    auto at = [&](double dx, double dy) {
        return SPsPoint{static_cast<float>(o.x + dx * c - dy * s), static_cast<float>(o.y + dx * s + dy * c)};
    };
    const int rx = std::abs(r.x), ry = std::abs(r.y);
    if (rx == ry) {
        AddGraphic(figure, "CIRCLE", {PointOf(o), at(rx, 0)});
        return;
    }
    // The major axis first, as DICOM asks.
    if (rx > ry)
        AddGraphic(figure, "ELLIPSE", {at(-rx, 0), at(rx, 0), at(0, -ry), at(0, ry)});
    else
        AddGraphic(figure, "ELLIPSE", {at(0, -ry), at(0, ry), at(-rx, 0), at(rx, 0)});
}

std::vector<SPsPoint> PointsOf(std::initializer_list<POINT> points) {
    std::vector<SPsPoint> out;
    for (POINT p : points) out.push_back(PointOf(p));
    return out;
}

// The own objects of a figure as graphic and text objects.
void AddObjects(CAnnotationSet& set, SPsFigureRecord& figure) {
    for (CAnnotation* object : set.Own()) {
        if (figure.graphics.size() + figure.texts.size() >= kPsMaxObjectsPerFigure) break;
        if (object->IsImported() || !object->IsVisible()) continue;
        const POINT o = object->GetOrigin();
        // The value as the object shows it; a stored one (a light oval's
        // statistics need the pixels) when it cannot be measured here.
        std::string value = object->ValueText();
        if (auto* ruler = dynamic_cast<CAnnRuler*>(object)) {
            // Rulers, calibration rulers and the obstetric lengths.
            if (value.empty()) value = object->GetValueText();
            AddGraphic(figure, "POLYLINE", PointsOf({o, ruler->GetSecondPoint()}));
            AddLabel(figure, value, ruler->GetSecondPoint(),
                     POINT{ruler->GetSecondPoint().x + 4, ruler->GetSecondPoint().y + 4});
        } else if (auto* oval = dynamic_cast<CAnnOval*>(object)) {
            // Areas, light ovals and the obstetric circumferences.
            if (value.empty() && object->GetKind() != kAnnLight) value = object->GetValueText();
            AddOval(figure, *oval);
            // Anchored where the outline comes nearest the label.
            const POINT label = object->GetPoint2(0);
            const POINT r = oval->GetRadii();
            POINT anchor = o;
            double best = -1;
            for (const auto& [lx, ly] : {std::pair{r.x, 0}, std::pair{-r.x, 0}, std::pair{0, r.y}, std::pair{0, -r.y}}) {
                double x = 0, y = 0;
                oval->LocalToImage(lx, ly, x, y);
                const double d = std::hypot(x - label.x, y - label.y);
                if (best < 0 || d < best)
                    best = d, anchor = POINT{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
            }
            AddLabel(figure, value, anchor, label);
        } else if (auto* angle = dynamic_cast<CAnnAngle*>(object)) {
            if (value.empty()) value = object->GetValueText();
            // The two arms meet at the vertex; a second arm begun elsewhere
            // is a line of its own.
            if (angle->GetArm2Start().x == o.x && angle->GetArm2Start().y == o.y) {
                AddGraphic(figure, "POLYLINE", PointsOf({angle->GetArm1End(), o, angle->GetArm2End()}));
            } else {
                AddGraphic(figure, "POLYLINE", PointsOf({o, angle->GetArm1End()}));
                AddGraphic(figure, "POLYLINE", PointsOf({angle->GetArm2Start(), angle->GetArm2End()}));
            }
            AddLabel(figure, value, o, object->GetPoint2(0));
        } else if (auto* cobb = dynamic_cast<CAnnCOBBAngle*>(object)) {
            if (value.empty()) value = object->GetValueText();
            AddGraphic(figure, "POLYLINE", PointsOf({cobb->GetLineAStart(), cobb->GetLineAEnd()}));
            AddGraphic(figure, "POLYLINE", PointsOf({cobb->GetLineBStart(), cobb->GetLineBEnd()}));
            // Anchored on line A's midpoint, where the value's leader starts.
            AddLabel(figure, value, o, cobb->GetLabelAnchor());
        } else if (auto* free = dynamic_cast<CAnnFree*>(object)) {
            if (value.empty()) value = object->GetValueText();
            const std::vector<POINT>& points = free->GetPoints();
            if (points.size() < 2) continue;
            // A closed outline: DICOM closes a polyline by repeating its first point.
            std::vector<SPsPoint> outline;
            outline.reserve(points.size() + 1);
            for (POINT p : points) outline.push_back(PointOf(p));
            if (points.size() > 2) outline.push_back(PointOf(points.front()));
            AddGraphic(figure, "POLYLINE", std::move(outline));
            AddLabel(figure, value, points.front(), object->GetPoint2(0));
        } else if (auto* pointer = dynamic_cast<CAnnPointer*>(object)) {
            pointer->UpdateArrowHead();
            // The shaft from the tail to the tip, the open head at the tip.
            AddGraphic(figure, "POLYLINE", PointsOf({pointer->GetTail(), o}));
            AddGraphic(figure, "POLYLINE", PointsOf({pointer->GetWingA(), o, pointer->GetWingB()}));
            AddLabel(figure, value, pointer->GetTail(), object->GetPoint2(0));
        } else if (auto* label = dynamic_cast<CAnnSpnLabel*>(object)) {
            if (label->GetText().empty()) continue;
            // The labelled point and the name beside it.
            AddGraphic(figure, "POINT", PointsOf({o}));
            // The box stands right of its anchor for a vertebra, left of it
            // for an interspace, centred on it in height.
            const POINT a = label->GetTextAnchor();
            const int width = 8 * static_cast<int>(label->GetText().size());
            const POINT at = label->GetLabelType() == 1 ? POINT{a.x - 3 - width, a.y - 8} : POINT{a.x + 3, a.y - 8};
            AddLabel(figure, label->GetText(), o, at);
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
