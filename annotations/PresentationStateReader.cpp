/*
 * Fills a presentation record from a DICOM dataset, either by handing a CAD report to its own
 * reader or by walking the modules of a grayscale state. The referenced series become figures
 * first; the modules after them write into those figures in place, most through Targets, which
 * picks them by image UID and frame. The small helpers turn missing or malformed elements into an
 * empty string, a null pointer or false, so that a bad item can be skipped without failing the
 * whole read. The private text comes last because it may add figures that the modules do not name.
 */
#include "annotations/PresentationStateReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "dicom/DicomObjectInfo.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/SequenceItemReaders.h"

namespace {

constexpr int kMaxFramesPerReference = 4096;

std::string Text(DcmItem& item, const DcmTagKey& tag, unsigned long pos = 0) {
    OFString value;
    if (item.findAndGetOFString(tag, value, pos).bad()) return {};
    return value.c_str();
}

bool ValidUid(const std::string& uid) { return !uid.empty() && uid.size() <= kPsMaxUidLength; }
// Digits and dots only, as a UID is written.
bool UidShaped(const std::string& text) {
    return ValidUid(text) && text.find_first_not_of("0123456789.") == std::string::npos;
}

// Writes out only when both values are present and finite, so after a false result the caller's
// point is what it was before.
bool FloatPair(DcmItem& item, const DcmTagKey& tag, SPsPoint& out) {
    Float32 x = 0, y = 0;
    if (item.findAndGetFloat32(tag, x, 0).bad() || item.findAndGetFloat32(tag, y, 1).bad()) return false;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    out = SPsPoint{x, y};
    return true;
}

bool IntPair(DcmItem& item, const DcmTagKey& tag, Sint32& a, Sint32& b) {
    return item.findAndGetSint32(tag, a, 0).good() && item.findAndGetSint32(tag, b, 1).good();
}

DcmSequenceOfItems* Sequence(DcmItem& item, const DcmTagKey& tag) {
    DcmSequenceOfItems* sequence = nullptr;
    if (item.findAndGetSequence(tag, sequence).bad()) return nullptr;
    return sequence;
}

// The figures an item of a presentation module applies to: those its
// Referenced Image Sequence names, else every figure of the state.
std::vector<SPsFigureRecord*> Targets(DcmItem& item, SPresentationRecord& record) {
    // The pointers lead into the record's own lists, so they hold only while no figure is added or
    // removed. The module readers take them afresh for each item and add no figures while using
    // them.
    std::vector<SPsFigureRecord*> all, named;
    for (SPsFigureList& list : record.figureLists)
        for (SPsFigureRecord& figure : list) all.push_back(&figure);
    DcmSequenceOfItems* references = Sequence(item, DCM_ReferencedImageSequence);
    // An empty reference sequence counts as none. Once there is at least one reference, only
    // matches are returned, so an item naming images the record lacks applies to nothing.
    if (!references || references->card() == 0) return all;
    for (unsigned long i = 0; i < references->card(); ++i) {
        DcmItem* reference = references->getItem(i);
        const std::string uid = Text(*reference, DCM_ReferencedSOPInstanceUID);
        std::vector<Sint32> frames;
        Sint32 frame = 0;
        for (unsigned long f = 0; f < kMaxFramesPerReference &&
                                  reference->findAndGetSint32(DCM_ReferencedFrameNumber, frame, f).good();
             ++f)
            frames.push_back(frame);
        for (SPsFigureRecord* figure : all) {
            if (figure->sopInstanceUid != uid) continue;
            // A reference without frame numbers covers the whole image, and a figure with frame 0
            // stands for the whole image, so either matches on the UID alone. Otherwise the
            // numbers must agree: with figures for frames 1, 2 and 3 and a reference to frames 2
            // and 3, the last two are taken.
            const bool frameMatches = frames.empty() || figure->frame == 0 ||
                                      std::find(frames.begin(), frames.end(), figure->frame) != frames.end();
            // Two references can name the same figure. It is listed once, since a second entry
            // would make ReadGraphicAnnotations add its texts and graphics twice.
            if (frameMatches && std::find(named.begin(), named.end(), figure) == named.end()) named.push_back(figure);
        }
    }
    return named;
}

// Makes a figure per referenced image and frame, up to kPsMaxFigures, and a list for each series
// that yields one. An image with frame numbers 1 and 4 gives two figures that share its UIDs; an
// image with no frame numbers gives one with frame 0.
void ReadReferencedSeries(DcmSequenceOfItems& series, SPresentationRecord& record) {
    for (unsigned long s = 0; s < series.card(); ++s) {
        DcmItem& seriesItem = *series.getItem(s);
        const std::string seriesUid = Text(seriesItem, DCM_SeriesInstanceUID);
        SPsFigureList list;
        DcmSequenceOfItems* images = Sequence(seriesItem, DCM_ReferencedImageSequence);
        for (unsigned long i = 0; images && i < images->card(); ++i) {
            DcmItem& reference = *images->getItem(i);
            SPsFigureRecord figure;
            figure.sopClassUid = Text(reference, DCM_ReferencedSOPClassUID);
            figure.sopInstanceUid = Text(reference, DCM_ReferencedSOPInstanceUID);
            // Later modules are matched by the instance UID, so a reference without a usable one
            // is skipped. The class UID may be empty, but not too long.
            if (!ValidUid(figure.sopInstanceUid) || figure.sopClassUid.size() > kPsMaxUidLength) continue;
            if (ValidUid(seriesUid)) figure.seriesInstanceUid = seriesUid;
            std::vector<int> frames;
            Sint32 frame = 0;
            for (unsigned long f = 0; f < kMaxFramesPerReference &&
                                      reference.findAndGetSint32(DCM_ReferencedFrameNumber, frame, f).good();
                 ++f)
                if (frame > 0) frames.push_back(frame);
            // Frame 0 means the image as a whole; Targets relies on that, and the writer turns it
            // into frame 1.
            if (frames.empty()) frames.push_back(0);
            for (int n : frames) {
                // The list being built is not yet in the record, so its size is added to the
                // count. Leaving the frame loop is enough: for later images the same test stops at
                // their first frame.
                if (record.FigureCount() + list.size() >= kPsMaxFigures) break;
                figure.frame = n;
                list.push_back(figure);
            }
        }
        if (!list.empty()) record.figureLists.push_back(std::move(list));
    }
}

// Copies a table into the figure, or returns early and leaves the figure untouched when the
// descriptor or the data cannot be read. ReadSoftcopyVoi has cleared the old table by then, so
// such a figure ends up without one.
void ReadVoiLutTable(DcmItem& lutItem, SPsFigureRecord& figure) {
    Uint16 entries = 0, bits = 16;
    Sint32 first = 0;
    if (lutItem.findAndGetUint16(DCM_LUTDescriptor, entries, 0).bad()) return;
    // The first mapped value may be signed (SS descriptor).
    Uint16 firstUnsigned = 0;
    Sint16 firstSigned = 0;
    if (lutItem.findAndGetUint16(DCM_LUTDescriptor, firstUnsigned, 1).good()) first = firstUnsigned;
    else if (lutItem.findAndGetSint16(DCM_LUTDescriptor, firstSigned, 1).good()) first = firstSigned;
    lutItem.findAndGetUint16(DCM_LUTDescriptor, bits, 2);
    // The descriptor's count is a 16-bit number that cannot hold 65536, so DICOM writes that size
    // as 0.
    const size_t wanted = entries == 0 ? 65536 : entries;
    const Uint16* data = nullptr;
    unsigned long count = 0;
    if (lutItem.findAndGetUint16Array(DCM_LUTData, data, &count).bad() || !data || count == 0) return;
    // The smallest of the three wins, so the copy stays inside the element: a descriptor that says
    // 4096 over data of 1024 values gives 1024 entries, provided the cap is not lower.
    const size_t n = std::min<size_t>({wanted, count, kPsMaxVoiLutEntries});
    figure.voiLut.assign(data, data + n);
    figure.voiLutFirst = first;
    figure.voiLutBits = (bits >= 8 && bits <= 16) ? bits : 16;
    figure.lightName = Text(lutItem, DCM_LUTExplanation);
    figure.hasWindow = false;
}

// Items are applied in order and each first resets the figure's VOI, so where two items name the
// same figure the later one decides.
void ReadSoftcopyVoi(DcmSequenceOfItems& sequence, SPresentationRecord& record) {
    for (unsigned long i = 0; i < sequence.card(); ++i) {
        DcmItem& item = *sequence.getItem(i);
        const std::vector<SPsFigureRecord*> targets = Targets(item, record);
        Float64 centre = 0, width = 0;
        const bool window = item.findAndGetFloat64(DCM_WindowCenter, centre).good() &&
                            item.findAndGetFloat64(DCM_WindowWidth, width).good() && std::isfinite(centre) &&
                            std::isfinite(width) && width >= 1;
        DcmSequenceOfItems* luts = Sequence(item, DCM_VOILUTSequence);
        for (SPsFigureRecord* figure : targets) {
            figure->voiLut.clear();
            figure->lightName.clear();
            figure->hasWindow = false;
            // A table takes precedence over a window in the same item, and only the first table is
            // used. If it turns out unreadable, the window is not tried and the figure has
            // neither.
            if (luts && luts->card() > 0) {
                ReadVoiLutTable(*luts->getItem(0), *figure);
            } else if (window) {
                figure->hasWindow = true;
                figure->windowCentre = centre;
                figure->windowWidth = width;
                figure->lightName = Text(item, DCM_WindowCenterWidthExplanation);
            }
        }
    }
}

// Region, size mode, magnification and spacing are taken separately: one that is missing or
// unusable leaves that part of the figure as it was and does not stop the others.
void ReadDisplayedArea(DcmSequenceOfItems& sequence, SPresentationRecord& record) {
    for (unsigned long i = 0; i < sequence.card(); ++i) {
        DcmItem& item = *sequence.getItem(i);
        const std::vector<SPsFigureRecord*> targets = Targets(item, record);
        Sint32 tlx = 0, tly = 0, brx = 0, bry = 0;
        const bool corners = IntPair(item, DCM_DisplayedAreaTopLeftHandCorner, tlx, tly) &&
                             IntPair(item, DCM_DisplayedAreaBottomRightHandCorner, brx, bry);
        const std::string mode = Text(item, DCM_PresentationSizeMode);
        Float64 sx = 0, sy = 0, magnification = 1;
        // Presentation Pixel Spacing is row spacing \ column spacing.
        const bool spacing = item.findAndGetFloat64(DCM_PresentationPixelSpacing, sy, 0).good() &&
                             item.findAndGetFloat64(DCM_PresentationPixelSpacing, sx, 1).good() &&
                             std::isfinite(sx) && std::isfinite(sy) && sx > 0 && sy > 0;
        // The ratio is FL; an FD one is taken as well.
        Float32 ratio = 0;
        if (item.findAndGetFloat32(DCM_PresentationPixelMagnificationRatio, ratio).good())
            magnification = ratio;
        else
            item.findAndGetFloat64(DCM_PresentationPixelMagnificationRatio, magnification);
        for (SPsFigureRecord* figure : targets) {
            if (corners) {
                // The corners may stand in either order once the image is turned;
                // the area is the rectangle they span (pixels from 1).
                const int64_t left = std::min(tlx, brx) - 1, right = std::max(tlx, brx);
                const int64_t top = std::min(tly, bry) - 1, bottom = std::max(tly, bry);
                if (right - left > 0 && bottom - top > 0 && std::llabs(left) < (1 << 24) &&
                    std::llabs(right) < (1 << 24) && std::llabs(top) < (1 << 24) && std::llabs(bottom) < (1 << 24)) {
                    figure->hasRoi = true;
                    figure->roiLeft = static_cast<int>(left), figure->roiTop = static_cast<int>(top);
                    figure->roiRight = static_cast<int>(right), figure->roiBottom = static_cast<int>(bottom);
                }
            }
            if (mode == "SCALE TO FIT") figure->zoomMode = 0;
            else if (mode == "TRUE SIZE") figure->zoomMode = 3;
            else if (mode == "MAGNIFY") figure->zoomMode = 1;
            if (mode == "MAGNIFY" && std::isfinite(magnification) && magnification > 0)
                figure->magnification = magnification;
            if (spacing) figure->pixelSpacingX = sx, figure->pixelSpacingY = sy;
        }
    }
}

// Returns false as soon as something is unusable, by which time object may be partly filled. The
// caller has to throw it away, as ReadGraphicAnnotations does.
bool ReadGraphicObject(DcmItem& item, SPsGraphicObject& object) {
    object.units = PsUnitsCode(Text(item, DCM_GraphicAnnotationUnits));
    object.type = Text(item, DCM_GraphicType);
    static const char* const kTypes[] = {"POINT", "POLYLINE", "INTERPOLATED", "CIRCLE", "ELLIPSE"};
    if (std::none_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return object.type == t; }))
        return false;
    Uint16 dimensions = 2;
    item.findAndGetUint16(DCM_GraphicDimensions, dimensions);
    if (dimensions != 2) return false;
    DcmElement* data = nullptr;
    if (item.findAndGetElement(DCM_GraphicData, data).bad() || !data) return false;
    Float32* floats = nullptr;
    if (data->getFloat32Array(floats).bad() || !floats) return false;
    const size_t available = data->getLength() / sizeof(Float32) / 2;
    Uint16 declared = 0;
    size_t n = item.findAndGetUint16(DCM_NumberOfGraphicPoints, declared).good() ? declared : available;
    // The declared count is held against the cap before it is lowered to what the data holds, so
    // an object that claims too many points is dropped even when it carries few. A claim of 10
    // that is within the cap, over 40 bytes of data at 8 bytes a point, is read as 5 points.
    if (n > kPsMaxGraphicPoints) return false;
    n = std::min(n, available);
    if (n == 0) return false;
    object.points.clear();
    object.points.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const float x = floats[2 * i], y = floats[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        object.points.push_back(SPsPoint{x, y});
    }
    const std::string filled = Text(item, DCM_GraphicFilled);
    object.filled = !filled.empty() && (filled[0] == 'Y' || filled[0] == 'y');
    return true;
}

bool ReadTextObject(DcmItem& item, SPsTextObject& object) {
    object.text = Text(item, DCM_UnformattedTextValue);
    object.boxUnits = PsUnitsCode(Text(item, DCM_BoundingBoxAnnotationUnits));
    object.anchorUnits = PsUnitsCode(Text(item, DCM_AnchorPointAnnotationUnits));
    object.hasBox = FloatPair(item, DCM_BoundingBoxTopLeftHandCorner, object.boxTopLeft) &&
                    FloatPair(item, DCM_BoundingBoxBottomRightHandCorner, object.boxBottomRight);
    object.justification = PsJustificationCode(Text(item, DCM_BoundingBoxTextHorizontalJustification));
    object.hasAnchor = FloatPair(item, DCM_AnchorPoint, object.anchor);
    object.anchorVisible = Text(item, DCM_AnchorPointVisibility).rfind('Y', 0) == 0;
    return !object.text.empty() && (object.hasBox || object.hasAnchor);
}

// The order given in the Graphic Layer Sequence comes first. A name without one falls back on the
// number it starts with: 12A gives 12, while LAYER3 and an empty name give 0.
int LayerNumber(const std::string& name, const std::map<std::string, int>& orders) {
    if (auto it = orders.find(name); it != orders.end()) return it->second;
    return std::isdigit(static_cast<unsigned char>(name.empty() ? 'x' : name[0])) ? std::atoi(name.c_str()) : 0;
}

void ReadGraphicAnnotations(DcmSequenceOfItems& sequence, const std::map<std::string, int>& orders,
                            SPresentationRecord& record) {
    for (unsigned long i = 0; i < sequence.card(); ++i) {
        DcmItem& item = *sequence.getItem(i);
        const std::vector<SPsFigureRecord*> targets = Targets(item, record);
        const int layer = LayerNumber(Text(item, DCM_GraphicLayer), orders);
        if (DcmSequenceOfItems* texts = Sequence(item, DCM_TextObjectSequence))
            for (unsigned long t = 0; t < texts->card(); ++t) {
                SPsTextObject object;
                object.layer = layer;
                if (!ReadTextObject(*texts->getItem(t), object)) continue;
                for (SPsFigureRecord* figure : targets)
                    if (figure->texts.size() < kPsMaxObjectsPerFigure) figure->texts.push_back(object);
            }
        if (DcmSequenceOfItems* graphics = Sequence(item, DCM_GraphicObjectSequence))
            for (unsigned long g = 0; g < graphics->card(); ++g) {
                SPsGraphicObject object;
                object.layer = layer;
                if (!ReadGraphicObject(*graphics->getItem(g), object)) continue;
                for (SPsFigureRecord* figure : targets)
                    if (figure->graphics.size() < kPsMaxObjectsPerFigure) figure->graphics.push_back(object);
            }
    }
}

// Overlay planes stored in the state (groups 6000-601E).
void ReadOverlays(DcmItem& dataset, SPresentationRecord& record) {
    for (Uint16 group = 0x6000; group <= 0x601E; group += 2) {
        Uint16 rows = 0, columns = 0, bitsAllocated = 1, bitPosition = 0;
        if (dataset.findAndGetUint16(DcmTagKey(group, 0x0010), rows).bad() ||
            dataset.findAndGetUint16(DcmTagKey(group, 0x0011), columns).bad())
            continue;
        dataset.findAndGetUint16(DcmTagKey(group, 0x0100), bitsAllocated);
        dataset.findAndGetUint16(DcmTagKey(group, 0x0102), bitPosition);
        if (rows == 0 || columns == 0 || rows > kPsMaxOverlaySide || columns > kPsMaxOverlaySide ||
            bitsAllocated != 1 || bitPosition != 0)
            continue;
        // The bits stand in Overlay Data, or in the viewer's private overlay
        // item of the group (uncompressed); either must hold all of them.
        const size_t cells = static_cast<size_t>(rows) * columns;
        const Uint8* bytes = nullptr;
        size_t length = 0;
        // Declared outside the branch that fills it because bytes may point into its data until
        // the unpacking loop is done.
        OverlayInfo privateOverlay;
        DcmElement* data = nullptr;
        if (dataset.findAndGetElement(DcmTagKey(group, 0x3000), data).good() && data) {
            Uint8* b = nullptr;
            Uint16* words = nullptr;
            if (data->getUint8Array(b).good() && b) bytes = b;
            else if (data->getUint16Array(words).good() && words)
                bytes = reinterpret_cast<const Uint8*>(words);  // little endian in memory: bit 0 first
            length = data->getLength();
        } else {
            // Reached only when the dataset yields no Overlay Data element for the group. The
            // private items are numbered from 0, one for each even group, so group 0x6004 looks
            // for item 2.
            CQVPrivateBlock block(&dataset);
            DcmItem* item = nullptr;
            if (block.FindAndGetSequenceItem(QVElement::kOverlaySequence, item, (group - 0x6000) / 2).good() && item &&
                ReadOverlayItem(*item, privateOverlay) && privateOverlay.compression &&
                *privateOverlay.compression == "NONE")
                bytes = privateOverlay.data.data(), length = privateOverlay.data.size();
        }
        // A plane of 10 by 10 cells needs 100 bits: 13 bytes are enough with 104, 12 bytes with 96
        // are not. The unpacking loop relies on this, as it reads byte c / 8 without a check of
        // its own.
        if (!bytes || length * 8ull < cells) continue;  // the bits must be there
        SPsOverlay overlay;
        overlay.group = group;
        overlay.rows = rows;
        overlay.columns = columns;
        Sint16 originRow = 1, originColumn = 1;
        dataset.findAndGetSint16(DcmTagKey(group, 0x0050), originRow, 0);
        dataset.findAndGetSint16(DcmTagKey(group, 0x0050), originColumn, 1);
        overlay.originRow = originRow;
        overlay.originColumn = originColumn;
        const std::string type = Text(dataset, DcmTagKey(group, 0x0040));
        overlay.type = type == "R" ? 'R' : 'G';
        overlay.label = Text(dataset, DcmTagKey(group, 0x1500));
        overlay.description = Text(dataset, DcmTagKey(group, 0x0022));
        overlay.bits.resize(cells);
        // Spreads the packed bits to one entry per cell, lowest bit first: cell 10 is bit 2 of
        // byte 1.
        for (size_t c = 0; c < cells; ++c) overlay.bits[c] = (bytes[c / 8] >> (c % 8)) & 1;
        for (SPsFigureList& list : record.figureLists)
            for (SPsFigureRecord& figure : list) figure.overlays.push_back(overlay);
    }
}

// The viewer's private text: read within the element's length, to its NUL.
bool ReadPrivateText(DcmItem& dataset, std::string& text) {
    CQVPrivateBlock block(&dataset);
    DcmElement* element = nullptr;
    if (block.FindAndGetElement(QVElement::kPluginState, element, false).bad() || !element) return false;
    Uint8* bytes = nullptr;
    if (element->getUint8Array(bytes).bad() || !bytes) return false;
    const size_t length = element->getLength();
    // If there is no NUL, end is the end of the element and the whole of it is taken. Padding that
    // follows the NUL stays out of the text.
    const auto* end = std::find(bytes, bytes + length, Uint8{0});
    text.assign(reinterpret_cast<const char*>(bytes), reinterpret_cast<const char*>(end));
    return true;
}

// The image a figure text names on its "ID " line (the part after a slash).
std::string FigureTextImageId(const std::string& text) {
    if (text.rfind("ID ", 0) != 0) return {};
    // The prefix puts any line break at position 3 or later. Without one, npos - 3 is still longer
    // than the text and substr takes the rest. A line "ID 7/1.2.3 " ends up as 1.2.3 once the
    // slash part and the trailing blank are cut.
    std::string id = text.substr(3, text.find_first_of("\r\n") - 3);
    if (const size_t slash = id.find('/'); slash != std::string::npos) id = id.substr(slash + 1);
    while (!id.empty() && id.back() == ' ') id.pop_back();
    return id;
}

}  // namespace

int CadVendorCode(const std::string& manufacturer, const std::string& model) {
    if (manufacturer.find("R2") != std::string::npos || manufacturer.find("HOLOGIC") != std::string::npos) return 1;
    if (manufacturer.find("iCAD") != std::string::npos) return 2;
    if (manufacturer.find("VuCOMP") != std::string::npos) return 3;
    if (manufacturer.find("CureMetrix") != std::string::npos && model.find("cmAssist") != std::string::npos)
        return 4;
    return 0;
}

bool ReadPresentationState(DcmItem& dataset, SPresentationRecord& record, std::string& why) {
    // What the caller's record held is gone from here on, even when the read fails; after a false
    // result the record is filled only in part.
    record = SPresentationRecord{};
    record.sopClassUid = Text(dataset, DCM_SOPClassUID);
    record.sopInstanceUid = Text(dataset, DCM_SOPInstanceUID);
    if (record.sopInstanceUid.size() > kPsMaxUidLength) {
        why = "SOP Instance UID longer than 64 characters";
        return false;
    }
    record.name = Text(dataset, DCM_ContentLabel);
    record.description = Text(dataset, DCM_ContentDescription);
    if (record.sopClassUid == kMammoCadReportClassUid) {
        record.isCAD = true;
        record.cadVendor = CadVendorCode(Text(dataset, DCM_Manufacturer), Text(dataset, DCM_ManufacturerModelName));
        if (record.cadVendor == 0) {
            why = "CAD report of an unknown maker";
            return false;
        }
        if (ReadMammoCadReport(dataset, record, why)) return true;
        // A report the toolkit cannot read is read as a plain state.
        record.isCAD = false;
    } else if (record.sopClassUid != kGrayscaleStateClassUid) {
        why = "not a grayscale presentation state";
        return false;
    }

    // Has to run before the other modules: they fill figures that exist and make none. A state
    // without this sequence can still get figures from the private text.
    if (DcmSequenceOfItems* series = Sequence(dataset, DCM_ReferencedSeriesSequence))
        ReadReferencedSeries(*series, record);

    if (DcmSequenceOfItems* voi = Sequence(dataset, DCM_SoftcopyVOILUTSequence)) {
        ReadSoftcopyVoi(*voi, record);
        record.displayContent = true;
    }
    if (Text(dataset, DCM_PresentationLUTShape) == "INVERSE") {
        for (SPsFigureList& list : record.figureLists)
            for (SPsFigureRecord& figure : list) figure.invert = true;
        record.displayContent = true;
    }
    Uint16 rotation = 0;
    const bool hasRotation = dataset.findAndGetUint16(DCM_ImageRotation, rotation).good();
    const bool flip = Text(dataset, DCM_ImageHorizontalFlip) == "Y";
    if (hasRotation || flip) record.displayContent = true;
    for (SPsFigureList& list : record.figureLists)
        for (SPsFigureRecord& figure : list) figure.orientation = PsOrientationCode(rotation, flip);

    if (DcmSequenceOfItems* area = Sequence(dataset, DCM_DisplayedAreaSelectionSequence)) {
        ReadDisplayedArea(*area, record);
        record.displayContent = true;
    }
    std::map<std::string, int> orders;
    if (DcmSequenceOfItems* layers = Sequence(dataset, DCM_GraphicLayerSequence))
        for (unsigned long i = 0; i < layers->card() && orders.size() < 1024; ++i) {
            Sint32 order = 0;
            DcmItem& layer = *layers->getItem(i);
            // emplace keeps the first entry of a repeated layer name. A layer without an order is
            // left out, so LayerNumber falls back on its name. An order of -5 is held as 0 and one
            // above 1048576 as 1048576.
            if (layer.findAndGetSint32(DCM_GraphicLayerOrder, order).good())
                orders.emplace(Text(layer, DCM_GraphicLayer), std::clamp<Sint32>(order, 0, 1 << 20));
        }
    if (DcmSequenceOfItems* annotations = Sequence(dataset, DCM_GraphicAnnotationSequence)) {
        ReadGraphicAnnotations(*annotations, orders, record);
        record.displayContent = true;
    }
    ReadOverlays(dataset, record);

    // The figures' own texts go with the figures of their images; a text
    // whose image the modules do not name makes a figure of its own.
    std::string privateText;
    if (ReadPrivateText(dataset, privateText)) {
        std::string label;
        std::vector<std::string> texts;
        SplitPrivateText(privateText, label, texts);
        if (!label.empty() && record.name.empty()) record.name = label;
        // Collected apart, so the search for owners runs over the figures of the modules only; two
        // texts naming the same unlisted image therefore become two figures.
        SPsFigureList extra;
        for (std::string& text : texts) {
            const std::string id = FigureTextImageId(text);
            // Takes the first figure of that image that has no text yet. With figures for frames 1
            // and 2 of one image, the first text goes to frame 1 and the second to frame 2. A text
            // with no ID line finds no owner and is dropped.
            SPsFigureRecord* owner = nullptr;
            for (SPsFigureList& list : record.figureLists)
                for (SPsFigureRecord& figure : list)
                    if (!owner && !id.empty() && figure.sopInstanceUid == id && figure.figureText.empty())
                        owner = &figure;
            if (owner) {
                owner->figureText = std::move(text);
            } else if (!id.empty()) {
                // Images from the archive are named by their object names:
                // the study finds such an image by its file name.
                SPsFigureRecord figure;
                (UidShaped(id) ? figure.sopInstanceUid : figure.imageFileName) = id;
                figure.figureText = std::move(text);
                extra.push_back(std::move(figure));
            }
        }
        // Added after the modules and overlays have been applied, so these figures carry their
        // text but none of the display values read above.
        if (!extra.empty()) record.figureLists.push_back(std::move(extra));
        record.displayContent = true;
    }
    if (record.name.empty()) record.name = record.isCAD ? "MAMMO CAD SR" : "PS LABEL";
    return true;
}
