#pragma once
// CSeriesDescriptor: the one series-description matcher. Descriptions are
// reduced to words of a keyword model (categories of keywords, synonyms and
// weights read from keyword XML), pairs are scored by the words they share
// and those that conflict, and the series are assigned greedily by score.
//
// The model comes from keyword XML: the built-in text given at construction,
// a profile's text, or the site's file "series_description_keywords.xml"
// (read in place of either when it exists and is not empty). A load builds
// the new model aside and swaps it in under a lock, so import threads that
// match meanwhile see the old one or the new one, never half of either;
// error records go to "DescriptionMatchingLog.txt" under the same care.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/SeriesDescriptorMatcher.h"

struct CategoryWeights {
    std::string name;
    float wordConflict = 0, wordExclusiveConflict = 0, wordUnpaired = 0, categoryWeight = 0, wordWeight = 0;
};

struct MatcherDefaults {
    float matchThreshold = 0, categoryWeight = 0, wordWeight = 0, wordConflict = 0, wordExclusiveConflict = 0,
          wordUnpaired = 0, originalDescriptionMatch = 0, augmentedDescriptionMatch = 0, nonKeywordMatch = 0,
          nonKeywordUnpaired = 0;
    int32_t debugLevel = 0;
};

// The keyword model as one load built it.
struct SKeywordModel {
    std::map<std::string, KeywordInfo> keywords;
    std::map<std::string, std::string> synonyms;  // synonym -> head keyword
    std::map<std::string, CategoryWeights> categories;
    std::vector<std::string> attempts;
    MatcherDefaults defaults;
    std::string version;
};

// Steps of the keyword file, open for their tests.
// Lower-cased and with separators tidied; empty (and error 110) when it
// holds "[[", "]]" or "[]".
std::string NormalizeDefinitionText(std::string_view text, std::string* invalid = nullptr);
// Keywords in order and each synonym with its head.
void ParseWords(std::string_view normalized, std::vector<std::string>& keywords,
                std::vector<std::pair<std::string, std::string>>& synonyms);
std::map<std::string, float> ParseWordWeightList(std::string_view normalized);
// The dotted version as first * 10000 + second * 100 + third, each capped at 99.
int VersionValue(std::string_view version);

class CSeriesDescriptor final : public CSeriesDescriptorMatcher {
public:
    // `builtIn`: the program's own keyword text; `userFile`: the site's
    // keyword file (empty: none); `logFile`: where error records go (empty: kept).
    CSeriesDescriptor(std::string builtIn, std::filesystem::path userFile, std::filesystem::path logFile);

    bool CheckMammoProperty(const std::string& text) override;
    void MatchTextToSeries(const NumberedTexts& hpTexts, const std::string& text, std::set<int32_t>& result) override;
    void MatchTextToSeriesSets(const std::map<int32_t, NumberedTexts>& lists, const std::string& text,
                               std::set<std::pair<int32_t, int32_t>>& result) override;
    void MatchSeries(const NumberedTexts& hpTexts, const NumberedTexts& studyTexts, std::set<SeriesMatch>& result,
                     bool exclusive) override;
    void Tokenize(const std::string& text, std::vector<std::string>& words, const std::string& delimiters) override;
    void LoadKeywords(const std::string& xml) override;
    void LoadKeywords(const char* xml) override { LoadKeywords(std::string(xml ? xml : "")); }
    bool ExpandSynonymsOnce(const std::vector<std::string>& words, std::vector<std::string>& result) override;
    bool ExpandSynonyms(const std::vector<std::string>& words, std::vector<std::string>& result) override;
    bool ContainsWord(const std::string& description, const std::string& word) override;
    void AnalyzeDescription(const std::string& text, DescriptionWords& description) override;
    bool MatchDescriptions(const DescriptionWords& hp, const DescriptionWords& study, bool exclusive) override;

    bool IsMatch(const DescriptionWords& hp, const DescriptionWords& study, const std::set<std::string>& exclusive);
    int32_t FindBestMatch(const DescriptionWords& hp, const std::vector<DescriptionWords>& study,
                          std::set<SeriesMatch>& candidates, const std::set<std::string>& exclusive);
    float CompareDescriptions(const DescriptionWords& hp, const DescriptionWords& study,
                              const std::set<std::string>& exclusive);

    // The model in force (never null).
    std::shared_ptr<const SKeywordModel> Model() const;
    const std::string& BuiltInText() const { return m_builtIn; }
    // Error records not yet written (the log file could not be opened).
    std::string PendingLog() const;

    // Texts over this size are not read as keyword XML.
    static constexpr size_t kMaxKeywordText = 4 * 1024 * 1024;

private:
    using Model_t = std::shared_ptr<const SKeywordModel>;
    void LoadKeywordText(const std::string& text, int depth);
    void ReportError(int code, const char* message, const std::string& detail);
    bool OnceWith(const SKeywordModel& model, const std::vector<std::string>& words, std::vector<std::string>& result) const;
    void AnalyzeWith(const SKeywordModel& model, const std::string& text, DescriptionWords& description);
    float CompareWith(const SKeywordModel& model, const DescriptionWords& hp, const DescriptionWords& study,
                      const std::set<std::string>& exclusive);
    std::set<std::string> ExclusiveSet(const SKeywordModel& model, const std::vector<DescriptionWords>& hp,
                                       const std::vector<DescriptionWords>& study);
    int32_t FindBestWith(const SKeywordModel& model, const DescriptionWords& hp, const std::vector<DescriptionWords>& study,
                         std::set<SeriesMatch>& candidates, const std::set<std::string>& exclusive);
    void CollapseAttempts(const SKeywordModel& model, std::vector<DescriptionWords>& list) const;
    void EnsureLoaded();

    const std::string m_builtIn;
    const std::filesystem::path m_userFile, m_logFile;
    mutable std::mutex m_modelLock;
    Model_t m_model;
    bool m_loaded = false;
    bool m_toldEmpty = false;
    mutable std::mutex m_logLock;
    std::string m_log;
};
