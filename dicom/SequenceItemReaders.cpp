/*
 * Turns the items of DICOM sequences into the viewer's plain structs: per-frame functional groups,
 * LUTs, ultrasound regions, spatial registrations and overlays. Several readers walk an item's
 * direct elements, pick them by tag and convert the values through a few shared helpers that stop
 * at the first unreadable one. For frames and ultrasound regions, bits in validFields or readFlags
 * mark what was read, so a consumer must test the bit before it uses the field. Bad input shows in
 * return values and flags, and what had been read up to then can stay in the struct.
 */
#include "dicom/SequenceItemReaders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "dicom/DicomLog.h"
#include "dicom/LUTDescriptor.h"
#include "dicom/QVPrivateBlock.h"

namespace {

DcmTagKey KeyOf(const DcmObject& object) { return DcmTagKey(object.getGTag(), object.getETag()); }

// Gives false when no value can be read at pos and then leaves out untouched; the loops over
// multi-valued elements end on that. OFTrue asks DCMTK to strip padding.
bool TextValue(DcmElement& element, unsigned long pos, std::string& out) {
    OFString value;
    if (element.getOFString(value, pos, OFTrue).bad()) return false;
    out.assign(value.c_str(), value.length());
    return true;
}

OptText FirstText(DcmElement& element) {
    std::string text;
    if (!TextValue(element, 0, text)) return std::nullopt;
    return text;
}

// Reads up to `count` decimal values; returns how many were read.
size_t Decimals(DcmElement& element, double* out, size_t count) {
    // Stops at the first value that cannot be read: entries before it are filled, the rest of out
    // keeps its contents. Asked for 3 values of 0.5\0.7, it fills two and returns 2, so callers
    // compare the count before they rely on the whole set.
    size_t read = 0;
    std::string text;
    for (; read < count; ++read) {
        if (!TextValue(element, read, text)) break;
        out[read] = DecimalOf(text);
    }
    return read;
}

// A sequence is a DcmElement too in DCMTK, so the cast alone would let it through; the type is
// tested first to keep callers to plain values.
DcmElement* AsElement(DcmObject* object) {
    if (object == nullptr || object->ident() == EVR_SQ || object->ident() == EVR_item ||
        object->ident() == EVR_dataset)
        return nullptr;
    return dynamic_cast<DcmElement*>(object);
}

DcmSequenceOfItems* AsSequence(DcmObject* object) {
    if (object == nullptr || object->ident() != EVR_SQ) return nullptr;
    return static_cast<DcmSequenceOfItems*>(object);
}

// Calls `each` for every direct element of `item`.
template <class F>
void ForEachElement(DcmItem& item, F&& each) {
    // The step to the next object starts from the current one, so the callback must not remove or
    // delete it. Nested sequences are handed over as they are, not entered.
    for (DcmObject* object = item.nextInContainer(nullptr); object != nullptr;
         object = item.nextInContainer(object))
        each(*object);
}

// DICOM gives the row distance first, so the first value is y: 0.5\0.7 sets y = 0.5 and x = 0.7. A
// lone value still sets y but returns false, and the caller then sets no flag.
bool SpacingPair(DcmElement& element, double& y, double& x) {
    double values[2] = {0, 0};
    const size_t read = Decimals(element, values, 2);
    if (read >= 1) y = values[0];
    if (read >= 2) x = values[1];
    return read == 2;
}

void ReadPixelMeasures(DcmItem& item, FrameInfo& frame) {
    ForEachElement(item, [&](DcmObject& object) {
        DcmElement* element = AsElement(&object);
        if (element == nullptr) return;
        const DcmTagKey key = KeyOf(object);
        double value = 0;
        // All three kinds of spacing set the same bit, which therefore says that at least one pair
        // was complete, not which one.
        if (key == DCM_PixelSpacing) {
            if (SpacingPair(*element, frame.pixelSpacingY, frame.pixelSpacingX))
                frame.validFields |= FrameInfo::kPixelSpacing;
        } else if (key == DCM_ImagerPixelSpacing) {
            if (SpacingPair(*element, frame.imagerPixelSpacingY, frame.imagerPixelSpacingX))
                frame.validFields |= FrameInfo::kPixelSpacing;
        } else if (key == DCM_NominalScannedPixelSpacing) {
            if (SpacingPair(*element, frame.nominalPixelSpacingY, frame.nominalPixelSpacingX))
                frame.validFields |= FrameInfo::kPixelSpacing;
        } else if (key == DCM_SliceThickness) {
            if (Decimals(*element, &value, 1) == 1) {
                frame.sliceThickness = value;
                frame.validFields |= FrameInfo::kSliceThickness;
            }
        } else if (key == DCM_SpacingBetweenSlices) {
            if (Decimals(*element, &value, 1) == 1) {
                frame.spacingBetweenSlices = value;
                frame.validFields |= FrameInfo::kSpacingBetweenSlices;
            }
        }
    });
}

void ReadPositionOrientation(DcmItem& item, FrameInfo& frame) {
    ForEachElement(item, [&](DcmObject& object) {
        DcmElement* element = AsElement(&object);
        if (element == nullptr) return;
        const DcmTagKey key = KeyOf(object);
        if (key == DCM_ImagePositionPatient) {
            double values[3] = {0, 0, 0};
            const size_t read = Decimals(*element, values, 3);
            // Values of a short list are stored as well, but only a full set of 3 earns the flag:
            // 10\20 changes two coordinates and does not set kImagePosition.
            for (size_t i = 0; i < read; ++i) frame.position[i] = values[i];
            if (read == 3) frame.validFields |= FrameInfo::kImagePosition;
        } else if (key == DCM_ImageOrientationPatient) {
            double values[6] = {0, 0, 0, 0, 0, 0};
            const size_t read = Decimals(*element, values, 6);
            for (size_t i = 0; i < read; ++i) frame.orientation[i] = values[i];
            if (read == 6) frame.validFields |= FrameInfo::kImageOrientation;
        }
    });
}

// DCMTK keeps an item's elements in tag order, so the centres (0028,1050) come before the widths
// (0028,1051) and explanations (0028,1055). Centres create the entries and the others fill them by
// position from the start of the list, which relies on the list being empty on entry. Centres
// 40\400 with widths 80\2000\5 give 40/80 and 400/2000; the third width finds no entry and is
// dropped.
void ReadFrameVOILUT(DcmItem& item, FrameInfo& frame) {
    ForEachElement(item, [&](DcmObject& object) {
        DcmElement* element = AsElement(&object);
        if (element == nullptr) return;
        const DcmTagKey key = KeyOf(object);
        std::string text;
        if (key == DCM_WindowCenter) {
            for (unsigned long i = 0; TextValue(*element, i, text); ++i) {
                frame.windows.push_back(CWEInfo{DecimalOf(text), 0.0, std::nullopt});
                ++frame.windowCenterCount;
                frame.validFields |= FrameInfo::kWindowCenters;
            }
        } else if (key == DCM_WindowWidth) {
            for (unsigned long i = 0; TextValue(*element, i, text); ++i) {
                if (i < frame.windows.size()) frame.windows[i].width = DecimalOf(text);
                frame.validFields |= FrameInfo::kWindowWidths;
            }
        } else if (key == DCM_WindowCenterWidthExplanation) {
            for (unsigned long i = 0; TextValue(*element, i, text); ++i) {
                if (i < frame.windows.size()) frame.windows[i].explanation = text;
                frame.validFields |= FrameInfo::kWindowExplanations;
            }
        } else if (key == DCM_VOILUTFunction) {
            if (OptText value = FirstText(*element)) {
                frame.voiLutFunction = std::move(value);
                frame.validFields |= FrameInfo::kVoiLutFunction;
            }
        }
    });
}

void ReadPixelValueTransformation(DcmItem& item, FrameInfo& frame) {
    ForEachElement(item, [&](DcmObject& object) {
        DcmElement* element = AsElement(&object);
        if (element == nullptr) return;
        const DcmTagKey key = KeyOf(object);
        double value = 0;
        // The value is read only when the tag matches, and the two fields have a bit each, so one
        // can be valid without the other.
        if (key == DCM_RescaleIntercept && Decimals(*element, &value, 1) == 1) {
            frame.rescaleIntercept = value;
            frame.validFields |= FrameInfo::kRescaleIntercept;
        } else if (key == DCM_RescaleSlope && Decimals(*element, &value, 1) == 1) {
            frame.rescaleSlope = value;
            frame.validFields |= FrameInfo::kRescaleSlope;
        }
    });
}

void AppendReference(DicomObjectInfo& info, const std::string& classUid, const std::string& instanceUid) {
    // Both lists grow together, so equal indices belong to one reference; a missing half is stored
    // as an empty text, and a pair with neither is left out.
    if (classUid.empty() && instanceUid.empty()) return;
    info.referencedClassUids.push_back(classUid);
    info.referencedInstanceUids.push_back(instanceUid);
}

void ReadDerivationImage(DcmSequenceOfItems& sequence, DicomObjectInfo& info) {
    // UIDs that stand directly in a derivation item are gathered here and appended once, after the
    // references from the source sequences.
    std::string directClass, directInstance;
    for (unsigned long i = 0; i < sequence.card(); ++i) {
        DcmItem* derivation = sequence.getItem(i);
        if (derivation == nullptr) continue;
        ForEachElement(*derivation, [&](DcmObject& object) {
            const DcmTagKey key = KeyOf(object);
            if (key == DCM_SourceImageSequence) {
                DcmSequenceOfItems* sources = AsSequence(&object);
                if (sources == nullptr) return;
                std::string classUid, instanceUid;
                for (unsigned long s = 0; s < sources->card(); ++s) {
                    DcmItem* source = sources->getItem(s);
                    if (source == nullptr) continue;
                    OFString value;
                    if (source->findAndGetOFString(DCM_ReferencedSOPClassUID, value).good())
                        classUid = value.c_str();
                    if (source->findAndGetOFString(DCM_ReferencedSOPInstanceUID, value).good())
                        instanceUid = value.c_str();
                }
                AppendReference(info, classUid, instanceUid);
            } else if (DcmElement* element = AsElement(&object)) {
                if (key == DCM_ReferencedSOPClassUID) TextValue(*element, 0, directClass);
                if (key == DCM_ReferencedSOPInstanceUID) TextValue(*element, 0, directInstance);
            }
        });
    }
    AppendReference(info, directClass, directInstance);
}

// Returns false only for a matrix that is present but has fewer than 16 readable values; an item
// without a matrix sequence counts as complete. With several matrix items, the last full matrix
// stays.
bool ReadMatrixRegistration(DcmItem& item, MatrixRegistration& registration) {
    DcmSequenceOfItems* matrices = nullptr;
    if (item.findAndGetSequence(DCM_MatrixSequence, matrices).bad() || matrices == nullptr) return true;
    bool complete = true;
    for (unsigned long i = 0; i < matrices->card(); ++i) {
        DcmItem* matrixItem = matrices->getItem(i);
        if (matrixItem == nullptr) continue;
        OFString type;
        if (matrixItem->findAndGetOFString(DCM_FrameOfReferenceTransformationMatrixType, type).good())
            registration.matrixType = std::string(type.c_str());
        DcmElement* element = nullptr;
        if (matrixItem->findAndGetElement(DCM_FrameOfReferenceTransformationMatrix, element).good() &&
            element != nullptr) {
            double values[16] = {};
            if (Decimals(*element, values, 16) == 16)
                std::memcpy(registration.matrix.data(), values, sizeof(values));
            else
                complete = false;
        }
    }
    return complete;
}

// True also covers a grid without dimensions or vectors, whose position, orientation and
// resolution are kept. False means that vector data is present but does not fit the dimensions or
// cannot be read.
bool ReadDeformationGrid(DcmItem& item, SDeformationGrid& grid) {
    DcmElement* element = nullptr;
    if (item.findAndGetElement(DCM_ImagePositionPatient, element).good() && element)
        Decimals(*element, grid.imagePosition.data(), 3);
    if (item.findAndGetElement(DCM_ImageOrientationPatient, element).good() && element)
        Decimals(*element, grid.imageOrientation.data(), 6);
    if (item.findAndGetElement(DCM_GridResolution, element).good() && element)
        Decimals(*element, grid.gridResolution.data(), 3);
    bool dimensionsRead = false;
    if (item.findAndGetElement(DCM_GridDimensions, element).good() && element) {
        dimensionsRead = true;
        for (unsigned long i = 0; i < 3; ++i) {
            Uint32 value = 0;
            if (element->getUint32(value, i).bad()) dimensionsRead = false;
            grid.gridDimensions[i] = static_cast<int32_t>(value);
        }
    }
    if (!dimensionsRead || item.findAndGetElement(DCM_VectorGridData, element).bad() || element == nullptr)
        return true;
    // The values the dimensions ask for must all be there before anything is
    // allocated: a grid that claims more than it carries keeps no data. The
    // data is OF (or FD/OD from some writers); its VM says nothing, its
    // length does.
    const bool doubles = element->ident() == EVR_FD || element->ident() == EVR_OD;
    const uint64_t carried = element->getLength() / (doubles ? 8 : 4);
    // Three components for each grid point: 10 x 10 x 5 points want 1500 values, which as 32-bit
    // floats are 6000 bytes.
    uint64_t wanted = 3;
    for (int32_t d : grid.gridDimensions) {
        // Also catches sizes above the int32_t range, which the cast above has turned negative.
        if (d <= 0) return false;
        wanted *= static_cast<uint64_t>(d);
        // Stopping here keeps the product in range: carried comes from a 32-bit length, so it is
        // at most 2^30, and one more factor below 2^31 fits 64 bits. The mismatch is still caught
        // below, since wanted is then the greater.
        if (wanted > carried) break;
    }
    if (wanted != carried) {
        DicomLog("Deformation grid refused: " + std::to_string(carried) + " values for dimensions " +
                 std::to_string(grid.gridDimensions[0]) + " x " + std::to_string(grid.gridDimensions[1]) +
                 " x " + std::to_string(grid.gridDimensions[2]));
        return false;
    }
    // The arrays fetched below belong to the element, so their values are copied, and 32-bit ones
    // widened to double.
    std::vector<double> data(static_cast<size_t>(wanted));
    if (doubles) {
        Float64* values = nullptr;
        if (element->getFloat64Array(values).bad() || values == nullptr) return false;
        std::copy(values, values + data.size(), data.begin());
    } else {
        Float32* values = nullptr;
        if (element->getFloat32Array(values).bad() || values == nullptr) return false;
        std::copy(values, values + data.size(), data.begin());
    }
    grid.vectorGridData = std::move(data);
    return true;
}

}  // namespace

// strtod skips leading blanks and stops at the first character that does not fit: 12.5mm gives
// 12.5, and text without a leading number gives 0. The decimal point follows the C locale in
// force.
double DecimalOf(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// False means that the object is no sequence or has no first item. A sequence that no branch knows
// still gives true and changes nothing, so true does not mean that fields were set.
bool ReadFunctionalGroup(DcmObject& object, FrameInfo& frame, DicomObjectInfo& info) {
    DcmSequenceOfItems* sequence = AsSequence(&object);
    if (sequence == nullptr) return false;
    const DcmTagKey key = KeyOf(object);
    // Handled before the first item is fetched, because this reader goes through all items and
    // accepts an empty sequence.
    if (key == DCM_DerivationImageSequence) {
        ReadDerivationImage(*sequence, info);
        return true;
    }
    // The other groups are read from their first item only.
    DcmItem* item = sequence->card() > 0 ? sequence->getItem(0) : nullptr;
    if (item == nullptr) return false;
    if (key == DCM_PixelMeasuresSequence)
        ReadPixelMeasures(*item, frame);
    else if (key == DCM_PixelValueTransformationSequence)
        ReadPixelValueTransformation(*item, frame);
    else if (key == DCM_PlanePositionSequence || key == DCM_PlaneOrientationSequence ||
             key == DCM_DetectorInformationSequence)
        ReadPositionOrientation(*item, frame);
    else if (key == DCM_FrameVOILUTSequence)
        ReadFrameVOILUT(*item, frame);
    return true;
}

// An absent type is no failure, but a type or table that cannot be read sets readFailed and stops,
// leaving the explanation already stored. why may be null.
bool ReadLUTItem(DcmItem& item, LUTInfo& lut, bool signedFirstMapped, std::string* why) {
    OFString text;
    if (item.findAndGetOFString(DCM_LUTExplanation, text).good()) lut.explanation = std::string(text.c_str());
    DcmElement* typeElement = nullptr;
    if (item.findAndGetElement(DCM_ModalityLUTType, typeElement).good() && typeElement != nullptr) {
        if (typeElement->getOFString(text, 0, OFTrue).good()) {
            lut.lutType = std::string(text.c_str());
        } else {
            lut.readFailed = true;
            if (why) *why = "LUT type unreadable";
            return false;
        }
    }
    LUTDescriptor descriptor;
    std::vector<uint16_t> values;
    std::string reason;
    const OFCondition status = ReadLUT(item, DCM_LUTDescriptor, DCM_LUTData, signedFirstMapped, descriptor,
                                       values, &reason);
    if (status.bad()) {
        lut.readFailed = true;
        if (why) *why = status == EC_TagNotFound ? std::string("LUT descriptor missing") : reason;
        return false;
    }
    lut.entryCount = static_cast<int32_t>(descriptor.entries);
    lut.firstMapped = descriptor.firstMapped;
    lut.bitsPerEntry = descriptor.bits;
    // The byte layout depends on bitsPerEntry, so readers of data must look at it first: 256
    // entries of 8 bits take 256 bytes, 4096 entries of 12 bits take 8192, in the machine's byte
    // order.
    if (descriptor.bits <= 8) {
        lut.data.resize(values.size());
        for (size_t i = 0; i < values.size(); ++i) lut.data[i] = static_cast<uint8_t>(values[i]);
    } else {
        lut.data.resize(values.size() * 2);
        std::memcpy(lut.data.data(), values.data(), lut.data.size());
    }
    return true;
}

// Made to be called for one element after another of a region item, with the flags adding up in
// region.readFlags. Other tags, nested sequences and unreadable values are passed over with the
// same true result, so missing values show only in the flags.
bool ReadUltrasoundRegionElement(DcmObject& object, UltrasoundRegionInfo& region) {
    DcmElement* element = AsElement(&object);
    if (element == nullptr) return true;
    const DcmTagKey key = KeyOf(object);
    // In these helpers field and flag are set together or not at all, so a field without its flag
    // still has its earlier value.
    auto u32 = [&](uint32_t& field, uint32_t flag) {
        Uint32 v = 0;
        if (element->getUint32(v).good()) {
            field = v;
            region.readFlags |= flag;
        }
    };
    auto s32 = [&](int32_t& field, uint32_t flag) {
        Sint32 v = 0;
        if (element->getSint32(v).good()) {
            field = v;
            region.readFlags |= flag;
        }
    };
    auto u16 = [&](uint16_t& field, uint32_t flag) {
        Uint16 v = 0;
        if (element->getUint16(v).good()) {
            field = v;
            region.readFlags |= flag;
        }
    };
    auto f64 = [&](double& field, uint32_t flag) {
        Float64 v = 0;
        if (element->getFloat64(v).good()) {
            field = v;
            region.readFlags |= flag;
        }
    };
    using R = UltrasoundRegionInfo;
    if (key == DCM_RegionLocationMinX0) u32(region.regionLocationMinX0, R::kMinX0);
    else if (key == DCM_RegionLocationMinY0) u32(region.regionLocationMinY0, R::kMinY0);
    else if (key == DCM_RegionLocationMaxX1) u32(region.regionLocationMaxX1, R::kMaxX1);
    else if (key == DCM_RegionLocationMaxY1) u32(region.regionLocationMaxY1, R::kMaxY1);
    else if (key == DCM_ReferencePixelX0) s32(region.referencePixelX0, R::kReferencePixelX0);
    else if (key == DCM_ReferencePixelY0) s32(region.referencePixelY0, R::kReferencePixelY0);
    else if (key == DCM_PhysicalUnitsXDirection) u16(region.physicalUnitsXDirection, R::kPhysicalUnitsX);
    else if (key == DCM_PhysicalUnitsYDirection) u16(region.physicalUnitsYDirection, R::kPhysicalUnitsY);
    else if (key == DCM_ReferencePixelPhysicalValueX) f64(region.referencePixelPhysicalValueX, R::kReferencePhysicalX);
    else if (key == DCM_ReferencePixelPhysicalValueY) f64(region.referencePixelPhysicalValueY, R::kReferencePhysicalY);
    else if (key == DCM_PhysicalDeltaX) f64(region.physicalDeltaX, R::kPhysicalDeltaX);
    else if (key == DCM_PhysicalDeltaY) f64(region.physicalDeltaY, R::kPhysicalDeltaY);
    return true;
}

bool IsUsableUltrasoundRegion(const UltrasoundRegionInfo& region, std::string* why) {
    auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    // The flags are tested first, because the comparisons after them would otherwise look at
    // fields that were never read. The first failing test decides the reason.
    if ((region.readFlags & UltrasoundRegionInfo::kAllFields) != UltrasoundRegionInfo::kAllFields)
        return refuse("region item lacks values");
    // Equal corners pass: with both x values at 100 the region is one pixel wide.
    if (region.regionLocationMinX0 > region.regionLocationMaxX1 ||
        region.regionLocationMinY0 > region.regionLocationMaxY1)
        return refuse("region location box inverted");
    for (double v : {region.referencePixelPhysicalValueX, region.referencePixelPhysicalValueY, region.physicalDeltaX,
                     region.physicalDeltaY})
        if (!std::isfinite(v)) return refuse("region value not finite");
    return true;
}

// Whichever UID is found is stored, but only both together count as a reference.
bool ReadReferencedImage(DcmItem& item, ReferencedImagePair& pair) {
    OFString classUid, instanceUid;
    const bool haveClass = item.findAndGetOFString(DCM_ReferencedSOPClassUID, classUid).good();
    const bool haveInstance = item.findAndGetOFString(DCM_ReferencedSOPInstanceUID, instanceUid).good();
    if (haveClass) pair.referencedSopClassUid = std::string(classUid.c_str());
    if (haveInstance) pair.referencedSopInstanceUid = std::string(instanceUid.c_str());
    return haveClass && haveInstance;
}

// One bad entry does not stop the walk: ok turns false and stays so, while the other entries are
// still read. A false result thus means that something was incomplete, not that the registration
// is empty.
bool ReadRegistration(DcmItem& item, SpatialRegistrationInfo& registration) {
    bool ok = true;
    ForEachElement(item, [&](DcmObject& object) {
        const DcmTagKey key = KeyOf(object);
        // Both tags feed one field; if an item holds both, the one visited later wins.
        if (key == DCM_FrameOfReferenceUID || key == DCM_SourceFrameOfReferenceUID) {
            if (DcmElement* element = AsElement(&object))
                if (OptText uid = FirstText(*element)) registration.frameOfReferenceUid = std::move(uid);
            return;
        }
        DcmSequenceOfItems* sequence = AsSequence(&object);
        if (sequence == nullptr) return;
        for (unsigned long i = 0; i < sequence->card(); ++i) {
            DcmItem* entry = sequence->getItem(i);
            if (entry == nullptr) continue;
            if (key == DCM_ReferencedImageSequence) {
                ReferencedImagePair pair;
                // A pair without both UIDs is dropped and does not touch ok.
                if (ReadReferencedImage(*entry, pair)) registration.referencedImages.push_back(std::move(pair));
            } else if (key == DCM_UsedFiducialsSequence) {
                UsedFiducial fiducial;
                OFString value;
                if (entry->findAndGetOFString(DCM_ReferencedSOPClassUID, value).good())
                    fiducial.referencedSopClassUid = std::string(value.c_str());
                if (entry->findAndGetOFString(DCM_ReferencedSOPInstanceUID, value).good())
                    fiducial.referencedSopInstanceUid = std::string(value.c_str());
                if (entry->findAndGetOFString(DCM_FiducialUID, value).good())
                    fiducial.fiducialUid = std::string(value.c_str());
                registration.usedFiducials.push_back(std::move(fiducial));
            } else if (key == DCM_MatrixRegistrationSequence) {
                MatrixRegistration matrix;
                if (!ReadMatrixRegistration(*entry, matrix)) ok = false;
                registration.matrixRegistrations.push_back(std::move(matrix));
            } else if (key == DCM_PreDeformationMatrixRegistrationSequence ||
                       key == DCM_PostDeformationMatrixRegistrationSequence) {
                auto& target = key == DCM_PreDeformationMatrixRegistrationSequence
                                   ? registration.preDeformationMatrixRegistration
                                   : registration.postDeformationMatrixRegistration;
                // Created once, so a second item fills the same object instead of replacing it,
                // unlike the grid below, where the last item wins.
                if (!target) target = std::make_unique<MatrixRegistration>();
                if (!ReadMatrixRegistration(*entry, *target)) ok = false;
            } else if (key == DCM_DeformableRegistrationGridSequence) {
                auto grid = std::make_unique<SDeformationGrid>();
                if (!ReadDeformationGrid(*entry, *grid)) ok = false;
                // Stored after a refusal too: the position, orientation and resolution that were
                // read stay available, without vectors.
                registration.deformationGrid = std::move(grid);
            }
        }
    });
    return ok;
}

OverlayInfo* FindOrAddOverlay(DicomObjectInfo& info, int32_t group) {
    // Accepts the 16 even groups from 0x6000 to 0x601E: 0x6002 passes, 0x6001 and 0x6020 do not.
    if (group < 0x6000 || group > 0x601E || (group & 1) != 0) return nullptr;
    for (OverlayInfo& overlay : info.overlays)
        if (overlay.group == group) return &overlay;
    OverlayInfo overlay;
    overlay.group = group;
    // Taken from the image, so info.rows and info.columns must be set before an overlay is first
    // asked for.
    overlay.rows = info.rows;
    overlay.columns = info.columns;
    info.overlays.push_back(std::move(overlay));
    // Points into the vector: adding another overlay can move the entries and leave this pointer
    // dangling.
    return &info.overlays.back();
}

// An item without overlay data is no failure and returns true with data unchanged; false is left
// for bytes that are present but cannot be read. The bytes are copied as stored, without undoing
// the compression.
bool ReadOverlayItem(DcmItem& item, OverlayInfo& overlay) {
    CQVPrivateBlock block(&item);
    OFString compression;
    if (block.FindAndGetString(QVElement::kOverlayCompression, compression, false).good())
        overlay.compression = std::string(compression.c_str());
    DcmElement* data = nullptr;
    if (block.FindAndGetElement(QVElement::kOverlay, data, false).good() && data != nullptr &&
        data->getLength() > 0) {
        Uint8* bytes = nullptr;
        if (data->getUint8Array(bytes).bad() || bytes == nullptr) return false;
        overlay.data.assign(bytes, bytes + data->getLength());
        overlay.dataLength = static_cast<int32_t>(overlay.data.size());
    }
    return true;
}
