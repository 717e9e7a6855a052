// Image state texts come inside layout texts from profiles and collaboration
// peers: any text must either be refused or make an image cell panel whose
// own state reads back as the same study and series, with its stack index
// inside the series and no more views than its tile grid.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz/FuzzLayout.h"
#include "layout/ImageCellPanel.h"
#include "tests/viewport/TileTestSupport.h"

namespace {

// Study "st1": series 0 of three images, series 1 of one.
class CFuzzImageSource final : public ICellImageSource {
public:
    CFuzzImageSource() {
        for (int i = 0; i < 3; ++i) series[0].push_back(MakeImage(SImageShape(8, 8)));
        series[1].push_back(MakeImage(SImageShape(8, 8)));
    }
    bool FindSeries(std::string_view studyId, int index, SCellImages& out) override {
        if (studyId != "st1" || !series.count(index)) return false;
        out.images.clear();
        for (auto& image : series[index]) out.images.push_back(image.get());
        return true;
    }
    std::map<int, std::vector<TestImage>> series;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    static CFuzzImageSource* source = new CFuzzImageSource();
    static CImageCellPanelFactory* factory = new CImageCellPanelFactory(*source);
    CGridPage* page = ReusedFuzzGrid().collection.GetPage(0);
    if (!page) std::abort();

    SImageCellState read;
    const bool readable = read.Read(input);
    if (readable) {
        std::string written;
        read.Write(written);
        SImageCellState again;
        if (!again.Read(written) || again.studyId != read.studyId || again.series != read.series ||
            again.stackIndex != read.stackIndex || again.columns != read.columns || again.rows != read.rows)
            std::abort();
    }
    std::unique_ptr<ICellPanel> panel = factory->MakePanel(*page, "image", input, nullptr);
    if (!panel) return 0;
    if (!readable) std::abort();
    auto& image = static_cast<CImageCellPanel&>(*panel);
    std::string line;
    SImageCellState shown;
    if (!image.WriteStateLine(line) || !shown.Read(line)) std::abort();
    const int count = image.Panel().GetTileCount();
    if (shown.studyId != read.studyId || shown.series != read.series || shown.stackIndex < 0 ||
        shown.stackIndex >= count)
        std::abort();
    if (image.Panel().GetViews().size() != static_cast<size_t>(read.columns) * static_cast<size_t>(read.rows))
        std::abort();
    return 0;
}
