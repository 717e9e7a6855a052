// The keyword texts of learning come from profiles and from the files
// "bodyparts.txt" and "studydesc.txt": any text must give lists of trimmed,
// lower-cased, non-empty words within the cap; the word found for a study
// is one of the list or the study's own text; and a learned rule made of
// such values either passes the syntax check or is refused, never more.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hanging/ClusterNodes.h"
#include "hanging/LayoutRules.h"
#include "hanging/StudyPattern.h"

namespace {

struct SNoStudies final : IRuleContext {
    std::vector<CDcvStudy*> GetStudies() const override { return {}; }
    int GetCurrentModalityIndex() const override { return 0; }
    int GetMonitorCount() const override { return 1; }
    bool GetFirstMonitorRect(RECT&) const override { return false; }
};

void CheckList(const std::vector<std::string>& words) {
    if (words.size() > CStudyPattern::kMaxKeywords) std::abort();
    for (const std::string& w : words) {
        if (w.empty() || w.front() == ' ' || w.back() == ' ' || w.back() == '\n') std::abort();
        if (std::any_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // "<body-part words>\n\n<description words>\n\n<study description>"
    const size_t first = input.find("\n\n");
    const size_t second = first == std::string::npos ? std::string::npos : input.find("\n\n", first + 2);
    const std::string bodyText = input.substr(0, first);
    const std::string wordText = first == std::string::npos ? "" : input.substr(first + 2, second - first - 2);
    std::string description = second == std::string::npos ? "ct chest" : input.substr(second + 2);
    description.erase(std::remove(description.begin(), description.end(), '"'), description.end());

    CStudyPattern pattern;
    pattern.SetKeywords(CStudyPattern::kBodyPartList, SplitKeywordText(bodyText));
    pattern.SetKeywords(CStudyPattern::kDescriptionList, SplitKeywordText(wordText));
    CheckList(pattern.Keywords(0));
    CheckList(pattern.Keywords(1));

    const std::string part = pattern.BodyPartOf(description, "");
    const std::string word = pattern.DescriptionKeywordOf(description);
    const auto listed = [](const std::vector<std::string>& list, const std::string& w) {
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    if (part != description && !listed(pattern.Keywords(0), part)) std::abort();
    if (word != description && !listed(pattern.Keywords(1), word)) std::abort();

    SNoStudies context;
    CPropertyRuleCollection properties(context);
    CCompRuleCollection rules(properties);
    CClusterNode node("layout");
    if (!part.empty()) node.SetValue(kSlotBodyPart, part);
    if (!word.empty()) node.SetValue(kSlotDescription, word);
    node.SetValue(kSlotGridClass, std::to_string(CStudyPattern::GridClass(std::to_string(size), "2")));
    if (auto rule = BuildLearnedRule(rules, "1", node)) {
        if (!rule->IsValid()) std::abort();
        rules.Append(std::move(rule));
        std::string layout;
        rules.FindLayout(layout);
    }
    return 0;
}
