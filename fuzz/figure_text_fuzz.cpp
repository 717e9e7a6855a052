// Figure keyword text comes from presentation states, peers' action lines and
// reports: any text is read without fault, every object read stays within
// the coordinate limits, and what the set writes reads back to the same text.

#include <cstdint>
#include <cstdio>
#include <string>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CAnnotationSet set;
    set.ParseFigureText(text, SIZE{512, 512}, true);
    for (const CAnnotation* a : set.Own()) {
        const POINT o = a->GetOrigin();
        if (o.x > kFigureCoordinateLimit || o.x < -kFigureCoordinateLimit || a->GetOrientation() < 0 ||
            a->GetOrientation() > 7)
            __builtin_trap();
    }
    const std::string written = set.WriteText(false);
    // Read again under the header the text gave (measurements follow the
    // pixel spacing and the image size).
    CAnnotationSet again;
    again.MarkHeaderRead();
    again.SetImageSize(set.GetImageSize());
    again.SetPixelSpacing(set.GetPixelSpacingX(), set.GetPixelSpacingY());
    again.ParseText(written, false, true, false, false);
    if (const std::string back = again.WriteText(false); back != written) {
        std::fprintf(stderr, "first:\n%s\nagain:\n%s\n", written.c_str(), back.c_str());
        __builtin_trap();
    }
    set.ParseText(text, true, true, true, true, 3, "fuzz");
    set.ConvertToRelative(text);
    return 0;
}
