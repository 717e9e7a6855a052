// A figure burnt into a new RGB secondary-capture image of its study: the
// image as the figure shows it (window, zoom, region, orientation) with its
// annotations, in a new series that every figure of one call sequence shares.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "annotations/AnnotationSet.h"
#include "annotations/FigureData.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileBytes.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomLog.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/ImageCreators.h"
#include "dicom/MadeObjectImport.h"
#include "dicom/SecondaryCapture.h"
#include "documents/DicomDoc.h"
#include "imaging/DicomImage.h"
#include "imaging/DicomImagePixels.h"
#include "imaging/LightCharacteristic.h"
#include "platform/OffscreenBitmap.h"
#include "settings/ModalityTable.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

namespace {

void Log(const std::string& what) { DicomLog("secondary capture: " + what); }

std::string Number(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// A two-valued spacing element divided by the zooms (rows by zoomY, columns
// by zoomX), written again.
void ScaleSpacing(DcmDataset& ds, const DcmTagKey& tag, double zoomX, double zoomY) {
    Float64 row = 0, column = 0;
    if (ds.findAndGetFloat64(tag, row, 0).bad() || ds.findAndGetFloat64(tag, column, 1).bad()) return;
    if (!(zoomX > 0) || !(zoomY > 0)) return;
    ds.putAndInsertString(tag, (Number("%f", row / zoomY) + "\\" + Number("%f", column / zoomX)).c_str());
}

}  // namespace

SIZE CFigureData::CaptureSize(bool& scaled) const {
    const int w = m_image != nullptr ? m_image->GetColumns() : 0, h = m_image != nullptr ? m_image->GetRows() : 0;
    scaled = !(zoomMode & 1) || (zoomX < 1 && zoomY < 1) || roiSet;
    SIZE size{w, h};
    if (scaled) size = SIZE{int32_t(std::floor(w * zoomX + 0.5)), int32_t(std::floor(h * zoomY + 0.5))};
    if (orientation & 1) std::swap(size.cx, size.cy);
    return size;
}

bool CFigureData::RenderCapture(SOffscreenBitmap& out, SIZE& size, bool& scaled) {
    if (m_image == nullptr) return false;
    CDicomImage* pixels = CDicomImagePixels::ImageOf(m_image->GetPixelObject());
    if (pixels == nullptr || pixels->GetWidth() <= 0 || pixels->GetHeight() <= 0 || !pixels->IsPixelSourceComplete()) {
        Log("the image's pixels are not all there");
        return false;
    }
    size = CaptureSize(scaled);
    // Zoom factors outside what a picture can hold give no capture.
    if (size.cx <= 0 || size.cy <= 0 || size.cx > CTileImg::kMaxImageSide || size.cy > CTileImg::kMaxImageSide) {
        Log("no size to draw at");
        return false;
    }
    CLightCharacteristic::SValues values;
    if (!MakeImageLightValues(*m_image, invert, false, light.width, light.centre, light.GetCurve(), values)) return false;
    SharedLightPtr lookup(AcquireSharedLight(values));
    const RECT rect{0, 0, size.cx, size.cy};
    if (lookup == nullptr || (lookup->GetTable() == nullptr && lookup->ApplyColorize() == nullptr) ||
        !out.Create(rect, false)) {
        Log("no display table or bitmap");
        return false;
    }
    POINT regionOrigin{0, 0};
    SIZE regionSize{0, 0};
    if (roiSet) {
        regionOrigin = POINT{roi.left - position.x, roi.top - position.y};
        regionSize = SIZE{roi.right - roi.left, roi.bottom - roi.top};
    }
    // Resampled as the tile the figure came from resamples (stretch mode 2
    // keeps the pixels square), so that the capture is what the user saw.
    m_renderInterpolation = stretchMode == 2 ? 1 : 2;
    const bool drawn = pixels->RenderFigure(POINT{0, 0}, size, size, &rect, this, out, m_renderInterpolation,
                                            lookup.get(), regionOrigin, regionSize);
    lookup.reset();
    if (!drawn) {
        Log("the image did not render");
        return false;
    }
    if (HDC dc = out.BeginPaint()) {
        {
            gfx::CGraphics g(dc);
            if (g.Ok()) {
                g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
                const SIZE image{m_image->GetColumns(), m_image->GetRows()};
                const bool odd = (orientation & 1) != 0;
                CAnnotationSet set;
                set.SetImageSize(image);
                set.SetImage(m_image);
                set.SetPixelSpacing(pixelSpacingX != 0 ? pixelSpacingX : m_image->GetPixelSpacingX(),
                                    pixelSpacingY != 0 ? pixelSpacingY : m_image->GetPixelSpacingY());
                set.SetPlacement(orientation, double(odd ? size.cy : size.cx) / image.cx,
                                 double(odd ? size.cx : size.cy) / image.cy, POINT{0, 0});
                set.SetDisplayedSize(size);
                set.SetUIScale(uiScale);
                set.MarkHeaderRead();
                set.ParseText(GetAnnotationLines(), true, true, false, false);
                for (const auto& group : set.Groups())
                    if (group->GetKind() == 2) group->m_visible = true;
                set.UpdateMeasurements();
                set.DrawGroups(g, uiScale);
                set.Draw(g, uiScale);
            }
        }
        out.EndPaint(dc);
    }
    return true;
}

std::unique_ptr<CDicomFileHolder> CFigureData::BuildSecondaryCapture(std::string& seriesUid, int64_t seriesNumber,
                                                                     std::string& sopUid,
                                                                     const std::string& description) {
    SOffscreenBitmap drawn;
    SIZE size{};
    bool scaled = false;
    if (!RenderCapture(drawn, size, scaled)) return nullptr;
    if (drawn.grey) {
        Log("the bitmap has no colour pixels");
        return nullptr;
    }
    // Top row first, red, green, blue (the bitmap's rows run bottom-up, blue first).
    std::vector<uint8_t> rgb(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy) * 3);
    for (int y = 0; y < size.cy; ++y) {
        const uint8_t* from = drawn.bits + static_cast<size_t>(drawn.height - 1 - y) * drawn.width * 4;
        uint8_t* to = rgb.data() + static_cast<size_t>(y) * size.cx * 3;
        for (int x = 0; x < size.cx; ++x) to[3 * x] = from[4 * x + 2], to[3 * x + 1] = from[4 * x + 1], to[3 * x + 2] = from[4 * x];
    }
    std::unique_ptr<CDicomFileHolder> file =
        ::CreateSecondaryCapture(*m_image, rgb.data(), kCapture8BitRGB, size.cx, size.cy, sopUid, "", "");
    DcmDataset* ds = file ? file->Dataset() : nullptr;
    if (ds == nullptr) {
        Log("no object was made of the image");
        return nullptr;
    }
    // What belongs to the source image's pixels or the viewer's private block goes.
    static const DcmTagKey kDropped[] = {{0x0028, 0x0107}, {0x5200, 0x9229}, {0x5200, 0x9230}, {0x0028, 0x3010},
                                         {0x0028, 0x1056}, {0x0028, 0x1055}, {0x0008, 0x2112}, {0x0008, 0x9215}};
    for (unsigned long i = ds->card(); i-- > 0;) {
        DcmElement* element = ds->getElement(i);
        if (element == nullptr) continue;
        const DcmTagKey tag = element->getTag().getXTag();
        const bool dropped = std::find(std::begin(kDropped), std::end(kDropped), tag) != std::end(kDropped) ||
                             tag.getGroup() == 0xF215 || (tag.getGroup() & 0xFF00) == 0x6000;
        if (dropped) delete ds->remove(i);
    }
    if (seriesUid.empty()) seriesUid = GenerateDerivedUID();
    CDcvGroup* group = GetGroup();
    CDcvStudy* study = GetStudy();
    // A Series Number is an integer string: decimal, whichever number it is.
    const int64_t number = seriesNumber >= 1 ? seriesNumber : study != nullptr ? study->GetNextGroupNumber() : 1;
    PutNewSeriesIdentity(*ds, seriesUid, number);
    ds->putAndInsertString(DCM_Modality, "SC");
    ds->putAndInsertString(DCM_SeriesDescription, description.c_str());
    // The pixels are display values: an identity rescale, with its type as
    // the attribute requires, and the window of all 256 values.
    ds->putAndInsertString(DCM_RescaleSlope, "1.0");
    ds->putAndInsertString(DCM_RescaleIntercept, "0.0");
    ds->putAndInsertString(DCM_RescaleType, "US");
    // Made on this workstation; the picture's directions are those of the
    // figure (turned, mirrored), so no patient orientation is claimed.
    ds->putAndInsertString(DCM_ConversionType, "WSD");
    ds->putAndInsertString(DCM_PatientOrientation, "");
    // An empty Laterality only where no body part says it is needed or not:
    // present with a body part that is no paired structure it is an error.
    OFString bodyPart;
    if (!ds->tagExists(DCM_Laterality) && (ds->findAndGetOFString(DCM_BodyPartExamined, bodyPart).bad() || bodyPart.empty()))
        ds->putAndInsertString(DCM_Laterality, "");
    ds->putAndInsertString(DCM_WindowCenter, "128");
    ds->putAndInsertString(DCM_WindowWidth, "256");
    const double spacingX = m_image->GetPixelSpacingX(), spacingY = m_image->GetPixelSpacingY();
    if (m_image->GetDisplayModality() == kModalityUS && ds->tagExists(DCM_SequenceOfUltrasoundRegions) &&
        spacingX != 0 && spacingY != 0) {
        const double row = scaled ? spacingY / zoomY : spacingY, column = scaled ? spacingX / zoomX : spacingX;
        ds->putAndInsertString(DCM_PixelSpacing, (Number("%f", row) + "\\" + Number("%f", column)).c_str());
    } else if (scaled) {
        for (const DcmTagKey& tag : {DCM_PixelSpacing, DCM_ImagerPixelSpacing, DCM_NominalScannedPixelSpacing})
            ScaleSpacing(*ds, tag, zoomX, zoomY);
    }
    const int32_t instance = group != nullptr ? group->GetMaxImageIndex() + 1 : 1;
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());
    file->SaveCopy();
    return file;
}

CDcvImage* CFigureData::CreateSecondaryCapture(std::string& seriesUid, int64_t seriesNumber, const std::string& text,
                                               const std::string& description) {
    CDcvStudy* study = GetStudy();
    if (study == nullptr || study->GetDocument() == nullptr) {
        Log("the image belongs to no study of a document");
        return nullptr;
    }
    std::string sopUid = text;
    std::unique_ptr<CDicomFileHolder> file = BuildSecondaryCapture(seriesUid, seriesNumber, sopUid, description);
    if (!file || file->File() == nullptr) return nullptr;
    std::string error;
    CDcvImage* made = ImportMadeObject(*study->GetDocument(), *study, *file->File(), "capture", sopUid, error);
    // Made here: the strip offers to send it until the archive holds it.
    if (made) SetImageCreator(made, std::string());
    else Log(error);
    return made;
}
