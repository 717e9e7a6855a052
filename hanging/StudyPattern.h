#pragma once
// Hanging-protocol learning: the opened study described as a pattern of the
// eleven slots of a cluster node (body part, modality, counts of studies and
// series, study type, monitors, grid class, presentation intent,
// institution, study-description keyword), filed with the layout the user
// applied, and the lattice's roots turned into layout rules ("1", "2", ...
// in root order) that replace the whole rule collection.
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hanging/ClusterNodes.h"

class CComposedRule;
class CCompRuleCollection;
class CPropertyRuleCollection;

// The slots of a learned pattern, by index.
enum EPatternSlot : int {
    kSlotBodyPart = 0,
    kSlotModality = 1,
    kSlotStudies = 2,
    kSlotSeries = 3,
    kSlotStudyType = 4,
    kSlotMonitors = 5,
    kSlotMonitorType = 6,
    kSlotGridClass = 7,
    kSlotIntent = 8,
    kSlotInstitution = 9,
    kSlotDescription = 10,
};

class CStudyPattern {
public:
    static constexpr std::array<int, 7> kGridClasses = {1, 2, 3, 4, 6, 9, 12};
    // The keyword lists: 0 body parts, 1 study-description words.
    static constexpr int kBodyPartList = 0, kDescriptionList = 1;
    // No list holds more words than this; a value longer than kMaxValue
    // bytes is cut (the cluster text and the rules stay small).
    static constexpr size_t kMaxKeywords = 4096, kMaxValue = 256;

    // List 0 holds the built-in body-part words, list 1 none.
    CStudyPattern();

    // Trimmed and lower-cased, empty words skipped, in the given order; an
    // empty list or another index changes nothing.
    void SetKeywords(int list, const std::vector<std::string>& words);
    const std::vector<std::string>& Keywords(int list) const { return m_keywords[list == 1 ? 1 : 0]; }
    // Back to the built-in words (list 1 empty).
    void ResetKeywords();

    // Fills the node's eleven slots from the properties of the current
    // document and names its layout: `remembered` (the layout the learning
    // step waits for), else `current`. False when there is no study or no
    // layout name.
    bool CaptureCurrent(CClusterNode& node, const CPropertyRuleCollection& properties, const std::string& remembered,
                        const std::string& current) const;
    std::unique_ptr<CClusterNode> CreateCurrentNode(const CPropertyRuleCollection& properties,
                                                    const std::string& remembered, const std::string& current) const;

    // The grid class of s series on m monitors: the first class not below
    // s / m, 12 above; 0 when either is not a positive number.
    static int GridClass(std::string_view series, std::string_view monitors);
    // Slot 0: the first body-part word found in the description, else in
    // the body part, else the whole description, else the whole body part.
    std::string BodyPartOf(const std::string& description, const std::string& bodyPart) const;
    // Slot 10: the first description word found, else the whole description.
    std::string DescriptionKeywordOf(const std::string& description) const;

private:
    std::array<std::vector<std::string>, 2> m_keywords;
};

// A keyword text split at commas, the words in reverse order of the text
// (the last word is tried first), line breaks and blanks trimmed off.
std::vector<std::string> SplitKeywordText(std::string_view text);

// The profile's keyword texts, each replaced by "bodyparts.txt" and
// "studydesc.txt" in the folder when that file reads whole (up to its first
// zero byte; a file over 1 MiB is ignored), then given to the pattern.
void LoadHPKeywordLists(CStudyPattern& pattern, std::string& bodyParts, std::string& descriptionWords,
                        const std::filesystem::path& folder);

// The rule a root of the lattice stands for, in the rule language; none when
// the condition does not pass the syntax check.
std::unique_ptr<CComposedRule> BuildLearnedRule(CCompRuleCollection& rules, const std::string& name,
                                                const CClusterNode& node);
// Every rule goes; each root, numbered 1, 2, ... in list order, gives one
// (a refused one keeps its number). The caller saves the collection.
void RebuildLearnedRules(CCompRuleCollection& rules, const CClusterNodeList& clusters);
