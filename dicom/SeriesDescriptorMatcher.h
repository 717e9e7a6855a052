#pragma once
// The series-description matcher as its callers see it: which series of a
// study fits each description a layout stored, synonym expansion, word
// tests. The one matcher object is made by the program; until one is
// installed, callers treat matching as answering none.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct KeywordInfo {
    std::string keyword;
    std::string category;
    float weight = 0.0f;
};

// An analysed description: the caller's number for it and its words.
struct DescriptionWords {
    int32_t position = 0;
    std::map<std::string, KeywordInfo> words;
};

// One assignment: layout description number, study series number (-1 none), score.
struct SeriesMatch {
    int32_t hpNumber = 0;
    int32_t studyNumber = -1;
    float score = 0.0f;
    friend bool operator<(const SeriesMatch& a, const SeriesMatch& b) {
        return a.hpNumber != b.hpNumber ? a.hpNumber < b.hpNumber : a.studyNumber < b.studyNumber;
    }
};

using NumberedTexts = std::map<int32_t, std::string>;

class CCheckMammoProperty {
public:
    // True when the text consists only of calculated mammography words.
    virtual bool CheckMammoProperty(const std::string& text) = 0;

protected:
    ~CCheckMammoProperty() = default;
};

class CSeriesDescriptorMatcher : public CCheckMammoProperty {
public:
    virtual ~CSeriesDescriptorMatcher() = default;
    virtual void MatchTextToSeries(const NumberedTexts& hpTexts, const std::string& text, std::set<int32_t>& result) = 0;
    virtual void MatchTextToSeriesSets(const std::map<int32_t, NumberedTexts>& lists, const std::string& text,
                                       std::set<std::pair<int32_t, int32_t>>& result) = 0;
    // Empties the result, then assigns study texts to layout texts.
    virtual void MatchSeries(const NumberedTexts& hpTexts, const NumberedTexts& studyTexts,
                             std::set<SeriesMatch>& result, bool exclusive) = 0;
    virtual void Tokenize(const std::string& text, std::vector<std::string>& words, const std::string& delimiters) = 0;
    virtual void LoadKeywords(const std::string& xml) = 0;
    virtual void LoadKeywords(const char* xml) = 0;
    virtual bool ExpandSynonymsOnce(const std::vector<std::string>& words, std::vector<std::string>& result) = 0;
    virtual bool ExpandSynonyms(const std::vector<std::string>& words, std::vector<std::string>& result) = 0;
    virtual bool ContainsWord(const std::string& description, const std::string& word) = 0;
    virtual void AnalyzeDescription(const std::string& text, DescriptionWords& description) = 0;
    virtual bool MatchDescriptions(const DescriptionWords& hp, const DescriptionWords& study, bool exclusive) = 0;
};
