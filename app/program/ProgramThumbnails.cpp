#include "app/program/ProgramThumbnails.h"

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "documents/DocumentHanging.h"

namespace {

// The picture of one image from the first pixel object that has pixels.
void PictureOf(CDcvImage& image, SThumbnailSeries& out) {
    for (IImagePixels* pixels : {image.GetThumbnailObject(), image.GetPixelObject()}) {
        IImagePixels::SBuffer buffer;
        if (!pixels || !pixels->LockPixels(buffer)) continue;
        SThumbnailPixels in;
        in.data = buffer.data;
        in.byteSize = buffer.byteSize;
        in.width = buffer.width;
        in.height = buffer.height;
        // 1 8-bit grey, 2 16-bit grey, 0 colour (three bytes).
        in.bytesPerPixel = buffer.pixelKind == 1 ? 1 : buffer.pixelKind == 2 ? 2 : buffer.bitsPerPixel == 24 ? 3 : 0;
        const bool made = MakeThumbnailPicture(in, CProgramThumbnails::kPictureSide, out);
        pixels->UnlockPixels();
        if (made) return;
    }
}

}  // namespace

std::vector<SThumbnailSeries> CProgramThumbnails::ShownSeries() {
    std::vector<SThumbnailSeries> out;
    if (!m_hanging) return out;
    for (const SDocumentSeries& s : m_hanging->Source().ListSeries()) {
        SThumbnailSeries t;
        t.studyId = s.studyId;
        t.series = s.series;
        if (s.study) t.stateLine = m_hanging->Source().StateLineFor(*s.study, s.series, 0);
        t.imageCount = static_cast<int>(s.images.size());
        if (s.group) t.label = s.group->GetSeriesDescription();
        if (!s.images.empty() && s.images.front()) PictureOf(*s.images.front(), t);
        out.push_back(std::move(t));
    }
    return out;
}
