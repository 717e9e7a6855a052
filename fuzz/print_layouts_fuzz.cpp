// The stored print layouts come with the user's profile (and the archive's):
// any text reads without harm, the values read lie within what the print
// window's tabs offer, and the list a text gives writes to a text that reads
// back as the same list and writes again to the same text.

#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/FuzzBytes.h"
#include "print/PrintLayoutList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CPrintLayoutList list;
    list.ReadText(text);
    fuzz::Check(list.DefaultLayout() != nullptr);
    for (const auto& layout : list.Layouts()) {
        fuzz::Check(layout->orientation == 0 || layout->orientation == 1);
        fuzz::Check(std::isfinite(layout->overlayZoom) && layout->overlayZoom >= kMinOverlayZoom &&
                    layout->overlayZoom <= kMaxOverlayZoom);
        fuzz::Check(layout->modalities.size() < kModalityCount && layout->defaultFor.size() <= kModalityCount);
        if (layout->PrinterKind() == kPrinterWindows) {
            const auto& page = static_cast<const CWindowsPrintLayout&>(*layout);
            fuzz::Check(page.rows >= 1 && page.rows <= kMaxLayoutRows);
            fuzz::Check(page.columns >= 1 && page.columns <= kMaxLayoutCols);
            fuzz::Check(std::isfinite(page.headerSize) && page.headerSize >= kMinHeaderSize &&
                        page.headerSize <= kMaxHeaderSize);
        }
    }
    const std::string written = list.WriteText();
    CPrintLayoutList again;
    fuzz::Check(again.ReadText(written));
    fuzz::Check(again.Layouts().size() == list.Layouts().size());
    fuzz::Check(again.DefaultLayout()->Equals(*list.DefaultLayout()));
    for (size_t i = 0; i < list.Layouts().size(); ++i) fuzz::Check(again.Layouts()[i]->Equals(*list.Layouts()[i]));
    fuzz::Check(again.WriteText() == written);
    return 0;
}
