/*
 * Builds a DICOM grayscale presentation state file from the figures of a record whose images the
 * caller can supply. The first such figure's image seeds the toolkit's state object, and that
 * figure also sets the rotation, flip and inversion for the whole state; the other images are
 * added as references. Each figure then contributes its own displayed area, VOI, graphics and
 * texts. Only when the state has been written to a dataset are the dates, maker and private text
 * put in directly. A toolkit call that fails its check ends the write with a null result and a
 * reason in why.
 */
#include "annotations/PresentationStateWriter.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrus.h>
#include <dcmtk/dcmdata/dcvrlo.h>
#include <dcmtk/dcmpstat/dcmpstat.h>
#include <dcmtk/dcmpstat/dvpsda.h>
#include <dcmtk/dcmpstat/dvpsgr.h>
#include <dcmtk/dcmpstat/dvpssv.h>
#include <dcmtk/dcmpstat/dvpstx.h>

#include "dicom/QVPrivateBlock.h"

namespace {

// The toolkit keeps the lists of the state protected; the builder reaches
// them to add what its own setters do not cover.
class CStateBuilder final : public DcmPresentationState {
public:
    OFCondition SetInstanceUid(const std::string& uid) { return sOPInstanceUID.putString(uid.c_str()); }
    OFCondition SetSeriesUid(const std::string& uid) { return seriesInstanceUID.putString(uid.c_str()); }
    OFCondition SetInverse(bool inverse) { return presentationLUT.setType(inverse ? DVPSP_inverse : DVPSP_identity); }

    // The current-image scope ties the area to this figure's image, so other images of the state
    // are not affected. The list owns what is returned; null means it could not be created.
    DVPSDisplayedArea* Area(const SPsFigureRecord& f) {
        return displayedAreaSelectionList.createDisplayedArea(referencedSeriesList, f.sopClassUid.c_str(),
                                                              f.sopInstanceUid.c_str(), FrameOf(f), 1,
                                                              DVPSB_currentImage);
    }
    DVPSSoftcopyVOI* Voi(const SPsFigureRecord& f) {
        return softcopyVOIList.createSoftcopyVOI(referencedSeriesList, f.sopClassUid.c_str(),
                                                 f.sopInstanceUid.c_str(), FrameOf(f), 1, DVPSB_currentImage);
    }
    // A name that is not found gives an index past the end of the list, so a smaller one means the
    // layer exists and nothing is added. Its order is thus the one passed at first use.
    OFCondition Layer(const std::string& name, int order) {
        if (graphicLayerList.getGraphicLayerIndex(name.c_str()) < graphicLayerList.size()) return EC_Normal;
        return graphicLayerList.addGraphicLayer(name.c_str(), order, nullptr);
    }
    DVPSGraphicObject* Graphic(const std::string& layer, const SPsFigureRecord& f) {
        return graphicAnnotationList.addGraphicObject(layer.c_str(), f.sopClassUid.c_str(), f.sopInstanceUid.c_str(),
                                                      FrameOf(f), DVPSB_currentImage);
    }
    DVPSTextObject* Text(const std::string& layer, const SPsFigureRecord& f) {
        return graphicAnnotationList.addTextObject(layer.c_str(), f.sopClassUid.c_str(), f.sopInstanceUid.c_str(),
                                                   FrameOf(f), DVPSB_currentImage);
    }

private:
    // Frame 0 stands for the whole image in the record, but DICOM counts frames from 1.
    static unsigned long FrameOf(const SPsFigureRecord& f) { return f.frame > 0 ? static_cast<unsigned long>(f.frame) : 1; }
};

// The clamp keeps the name within the 16 characters of a code string: 3 gives LAYER3, -2 gives
// LAYER0 and 120000 gives LAYER99999. ReadPresentationState gets the number back from the layer's
// order, not from this name.
std::string LayerName(int layer) { return "LAYER" + std::to_string(std::clamp(layer, 0, 99999)); }

DVPSGraphicType GraphicType(const std::string& type) {
    if (type == "POINT") return DVPST_point;
    if (type == "INTERPOLATED") return DVPST_interpolated;
    if (type == "CIRCLE") return DVPST_circle;
    if (type == "ELLIPSE") return DVPST_ellipse;
    return DVPST_polyline;
}

DVPSannotationUnit Units(int units) { return units == kPsDisplay ? DVPSA_display : DVPSA_pixels; }

DVPSTextJustification Justification(int code) {
    return code == 0 ? DVPSX_center : code == 2 ? DVPSX_right : DVPSX_left;
}

bool Finite(SPsPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The corners the displayed area names: the pixels shown at the top left and
// bottom right after rotation and flip, as column\row of the unturned image.
void AreaCorners(const SPsFigureRecord& f, int w, int h, Sint32& tlx, Sint32& tly, Sint32& brx, Sint32& bry) {
    int left, top, right, bottom;
    PsDisplayedArea(f, left, top, right, bottom);
    if (!f.hasRoi) left = 0, top = 0, right = w, bottom = h;
    // Pixel centres of the four corner pixels and where the viewer shows them.
    struct SCorner {
        int col, row;
    };
    // The edges count from 0 and the pixels from 1, so a region from 0 to 512 has the columns 1
    // and 512 at its ends.
    const SCorner corners[4] = {{left + 1, top + 1}, {right, top + 1}, {left + 1, bottom}, {right, bottom}};
    double best = 1e300, worst = -1e300;
    for (const SCorner& c : corners) {
        double x = c.col - 0.5, y = c.row - 0.5;
        int rotation = 0;
        bool flip = false;
        PsRotationAndFlip(f.orientation, rotation, flip);
        double cw = w, ch = h;
        // Each pass turns the picture a quarter clockwise and swaps its sides. For an image 512
        // wide and 256 high turned by 90, column 1, row 256 has its centre at (0.5, 255.5), which
        // moves to (0.5, 0.5), the top left. Column 512, row 1 moves from (511.5, 0.5) to (255.5,
        // 511.5), the bottom right. Those two pixels are then the corners.
        for (int q = rotation / 90; q > 0; --q) {
            const double nx = ch - y, ny = x;
            x = nx, y = ny;
            std::swap(cw, ch);
        }
        // The flip comes after the turn, so it mirrors across the turned width cw.
        if (flip) x = cw - x;
        // Of the four corners of an upright rectangle the top left has the smallest x + y and the
        // bottom right the largest, whichever pixels ended up there.
        const double key = x + y;
        if (key < best) best = key, tlx = c.col, tly = c.row;
        if (key > worst) worst = key, brx = c.col, bry = c.row;
    }
}

// Ends the calling function with null after storing the step and the toolkit's text in why, so it
// fits only a function that has a why and returns a pointer. The do-while makes it one statement,
// which lets it follow an if without braces.
#define QV_CHECK(condition, what)                 \
    do {                                          \
        const OFCondition qvStatus = (condition); \
        if (qvStatus.bad()) {                     \
            why = std::string(what) + ": " + qvStatus.text(); \
            return nullptr;                       \
        }                                         \
    } while (0)

}  // namespace

std::unique_ptr<DcmFileFormat> WritePresentationState(const SPresentationRecord& record,
                                                      const PsImageDataset& imageOf,
                                                      const SPsWriteOptions& options, std::string& why) {
    // The figures whose image is held, in list order.
    std::vector<std::pair<const SPsFigureRecord*, DcmItem*>> figures;
    // The pairs point into the record and at the caller's datasets, so both must stay in place
    // until the function returns. A figure for which imageOf gives null is left out; an empty
    // imageOf leaves out all of them.
    for (const SPsFigureList& list : record.figureLists)
        for (const SPsFigureRecord& figure : list)
            if (DcmItem* image = imageOf ? imageOf(figure) : nullptr) figures.emplace_back(&figure, image);
    if (figures.empty()) {
        why = "no figure shows a held image";
        return nullptr;
    }

    CStateBuilder state;
    // The image's own overlays, VOI and curves are not the figure's display:
    // the figure's values replace them below.
    QV_CHECK(state.createFromImage(*figures.front().second, DVPSO_ignoreOverlays, DVPSV_ignoreVOI, OFFalse, OFFalse,
                                   OFFalse, DVPSG_twoLayers),
             "presentation state from the image");
    // createFromImage has already referenced the first image, so its UID is in the set from the
    // start. Figures for frames 1 and 2 of one image share a UID and lead to one reference.
    std::set<std::string> referenced{figures.front().first->sopInstanceUid};
    for (size_t i = 1; i < figures.size(); ++i)
        if (referenced.insert(figures[i].first->sopInstanceUid).second)
            QV_CHECK(state.addImageReference(*figures[i].second), "image reference");

    const std::string root = options.uidRoot.empty() ? std::string(SITE_INSTANCE_UID_ROOT) : options.uidRoot;
    // One buffer serves both calls because each result is copied into a string at once.
    char uid[100];
    const std::string instanceUid =
        options.instanceUid.empty() ? dcmGenerateUniqueIdentifier(uid, (root + ".4").c_str()) : options.instanceUid;
    const std::string seriesUid =
        options.seriesUid.empty() ? dcmGenerateUniqueIdentifier(uid, (root + ".4").c_str()) : options.seriesUid;
    QV_CHECK(state.SetInstanceUid(instanceUid), "SOP Instance UID");
    QV_CHECK(state.SetSeriesUid(seriesUid), "Series Instance UID");
    std::string label = MakeShortLabel(options.label);
    if (label.empty()) label = "TQ ANNOTATIONS";
    QV_CHECK(state.setPresentationLabel(label.c_str()), "Content Label");
    if (!options.creatorName.empty())
        QV_CHECK(state.setPresentationCreatorsName(options.creatorName.c_str()), "Content Creator's Name");

    // One spatial transformation and one presentation LUT per state: the first figure's.
    const SPsFigureRecord& first = *figures.front().first;
    int rotation = 0;
    bool flip = false;
    PsRotationAndFlip(first.orientation, rotation, flip);
    static constexpr DVPSRotationType kRotations[4] = {DVPSR_0_deg, DVPSR_90_deg, DVPSR_180_deg, DVPSR_270_deg};
    QV_CHECK(state.setRotation(kRotations[rotation / 90]), "Image Rotation");
    QV_CHECK(state.setFlip(flip ? OFTrue : OFFalse), "Image Horizontal Flip");
    QV_CHECK(state.SetInverse(first.invert), "Presentation LUT Shape");

    for (const auto& [figure, image] : figures) {
        const SPsFigureRecord& f = *figure;
        Uint16 rows = 0, columns = 0;
        image->findAndGetUint16(DCM_Rows, rows);
        image->findAndGetUint16(DCM_Columns, columns);
        const int w = f.imageColumns > 0 ? f.imageColumns : columns, h = f.imageRows > 0 ? f.imageRows : rows;

        DVPSDisplayedArea* area = state.Area(f);
        if (!area) {
            why = "displayed area";
            return nullptr;
        }
        Sint32 tlx = 1, tly = 1, brx = std::max(w, 1), bry = std::max(h, 1);
        AreaCorners(f, w, h, tlx, tly, brx, bry);
        const bool spacing = f.pixelSpacingX > 0 && f.pixelSpacingY > 0 && std::isfinite(f.pixelSpacingX) &&
                             std::isfinite(f.pixelSpacingY);
        // The Y spacing goes first, the order in which ReadDisplayedArea takes the two values.
        if (spacing) QV_CHECK(area->setDisplayedAreaPixelSpacing(f.pixelSpacingY, f.pixelSpacingX), "pixel spacing");
        // TRUE SIZE means nothing without a pixel spacing, so such a figure is written as scale to
        // fit.
        const DVPSPresentationSizeMode mode = (f.zoomMode == 3 && spacing) ? DVPSD_trueSize
                                              : f.zoomMode == 1             ? DVPSD_magnify
                                                                            : DVPSD_scaleToFit;
        const double magnification = std::isfinite(f.magnification) && f.magnification > 0 ? f.magnification : 1.0;
        QV_CHECK(area->setDisplayedArea(mode, tlx, tly, brx, bry, magnification), "displayed area");

        if (!f.voiLut.empty() || f.hasWindow) {
            DVPSSoftcopyVOI* voi = state.Voi(f);
            if (!voi) {
                why = "softcopy VOI";
                return nullptr;
            }
            if (!f.voiLut.empty()) {
                DcmUnsignedShort descriptor(DCM_LUTDescriptor), data(DCM_LUTData);
                DcmLongString explanation(DCM_LUTExplanation);
                const size_t n = std::min(f.voiLut.size(), kPsMaxVoiLutEntries);
                // A count of 65536 does not fit into 16 bits and is written as 0, which
                // ReadVoiLutTable turns back into 65536.
                const Uint16 d[3] = {static_cast<Uint16>(n == 65536 ? 0 : n), static_cast<Uint16>(f.voiLutFirst),
                                     static_cast<Uint16>(f.voiLutBits)};
                QV_CHECK(descriptor.putUint16Array(d, 3), "LUT Descriptor");
                QV_CHECK(data.putUint16Array(f.voiLut.data(), static_cast<unsigned long>(n)), "LUT Data");
                QV_CHECK(explanation.putString(f.lightName.empty() ? "VOI LUT" : f.lightName.c_str()),
                         "LUT Explanation");
                QV_CHECK(voi->setVOILUT(descriptor, data, explanation), "VOI LUT");
            } else {
                // A bad window fails the whole write, unlike a bad graphic, which is skipped. The
                // lower limit of 1 is the one ReadSoftcopyVoi applies.
                if (!std::isfinite(f.windowCentre) || !std::isfinite(f.windowWidth) || f.windowWidth < 1) {
                    why = "window out of range";
                    return nullptr;
                }
                QV_CHECK(voi->setVOIWindow(f.windowCentre, f.windowWidth,
                                           f.lightName.empty() ? nullptr : f.lightName.c_str()),
                         "window");
            }
        }

        for (const SPsGraphicObject& g : f.graphics) {
            if (g.points.empty() || g.points.size() > kPsMaxGraphicPoints) continue;
            if (!std::all_of(g.points.begin(), g.points.end(), Finite)) continue;
            const std::string layer = LayerName(g.layer);
            // The layer has to exist before an object is put on it; repeated calls for the same
            // layer do nothing more.
            QV_CHECK(state.Layer(layer, g.layer), "graphic layer");
            DVPSGraphicObject* object = state.Graphic(layer, f);
            if (!object) {
                why = "graphic object";
                return nullptr;
            }
            std::vector<Float32> data;
            data.reserve(g.points.size() * 2);
            for (const SPsPoint& p : g.points) data.push_back(p.x), data.push_back(p.y);
            // The count is in points, not floats: 3 points go in as 3 with 6 values, x before y.
            QV_CHECK(object->setData(g.points.size(), data.data(), Units(g.units)), "Graphic Data");
            QV_CHECK(object->setGraphicType(GraphicType(g.type)), "Graphic Type");
            QV_CHECK(object->setFilled(g.filled ? OFTrue : OFFalse), "Graphic Filled");
        }
        for (const SPsTextObject& t : f.texts) {
            if (t.text.empty() || (!t.hasBox && !t.hasAnchor)) continue;
            const std::string layer = LayerName(t.layer);
            QV_CHECK(state.Layer(layer, t.layer), "graphic layer");
            DVPSTextObject* object = state.Text(layer, f);
            if (!object) {
                why = "text object";
                return nullptr;
            }
            QV_CHECK(object->setText(t.text.c_str()), "Unformatted Text Value");
            // Box and anchor are set independently, each only when flagged and finite, since a
            // text may have one without the other.
            if (t.hasBox && Finite(t.boxTopLeft) && Finite(t.boxBottomRight))
                QV_CHECK(object->setBoundingBox(t.boxTopLeft.x, t.boxTopLeft.y, t.boxBottomRight.x, t.boxBottomRight.y,
                                                Units(t.boxUnits), Justification(t.justification)),
                         "bounding box");
            if (t.hasAnchor && Finite(t.anchor))
                QV_CHECK(object->setAnchorPoint(t.anchor.x, t.anchor.y, Units(t.anchorUnits),
                                                t.anchorVisible ? OFTrue : OFFalse),
                         "anchor point");
        }
    }

    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& dataset = *file->getDataset();
    // OFFalse keeps the SOP Instance UID set above; with OFTrue the toolkit would put a new one in
    // its place. The elements that follow go straight into the dataset, so they have to come after
    // this call.
    QV_CHECK(state.write(dataset, OFFalse), "writing the presentation state");

    char date[16], time[16];
    // The clock is read once, so the instance and the presentation get the same date and time,
    // even around midnight.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    std::strftime(time, sizeof time, "%H%M%S", &local);
    QV_CHECK(dataset.putAndInsertString(DCM_InstanceCreationDate, date), "Instance Creation Date");
    QV_CHECK(dataset.putAndInsertString(DCM_InstanceCreationTime, time), "Instance Creation Time");
    QV_CHECK(dataset.putAndInsertString(DCM_PresentationCreationDate, date), "Presentation Creation Date");
    QV_CHECK(dataset.putAndInsertString(DCM_PresentationCreationTime, time), "Presentation Creation Time");
    QV_CHECK(dataset.putAndInsertString(DCM_InstanceCreatorUID, (root + ".6.1").c_str()), "Instance Creator UID");
    QV_CHECK(dataset.putAndInsertString(DCM_InstanceNumber, std::to_string(std::max(options.instanceNumber, 1)).c_str()),
             "Instance Number");
    // Laterality is conditional on the series: an image without it leaves
    // the state's value empty (unknown) rather than missing.
    if (!dataset.tagExists(DCM_Laterality)) QV_CHECK(dataset.putAndInsertString(DCM_Laterality, ""), "Laterality");
    // Maker and model are written even when empty, while the capture device's two elements below
    // are left out in that case.
    QV_CHECK(dataset.putAndInsertString(DCM_Manufacturer, options.manufacturer.c_str()), "Manufacturer");
    QV_CHECK(dataset.putAndInsertString(DCM_ManufacturerModelName, options.modelName.c_str()),
             "Manufacturer's Model Name");

    // The figures' own texts, which the viewer reads before the modules above.
    std::vector<std::string> texts;
    for (const auto& entry : figures) texts.push_back(entry.first->figureText);
    if (!options.deviceManufacturer.empty())
        QV_CHECK(dataset.putAndInsertString(DCM_SecondaryCaptureDeviceManufacturer, options.deviceManufacturer.c_str()),
                 "Secondary Capture Device Manufacturer");
    if (!options.deviceModel.empty())
        QV_CHECK(dataset.putAndInsertString(DCM_SecondaryCaptureDeviceManufacturerModelName, options.deviceModel.c_str()),
                 "Secondary Capture Device Manufacturer's Model Name");
    // A ready private text from the caller is written as it is and replaces the composed one,
    // label and figure texts included.
    const std::string privateText =
        options.privateText.empty() ? ComposePrivateText(label, texts) : options.privateText;
    if (!privateText.empty()) {
        CQVPrivateBlock block(&dataset);
        // size() + 1 stores the closing NUL as well. ReadPrivateText stops there, so a byte added
        // to make the length even does not get into the text.
        QV_CHECK(block.PutAndInsertUint8Array(QVElement::kPluginState,
                                              reinterpret_cast<const Uint8*>(privateText.c_str()),
                                              static_cast<unsigned long>(privateText.size() + 1), true),
                 "private text");
    }
    QV_CHECK(file->chooseRepresentation(EXS_LittleEndianExplicit, nullptr), "transfer syntax");
    return file;
}
