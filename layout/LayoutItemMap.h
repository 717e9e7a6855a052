#pragma once
// LayoutItemMap: the series a hanging protocol's layout strings ask for.
// Reading the strings stores one description text per (study reference,
// series index); Resolve then finds each reference's study among the
// document's studies (moving prior references down to the priors the
// document has) and lets the series-description matcher pair each stored
// description with one of that study's series. Panels being filled ask the
// map which study and series to show and what was expected.
//
// A study reference is a letter and a number packed in one key: the
// letter's code times 65536 plus the number (0-65535). "c" is the current
// study, "p" the priors of its group (from 0), any other letter the studies
// of later groups. Kind codes: 1 "c", 3 "p", 2 any other ("u").
//
// The grid owns the current map (the applied flag, the filter flag and the
// modality filter are the grid's; the map never reads them but for the
// filter in Resolve). User-interface thread only.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CSeriesDescriptorMatcher;
class ILayoutDocument;

class LayoutItemMap {
public:
    // The letter and number in one key; -1 when the number is outside 0-65535.
    static int32_t Key(char letter, int32_t number);
    static char LetterOf(int32_t key) { return static_cast<char>(static_cast<uint32_t>(key) >> 16); }
    static int32_t NumberOf(int32_t key) { return key & 0xFFFF; }
    static char LetterOfKind(int kind) { return kind == 1 ? 'c' : kind == 3 ? 'p' : 'u'; }
    static int KindOfLetter(char letter) { return letter == 'c' ? 1 : letter == 'p' ? 3 : 2; }

    // Empties descriptions and resolutions; flags and filter stay.
    void Clear();
    // Everything, the flags and the filter too.
    void Reset();
    // Trimmed; the first text stored for a key stays.
    void AddDescription(char letter, int32_t number, int32_t index, std::string_view text);
    bool HasDescriptions() const;
    std::map<int32_t, std::string> GetDescriptionsOf(int32_t key) const;
    void Resolve(const ILayoutDocument& document, CSeriesDescriptorMatcher* matcher);

    int32_t GetResolvedReference(int32_t key) const;
    void ResolveReference(int& kind, int& number) const;
    int32_t GetMatchedSeries(int32_t resolvedKey, int32_t index) const;
    // The mammography view words of the images the layout index takes of
    // its matched series, when that series holds several views and the
    // matcher chose one of them for it; empty: the whole series.
    std::string GetMatchedView(int32_t resolvedKey, int32_t index) const;
    std::string GetItemDescription(char letter, int32_t number, int32_t index) const;
    std::string GetItemDescriptionByKind(int kind, int32_t number, int32_t index) const;

    const std::map<std::pair<int32_t, int32_t>, std::string>& Descriptions() const { return m_descriptions; }

    bool applied = false;
    bool filterOn = false;
    std::vector<std::string> modalityFilter;

private:
    struct SResolution {
        int32_t resolved = 0;
        std::map<int32_t, int32_t> assignment;
        std::map<int32_t, std::string> views;
    };
    std::map<std::pair<int32_t, int32_t>, std::string> m_descriptions;
    std::map<int32_t, SResolution> m_resolutions;
};

// The words of a layout string as the map reads them: lower-cased, blanks
// around "<<<", ">>>" and brackets and between "v" and a digit, split at
// runs of whitespace, each "<<< ... >>>" merged into one token.
std::vector<std::string> TokenizeLayoutText(std::string_view text);
// A series reference token: "" and "0" the current study, "N" prior N-1,
// else a letter and a number; false when the number is not 0-65535.
bool ParseSeriesReference(std::string_view token, char& letter, int32_t& number);
// The description stored for an item: its words once each, then the "c@"
// forms of its mammography words (synonyms expanded) that it lacks.
std::string BuildItemDescription(std::string_view description, std::string_view mammography,
                                 CSeriesDescriptorMatcher* matcher);
// Adds the description of every series item of one layout string.
void ParseLayoutString(std::string_view layout, LayoutItemMap& map, CSeriesDescriptorMatcher* matcher);
