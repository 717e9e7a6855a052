// A stored figure's text comes from presentation states, peers and reports:
// any text is read without fault; what the figure writes reads back to a
// figure that writes the same text again; the imported objects it carries
// (graphics, CAD marks) stay within their limits when a set reads them.

#include <cstdint>
#include <cstdio>
#include <string>

#include "annotations/AnnGraphicOverlay.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureData.h"
#include "annotations/FigureText.h"
#include "dicom/DcvImage.h"
#include "dicom/DicomObjectInfo.h"

namespace {

CDcvImage* Image() {
    static CDcvImage* image = [] {
        DicomObjectInfo info;
        info.columns = 64;
        info.rows = 32;
        info.bitsStored = 8;
        info.sopInstanceUid = "1.2.3";
        auto* made = new CDcvImage();
        made->InitFromObject(nullptr, "fuzz", info);
        made->InitGeometry(info, 0, 0, false);
        return made;
    }();
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CFigureData figure(Image());
    figure.SetFigureText(text, 1);
    std::string id;
    CFigureData::GetImageId(text, id);
    std::string written;
    figure.WriteFigureText(written, true);
    CFigureData back(Image());
    back.SetFigureText(written, 1);
    std::string again;
    back.WriteFigureText(again, true);
    if (again != written) {
        std::fprintf(stderr, "first:\n%s\nagain:\n%s\n", written.c_str(), again.c_str());
        __builtin_trap();
    }
    figure.GetNormalizedAnnotationText();

    CAnnotationSet set;
    set.SetImageSize(SIZE{64, 32});
    set.MarkHeaderRead();
    set.ParseText(figure.GetAnnotationLines(), true, true, false, false);
    for (const CAnnotation* a : set.Imported()) {
        if (const auto* g = dynamic_cast<const CAnnGraphicOverlay*>(a)) {
            if (g->m_points.size() > size_t(CAnnGraphicOverlay::kMaxPoints) || !g->FitsType()) __builtin_trap();
            for (const auto& [x, y] : g->m_points)
                if (!(x >= -kFigureCoordinateLimit && x <= kFigureCoordinateLimit && y >= -kFigureCoordinateLimit &&
                      y <= kFigureCoordinateLimit))
                    __builtin_trap();
        }
    }
    return 0;
}
