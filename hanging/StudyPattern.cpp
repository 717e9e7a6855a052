/*
 * Turns the current study into a cluster node, and turns root nodes back into rule conditions.
 * CaptureCurrent reads the properties into slots, using the two keyword lists to shorten body part
 * and description; BuildLearnedRule later writes the present slots as terms joined with &. Both
 * directions share the grid table: GridClass picks a class, and the rule builder restores the
 * range of ratios it stands for. Keywords and the captured texts are lower-cased beforehand, since
 * the search compares bytes exactly. Keyword lists have to be set before a capture, because the
 * node stores the word found and not the text it came from.
 */
#include "hanging/StudyPattern.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "hanging/LayoutRules.h"
#include "settings/TextCase.h"

namespace {

// The built-in body-part words; the first found wins, so the order matters.
constexpr const char* kBuiltinBodyParts[] = {
    "thorax", "acetabulum", "sinusitis", "pankrea", "headache", "head", "brain", "skull", "eye", "nose",
    "lobe", "cheek", "chin", "mouth", "throat", "neck", "shoulder", "trunk", "cervical", "lumbar",
    "thoracic", "spine", "chest", "lung", "liver", "stomach", "abd pel", "abd/pel", "abd. pel.", "abd",
    "pel", "hip", "rib", "bowel", "gastric ulcer", "gastric", "kidney", "bladder", "ureter", "echocardiogram",
    "cardi", "angio", "heart", "pace", "extremity", "arm", "elbow", "wrist", "hand", "finger",
    "leg", "thigh", "knee", "ankle", "foot", "feet", "ear", "weakness", "unresponsive", "ob",
};

// A file of exactly 1048576 bytes is still read; one byte more is refused before a buffer is
// allocated.
constexpr size_t kMaxKeywordFile = size_t{1} << 20;

std::string TrimWhite(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A captured value as the rules will quote it: no double quote (a body part
// '" | true | "' would otherwise make a rule that always fires), bounded.
std::string Captured(std::string value) {
    // Quotes go before the cut, so 260 bytes with six quotes among them keep all 254 others.
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    if (value.size() > CStudyPattern::kMaxValue) value.resize(CStudyPattern::kMaxValue);
    return value;
}

// A positive decimal count, else 0.
long PositiveCount(std::string_view text) {
    // Signs, blanks and points fail the digit test, so "-3" and "3.0" give 0. Eighteen digits fit
    // a 64-bit long; where long has 32 bits, strtol returns LONG_MAX for larger values.
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::strtol(std::string(text).c_str(), nullptr, 10);
}

// List order decides, not the position in the text: with the built-in words "lung and chest" gives
// "chest". The match is a plain substring, so "cardi" also finds "cardiac". The pointer leads into
// the list and lasts only until that list changes.
const std::string* FirstFound(const std::vector<std::string>& words, const std::string& text) {
    for (const std::string& word : words)
        if (text.find(word) != std::string::npos) return &word;
    return nullptr;
}

// Writes `out` only after everything has succeeded, so on failure the caller keeps the text it
// had; LoadHPKeywordLists relies on this. An empty file counts as success and empties `out`.
bool ReadWhole(const std::filesystem::path& path, std::string& out) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxKeywordFile) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text(static_cast<size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Catches a file that became shorter between the size query and the read.
    if (static_cast<size_t>(in.gcount()) != text.size()) return false;
    if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    out = std::move(text);
    return true;
}

}  // namespace

CStudyPattern::CStudyPattern() { ResetKeywords(); }

void CStudyPattern::ResetKeywords() {
    // Cleared directly, because SetKeywords ignores an empty list and would leave the old words in
    // place.
    m_keywords[1].clear();
    SetKeywords(kBodyPartList, std::vector<std::string>(std::begin(kBuiltinBodyParts), std::end(kBuiltinBodyParts)));
}

void CStudyPattern::SetKeywords(int list, const std::vector<std::string>& words) {
    if ((list != kBodyPartList && list != kDescriptionList) || words.empty()) return;
    std::vector<std::string>& target = m_keywords[static_cast<size_t>(list)];
    target.clear();
    for (const std::string& word : words) {
        // Counts the words kept, so blank entries do not use up the limit.
        if (target.size() >= kMaxKeywords) break;
        std::string lower = LowerCaseUtf8(TrimWhite(word));
        if (!lower.empty()) target.push_back(std::move(lower));
    }
}

int CStudyPattern::GridClass(std::string_view series, std::string_view monitors) {
    const long s = PositiveCount(series), m = PositiveCount(monitors);
    if (s <= 0 || m <= 0) return 0;
    // Divided as floating point so that a fraction moves up a class: 5 series on 2 monitors give
    // 2.5 and class 3, where integer division would give 2.
    const double ratio = static_cast<double>(s) / static_cast<double>(m);
    for (int entry : kGridClasses)
        if (ratio <= entry) return entry;
    return kGridClasses.back();
}

// The description is searched with the whole list before the body part is looked at: "ct chest"
// with body part "thorax" gives "chest", although "thorax" stands earlier in the list.
std::string CStudyPattern::BodyPartOf(const std::string& description, const std::string& bodyPart) const {
    if (description.empty() && bodyPart.empty()) return {};
    if (const std::string* word = FirstFound(m_keywords[0], description)) return *word;
    if (const std::string* word = FirstFound(m_keywords[0], bodyPart)) return *word;
    return description.empty() ? bodyPart : description;
}

std::string CStudyPattern::DescriptionKeywordOf(const std::string& description) const {
    if (description.empty()) return {};
    const std::string* word = FirstFound(m_keywords[1], description);
    return word ? *word : description;
}

bool CStudyPattern::CaptureCurrent(CClusterNode& node, const CPropertyRuleCollection& properties,
                                   const std::string& remembered, const std::string& current) const {
    // The studies are reached through the context of the first property, so an empty collection or
    // a null context counts as no study.
    const std::vector<CDcvStudy*> studies = properties.Properties().empty() || !properties.Properties().front()->context
                                                ? std::vector<CDcvStudy*>{}
                                                : properties.Properties().front()->context->GetStudies();
    // Leaves before anything is cleared, so without a study the node keeps its former values.
    if (studies.empty() || !studies.front()) return false;
    // A property without a value is skipped below, so an old value left here would pass for one of
    // this study.
    for (int slot = 0; slot < node.propertyCount; ++slot) node.ClearValue(slot);

    struct SSlotOf {
        const char* keyword;
        int slot;  // -1: held for the derived slots
        bool lower;
    };
    // Maps property keywords to slots. Study type alone keeps its case; the other values are
    // lower-cased. The grid class has no property of its own and is worked out after the loop.
    static constexpr SSlotOf kSlots[] = {
        {"mod", kSlotModality, true},           {"studynumber", kSlotStudies, true},
        {"seriesnumber", kSlotSeries, true},    {"studytype", kSlotStudyType, false},
        {"monitornumber", kSlotMonitors, true}, {"monitortype", kSlotMonitorType, true},
        {"presinttype", kSlotIntent, true},     {"institutionname", kSlotInstitution, true},
        {"bodypart", -1, true},                 {"studydescription", -1, true},
    };
    std::string bodyPart, description, seriesCount, monitorCount;
    CPropertyRuleCollection::CValueScope scope(properties);
    for (const auto& property : properties.Properties()) {
        const auto found = std::find_if(std::begin(kSlots), std::end(kSlots),
                                        [&](const SSlotOf& s) { return property->keyword == s.keyword; });
        if (found == std::end(kSlots)) continue;
        std::string value;
        // Only result 2 carries a value; with any other the slot stays absent and adds no term to
        // the learned rule.
        if (properties.ValueOf(*property, value, {}) != 2) continue;
        if (found->slot < 0) {
            (property->keyword == "bodypart" ? bodyPart : description) = Captured(LowerCaseUtf8(TrimWhite(value)));
            continue;
        }
        // Both counts are set aside because the grid class needs the pair, and the properties may
        // come in any order.
        if (found->slot == kSlotSeries) seriesCount = value;
        if (found->slot == kSlotMonitors) monitorCount = value;
        node.SetValue(found->slot, Captured(found->lower ? LowerCaseUtf8(value) : std::move(value)));
    }
    // Waits for the end of the loop, since the choice needs both texts. A description alone is
    // enough to fill the body-part slot.
    if (!description.empty() || !bodyPart.empty()) node.SetValue(kSlotBodyPart, BodyPartOf(description, bodyPart));
    if (!description.empty()) node.SetValue(kSlotDescription, DescriptionKeywordOf(description));
    // Four series on two monitors store "2". A count that is zero or not purely digits gives class
    // 0, and the slot stays absent.
    if (!seriesCount.empty() && !monitorCount.empty())
        if (const int grid = GridClass(seriesCount, monitorCount); grid > 0) node.SetValue(kSlotGridClass, std::to_string(grid));
    const std::string& name = !remembered.empty() ? remembered : current;
    // By now the slots are filled, so a false result from here leaves a changed node;
    // CreateCurrentNode discards its own.
    if (name.empty()) return false;
    node.layout = name;
    return true;
}

std::unique_ptr<CClusterNode> CStudyPattern::CreateCurrentNode(const CPropertyRuleCollection& properties,
                                                               const std::string& remembered,
                                                               const std::string& current) const {
    auto node = std::make_unique<CClusterNode>(std::string(), CClusterNode::kProperties);
    if (!CaptureCurrent(*node, properties, remembered, current)) return nullptr;
    return node;
}

std::vector<std::string> SplitKeywordText(std::string_view text) {
    std::vector<std::string> words;
    while (!text.empty() && words.size() < CStudyPattern::kMaxKeywords) {
        const size_t comma = text.find(',');
        std::string word = TrimWhite(text.substr(0, comma));
        if (!word.empty()) words.push_back(std::move(word));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // Lets a longer word win when it is written after the shorter one it contains: "head,
    // headache" becomes headache, head, so "headache" is tried first.
    std::reverse(words.begin(), words.end());
    return words;
}

// Both texts are input and output: the caller gets back the text actually used. The results of
// ReadWhole can be ignored because a failed read leaves the profile's text as it was.
void LoadHPKeywordLists(CStudyPattern& pattern, std::string& bodyParts, std::string& descriptionWords,
                        const std::filesystem::path& folder) {
    if (!folder.empty()) {
        ReadWhole(folder / "bodyparts.txt", bodyParts);
        ReadWhole(folder / "studydesc.txt", descriptionWords);
    }
    // An empty text, or one of only commas and blanks, leaves the pattern's present list in force.
    if (!bodyParts.empty()) pattern.SetKeywords(CStudyPattern::kBodyPartList, SplitKeywordText(bodyParts));
    if (!descriptionWords.empty())
        pattern.SetKeywords(CStudyPattern::kDescriptionList, SplitKeywordText(descriptionWords));
}

// Modality "ct" and monitor count "2" give $mod="ct" & $monitornumber=2. Counts are written bare
// to be read as numbers, texts in quotes.
std::unique_ptr<CComposedRule> BuildLearnedRule(CCompRuleCollection& rules, const std::string& name,
                                                const CClusterNode& node) {
    std::string condition;
    const auto append = [&](const std::string& piece) {
        if (piece.empty()) return;
        if (!condition.empty()) condition += " & ";
        condition += piece;
    };
    const auto quoted = [](const std::string& v) { return "\"" + v + "\""; };
    for (int slot = 0; slot < std::min(node.propertyCount, CClusterNode::kProperties); ++slot) {
        if (!node.IsPresent(slot)) continue;
        const std::string& v = node.Value(slot);
        switch (slot) {
            // The stored word may have come from either property, so both are tested. The
            // parentheses keep the | inside this term, apart from the & that joins the others.
            case kSlotBodyPart: append("($bodypart~" + quoted(v) + " | $studydescription~" + quoted(v) + ")"); break;
            case kSlotModality: append("$mod=" + quoted(v)); break;
            case kSlotStudies: append("$studynumber=" + v); break;
            case kSlotSeries: append("$seriesnumber=" + v); break;
            case kSlotStudyType: append("$studytype=" + quoted(v)); break;
            case kSlotMonitors: append("$monitornumber=" + v); break;
            case kSlotMonitorType: append("$monitortype=" + quoted(v)); break;
            case kSlotGridClass: {
                const auto& table = CStudyPattern::kGridClasses;
                const long value = PositiveCount(v);
                const auto at = std::find(table.begin(), table.end(), value);
                // A value outside the table has no range to restore, so the slot adds no
                // condition.
                if (at == table.end()) break;
                const size_t j = static_cast<size_t>(at - table.begin());
                const std::string previous = j > 0 ? std::to_string(table[j - 1]) : std::string();
                // GridClass puts every ratio above 9 into class 12, so the last class has a lower
                // bound only: $seriesnumber>$monitornumber*9.
                if (j == table.size() - 1) {
                    append("$seriesnumber>$monitornumber*" + previous);
                    break;
                }
                // The upper bound is inclusive, as in GridClass, and is spelled with < and =
                // because the language has no combined operator. Class 4 becomes
                // ($seriesnumber<$monitornumber*4 | $seriesnumber=$monitornumber*4) &
                // $seriesnumber>$monitornumber*3; class 1 has no lower bound.
                std::string piece = "($seriesnumber<$monitornumber*" + v + " | $seriesnumber=$monitornumber*" + v + ")";
                if (j > 0) piece += " & $seriesnumber>$monitornumber*" + previous;
                append(piece);
                break;
            }
            case kSlotIntent: append("$presinttype=" + quoted(v)); break;
            case kSlotInstitution: append("$institutionname=" + quoted(v)); break;
            case kSlotDescription: append("$studydescription~" + quoted(v)); break;
            default: break;
        }
    }
    // A root with no present slot matches every study.
    if (condition.empty()) condition = "true";
    auto rule = std::make_unique<CComposedRule>(&rules, name, condition, node.layout);
    if (!rule->IsValid()) return nullptr;
    return rule;
}

void RebuildLearnedRules(CCompRuleCollection& rules, const CClusterNodeList& clusters) {
    std::vector<const CClusterNode*> roots;
    for (const auto& node : clusters.Nodes())
        if (node->IsRoot()) roots.push_back(node.get());
    rules.RemoveAllRules();
    int number = 0;
    // The number advances before the rule is tested: if the second of three roots is refused, the
    // rules are named "1" and "3".
    for (const CClusterNode* root : roots)
        if (auto rule = BuildLearnedRule(rules, std::to_string(++number), *root)) rules.Append(std::move(rule));
}
