#include "annotations/AnnotatedPresentationState.h"

#include <cmath>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "annotations/AnnOval.h"
#include "annotations/AnnRuler.h"
#include "annotations/AnnText.h"
#include "annotations/AnnotationSet.h"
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
    if (!study || figure.sopInstanceUid.empty()) return nullptr;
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
    // The image sizes turn DISPLAY units into pixels.
    for (SPsFigureList& list : m_record.figureLists)
        for (SPsFigureRecord& figure : list)
            if (CDcvImage* image = ImageOf(study, figure)) {
                figure.imageColumns = image->GetColumns();
                figure.imageRows = image->GetRows();
                ResolveDisplayUnits(figure);
            }
    if (m_record.isCAD) label = MakePresentationStateLabel(number, m_record.name);
    return true;
}

CDicomFileHolder* CAnnotatedPSData::GetDicomFile(bool build) {
    std::lock_guard hold(m_lock);
    if (m_holder || !build) return m_holder;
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

bool CopyFromTile(const CTileImg& tile, SPsFigureRecord& figure) {
    CDcvImage* image = tile.GetImage();
    if (!image) return false;
    figure = SPsFigureRecord{};
    figure.sopClassUid = image->GetSopClassUid();
    figure.sopInstanceUid = image->GetSopInstanceUid();
    figure.frame = image->GetFrameNumber() > 0 ? image->GetFrameNumber() : 0;
    figure.imageColumns = image->GetColumns();
    figure.imageRows = image->GetRows();
    const CLightSetting& light = tile.GetLight();
    if (std::isfinite(light.width) && light.width >= 1 && std::isfinite(light.centre)) {
        figure.hasWindow = true;
        figure.windowCentre = light.centre;
        figure.windowWidth = light.width;
        figure.lightName = light.name;
    }
    figure.invert = tile.m_bInvert != 0;
    figure.orientation = tile.GetOrientation() >= 0 && tile.GetOrientation() <= 7 ? tile.GetOrientation() : 0;
    figure.zoomMode = 1;
    figure.magnification = tile.m_dZoomX > 0 && std::isfinite(tile.m_dZoomX) ? tile.m_dZoomX : 1.0;

    std::string lines;
    if (auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations())) {
        for (CAnnotation* object : set->Own()) {
            if (figure.graphics.size() + figure.texts.size() >= kPsMaxObjectsPerFigure) break;
            const POINT o = object->GetOrigin();
            auto point = [](POINT p) { return SPsPoint{static_cast<float>(p.x), static_cast<float>(p.y)}; };
            if (auto* ruler = dynamic_cast<CAnnRuler*>(object)) {
                SPsGraphicObject line;
                line.type = "POLYLINE";
                line.points = {point(o), point(ruler->GetSecondPoint())};
                figure.graphics.push_back(line);
                if (!object->ValueText().empty()) {
                    SPsTextObject text;
                    text.text = object->ValueText();
                    text.hasAnchor = true;
                    text.anchor = point(ruler->GetSecondPoint());
                    text.anchorVisible = true;
                    text.hasBox = true;
                    text.boxTopLeft = SPsPoint{text.anchor.x + 4, text.anchor.y + 4};
                    text.boxBottomRight = SPsPoint{text.anchor.x + 4 + 8 * static_cast<float>(text.text.size()),
                                                   text.anchor.y + 20};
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
                t.boxBottomRight =
                    SPsPoint{static_cast<float>(std::max(a.x, b.x)), static_cast<float>(std::max(a.y, b.y))};
                if (t.boxBottomRight.x <= t.boxTopLeft.x) t.boxBottomRight.x = t.boxTopLeft.x + 1;
                if (t.boxBottomRight.y <= t.boxTopLeft.y) t.boxBottomRight.y = t.boxTopLeft.y + 1;
                figure.texts.push_back(t);
            }
        }
        lines = set->WriteText(false);
    }
    // The figure's own text: the image it belongs to, then its annotation lines.
    figure.figureText = "ID " + figure.sopInstanceUid + "\r\n" + lines;
    return true;
}
