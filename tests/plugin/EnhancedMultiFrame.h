#pragma once
// A DCMTK-made enhanced multi-frame data set for the element readers: each
// frame with its own Frame Content (In-Stack Position = frame x `step`),
// frames from `measuresFrom` on with a Pixel Measures item of their own,
// Plane Orientation shared, and a private block of creator "QV TEST" in
// group 0x0029 holding "private value" at its element 0x05.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcvrlo.h>

#include <string>

namespace plugin_test {

inline void FillEnhancedMultiFrame(DcmItem& dataset, int frames, Uint32 step, int measuresFrom) {
    for (int frame = 1; frame <= frames; ++frame) {
        DcmItem* item = nullptr;
        dataset.findOrCreateSequenceItem(DCM_PerFrameFunctionalGroupsSequence, item, frame - 1);
        DcmItem* content = nullptr;
        item->findOrCreateSequenceItem(DCM_FrameContentSequence, content, 0);
        content->putAndInsertUint32(DCM_InStackPositionNumber, static_cast<Uint32>(frame) * step);
        if (frame >= measuresFrom) {
            DcmItem* measures = nullptr;
            item->findOrCreateSequenceItem(DCM_PixelMeasuresSequence, measures, 0);
            measures->putAndInsertString(DCM_PixelSpacing, ("0." + std::to_string(frame + 3) + "\\0." + std::to_string(frame + 3)).c_str());
        }
    }
    DcmItem* shared = nullptr;
    dataset.findOrCreateSequenceItem(DCM_SharedFunctionalGroupsSequence, shared, 0);
    DcmItem* orientation = nullptr;
    shared->findOrCreateSequenceItem(DCM_PlaneOrientationSequence, orientation, 0);
    orientation->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    dataset.putAndInsertString(DcmTagKey(0x0029, 0x0010), "QV TEST");
    auto* value = new DcmLongString(DcmTag(0x0029, 0x1005, EVR_LO));
    value->putString("private value");
    dataset.insert(value);
}

}  // namespace plugin_test
