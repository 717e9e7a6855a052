// Layout strings come from stored layouts and peers: any text must read into
// the layout-item map without a crash, store only references that fit a key,
// and resolve against a document of a current study and two priors with
// references that still fit a key.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "layout/LayoutDocument.h"
#include "layout/LayoutItemMap.h"

namespace {

struct SDocument final : ILayoutDocument {
    bool HasDocument() const override { return true; }
    void ClearCurrentProtocolName() override {}
    std::vector<std::string> GetSelectedLayoutModalities() const override { return {}; }
    std::vector<std::string> GetDocumentModalities() const override { return {"CT"}; }
    int CountPriorStudies(const std::vector<std::string>*) const override { return 2; }
    bool GetNthStudySeriesDescriptions(int kind, int n, const std::vector<std::string>*,
                                       std::vector<std::string>& out) const override {
        if (kind == 1 && n == 0) out = {"ct chest", "ct abdomen", "scout"};
        else if (kind == 3 && (n == 0 || n == 1)) out = {"ct chest"};
        else return false;
        return true;
    }
    std::vector<CDcvStudy*> GetStudiesFromCurrent() const override { return {}; }
    bool IsExcluded(const CDcvStudy*) const override { return false; }
    std::vector<std::string> GetStudyModalities(const CDcvStudy*) const override { return {}; }
    int GetSeriesCount(const CDcvStudy*) const override { return 0; }
    CDcvGroup* GetSeries(const CDcvStudy*, int) const override { return nullptr; }
    std::string GetSeriesDescription(const CDcvStudy*, int) const override { return {}; }
    std::vector<int> MatchDescriptions(const std::vector<std::string>& wanted, const std::vector<std::string>&) const override {
        return std::vector<int>(wanted.size(), -1);
    }
    bool RestrictsToModalities() const override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    (void)TokenizeLayoutText(input);
    LayoutItemMap map;
    ParseLayoutString(input, map, nullptr);
    SDocument document;
    map.Resolve(document, nullptr);
    for (const auto& [key, text] : map.Descriptions()) {
        if (key.first < 0) std::abort();  // no reference outside 0-65535 is stored
        int kind = LayoutItemMap::KindOfLetter(LayoutItemMap::LetterOf(key.first));
        int number = LayoutItemMap::NumberOf(key.first);
        map.ResolveReference(kind, number);
        if (number < 0 || number > 65535) std::abort();
        (void)map.GetMatchedSeries(map.GetResolvedReference(key.first), key.second);
        (void)map.GetItemDescriptionByKind(kind, number, key.second);
    }
    return 0;
}
