/*
 * Scores free-text series descriptions against one another by the keywords they contain and pairs
 * up the best-scoring ones. A load turns the XML keyword text into a finished model of categories,
 * keywords, synonyms and weights, then swaps it in under m_modelLock; log records have a lock of
 * their own. Matching takes one snapshot of that model, splits the texts into weighted words,
 * scores template words against study words and hands out pairs from the highest score down.
 * MatchSeries makes sure a model is loaded before it takes its snapshot, whereas the smaller
 * queries work on whatever model is current.
 */
#include "dicom/SeriesDescriptor.h"

#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/ContentHandler.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/SAX/XMLReader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

#include "settings/TextCase.h"

namespace {

// Category names as the model stores them. Names read from the XML get the prefix "usr_", so no
// category of a keyword text can take the place of a "sys_" one, which the loader adds itself.
constexpr const char* kNonKeywords = "sys_nonkeywords";
constexpr const char* kOriginal = "sys_originaldescription";
constexpr const char* kAugmented = "sys_augmenteddescription";
constexpr const char* kAttempt = "usr_attempt";
constexpr const char* kSynonymes = "usr_synonymes";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// '@' counts as a word character so that prefixes such as "c@" and "d@" are not split from their
// words. Bytes from 0x80 up count too, which keeps multi-byte UTF-8 letters whole. The cast is
// needed because a plain char may be negative.
bool IsWordChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '@' || u >= 0x80;
}

// The result is a view into the caller's text and must not outlive it. Text of blanks only gives
// an empty view.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Runs of blanks count as one separator and blanks at either end add nothing, so no empty word
// comes out.
std::vector<std::string> SplitAtBlanks(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

// Words that start with "c@" or "t@" stay out of the text kept under kOriginal. A word shorter
// than two characters is plain, since substr simply returns what there is.
bool IsPlain(std::string_view word) { return word.substr(0, 2) != "c@" && word.substr(0, 2) != "t@"; }

// The longest decimal prefix after blanks; 0 without one, and for what is not finite.
float ReadFloat(std::string_view text) {
    text = Trim(text);
    float value = 0;
    // from_chars ignores the locale, so the decimal sign is a point: "1,5" reads as 1. It does not
    // take a leading plus sign, and "+2" therefore gives 0.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

// Takes the leading digits, as in "7abc" giving 7. Text without a leading number and values
// outside the int32_t range both give 0, so a caller can't tell them from a written 0.
int32_t ReadInt(std::string_view text) {
    text = Trim(text);
    int32_t value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return 0;
    return value;
}

// ---- reading the XML: the elements in document order with their inner texts

struct SElement {
    std::string name, text;
    size_t end = 0;  // one past the last element inside it
};

// Flattens the SAX events into a list. m_open is the stack of indices of the elements not yet
// closed; indices are used rather than pointers because the vector moves its elements as it grows.
class CElementCollector final : public Poco::XML::ContentHandler {
public:
    explicit CElementCollector(std::vector<SElement>& elements) : m_elements(elements) {}
    void setDocumentLocator(const Poco::XML::Locator*) override {}
    void startDocument() override {}
    void endDocument() override {}
    void startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname, const Poco::XML::Attributes&) override {
        // An exception is the way to stop the parser from inside a callback; ParseElements catches
        // it and drops what was collected.
        if (m_elements.size() >= kMaxElements) throw Poco::DataException("too many elements");
        m_open.push_back(m_elements.size());
        // With namespace handling off the local name can arrive empty, and then the qualified name
        // serves.
        m_elements.push_back(SElement{localName.empty() ? qname : localName, {}, 0});
    }
    void endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {
        if (m_open.empty()) return;
        // The list's size at the closing tag is one past the last descendant; an element without
        // children gets its own index plus one.
        m_elements[m_open.back()].end = m_elements.size();
        m_open.pop_back();
    }
    void characters(const Poco::XML::XMLChar ch[], int start, int length) override {
        // Every open element's inner text takes the characters.
        for (size_t index : m_open) m_elements[index].text.append(ch + start, static_cast<size_t>(length));
        if (m_open.size() > kMaxDepth) throw Poco::DataException("too deep");
    }
    void ignorableWhitespace(const Poco::XML::XMLChar[], int, int) override {}
    void processingInstruction(const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {}
    void startPrefixMapping(const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {}
    void endPrefixMapping(const Poco::XML::XMLString&) override {}
    void skippedEntity(const Poco::XML::XMLString&) override {}

    // Inner texts are copied into every open element: depth and count are
    // bounded so that no text grows the copies without limit.
    static constexpr size_t kMaxElements = 20000;
    static constexpr size_t kMaxDepth = 16;

private:
    std::vector<SElement>& m_elements;
    std::vector<size_t> m_open;
};

// Expects text already in lower case, because the document type search below and the element names
// compared later are lower case. Returns false with an empty list when the parser or the collector
// throws.
bool ParseElements(const std::string& text, std::vector<SElement>& elements) {
    // No document type: no entity of it expands, no outside file is read.
    if (text.find("<!doctype") != std::string::npos) return false;
    // Declared before the parser, which holds only a pointer to it, so that it is destroyed after
    // the parser.
    CElementCollector collector(elements);
    try {
        Poco::XML::SAXParser parser;
        parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
        parser.setContentHandler(&collector);
        parser.parseMemoryNP(text.data(), text.size());
    } catch (const Poco::Exception&) {
        elements.clear();
        return false;
    } catch (const std::exception&) {
        elements.clear();
        return false;
    }
    return true;
}

// The texts of one category as read, with an empty string for what was not given. Numbers stay
// text until the model is built, where an absent value can be replaced by the default.
struct SCategoryTexts {
    std::string name, words, wordWeightList, wordWeight, categoryWeight, wordConflict, wordExclusiveConflict,
        wordUnpaired;
};

// Writes one element of the defaults block into its field. Unknown names are ignored and fields
// not named keep their value, but a named element without a readable number sets its field to 0.
void SetDefault(MatcherDefaults& d, const std::string& name, const std::string& text) {
    struct SRow {
        const char* name;
        float MatcherDefaults::* field;
    };
    // Maps element names to member pointers, so a further float default needs only one more row.
    // The names must be lower case, as the whole text is lowered before it is parsed.
    static const SRow rows[] = {
        {"matchthreshold", &MatcherDefaults::matchThreshold},
        {"categoryweight", &MatcherDefaults::categoryWeight},
        {"wordweight", &MatcherDefaults::wordWeight},
        {"wordconflict", &MatcherDefaults::wordConflict},
        {"wordexclusiveconflict", &MatcherDefaults::wordExclusiveConflict},
        {"wordunpaired", &MatcherDefaults::wordUnpaired},
        {"originaldescriptionmatch", &MatcherDefaults::originalDescriptionMatch},
        {"augmenteddescriptionmatch", &MatcherDefaults::augmentedDescriptionMatch},
        {"nonkeywordmatch", &MatcherDefaults::nonKeywordMatch},
        {"nonkeywordunpaired", &MatcherDefaults::nonKeywordUnpaired},
    };
    for (const SRow& row : rows)
        if (name == row.name) d.*(row.field) = ReadFloat(text);
    if (name == "debuglevel") d.debugLevel = ReadInt(text);
}

void SetCategoryText(SCategoryTexts& c, const std::string& name, const std::string& text) {
    const std::string trimmed(Trim(text));
    // The prefix is added even to a blank name, which makes "usr_" and counts as named; only a
    // category without a name element keeps the empty string.
    if (name == "name") c.name = "usr_" + trimmed;
    else if (name == "words") c.words = trimmed;
    else if (name == "wordweightlist") c.wordWeightList = trimmed;
    else if (name == "wordweight") c.wordWeight = trimmed;
    else if (name == "categoryweight") c.categoryWeight = trimmed;
    else if (name == "wordconflict") c.wordConflict = trimmed;
    else if (name == "wordexclusiveconflict") c.wordExclusiveConflict = trimmed;
    else if (name == "wordunpaired") c.wordUnpaired = trimmed;
}

// Equality of the word keys alone: weights, categories and positions play no part. The size test
// comes first, so checking one direction is enough afterwards.
bool SameWords(const DescriptionWords& a, const DescriptionWords& b) {
    if (a.words.size() != b.words.size()) return false;
    for (const auto& entry : a.words)
        if (!b.words.count(entry.first)) return false;
    return true;
}

}  // namespace

// ---- the keyword file's texts

std::string NormalizeDefinitionText(std::string_view input, std::string* invalid) {
    const std::string text = LowerCaseUtf8(input);
    auto oneOf = [](char c, std::string_view set) { return set.find(c) != std::string_view::npos; };
    std::string out;
    // tookDroppedPlace tells that the pending character replaced one that was dropped. It matters
    // only at the end of the text, where such a character is not written: "a ," becomes "a".
    bool hasPending = false, tookDroppedPlace = false;
    char pending = 0;
    for (char c : text) {
        if (!hasPending) {
            pending = c;
            hasPending = true;
            tookDroppedPlace = false;
            continue;
        }
        const char p = pending;
        if (p == ' ') {
            if (oneOf(c, "\t ,=[]")) {
                pending = c;
                tookDroppedPlace = true;
            } else {
                out += ' ';
                pending = c;
                tookDroppedPlace = false;
            }
        } else if (p == ',' || p == '=') {
            if (oneOf(c, ",=[]")) {
                pending = c;
                tookDroppedPlace = true;
            } else if (c == '\t' || c == ' ') {
                // The blank after a separator is skipped and the separator stays pending, now as
                // one that will be written even at the end.
                tookDroppedPlace = false;
            } else {
                out += p;
                pending = c;
                tookDroppedPlace = false;
            }
        } else if (p == '[') {
            // Blanks and commas right after an opening bracket are skipped and the bracket stays
            // pending, so "[ ,a" becomes "[a".
            if (!oneOf(c, "\t ,")) {
                out += '[';
                pending = c;
            }
            tookDroppedPlace = false;
        } else if (p == ']') {
            // A closing bracket followed by an opening one, also across blanks or commas, is
            // replaced by the opening one: "[a,b],[c,d]" becomes "[a,b[c,d]". The opening bracket
            // alone is enough for ParseWords to start the next group.
            if (c == '[') pending = '[';
            else if (!oneOf(c, "\t ,")) {
                out += ']';
                pending = c;
            }
            tookDroppedPlace = false;
        } else {
            out += p;
            pending = c;
            tookDroppedPlace = false;
        }
    }
    if (hasPending && !tookDroppedPlace) out += pending;
    if (out.find("[[") != std::string::npos || out.find("]]") != std::string::npos ||
        out.find("[]") != std::string::npos) {
        if (invalid) *invalid = out;
        return {};
    }
    return out;
}

// Splits normalized text into keywords and synonym groups. In "a,b[c,d]e" the words a, b, c and e
// become keywords and d becomes a synonym of c, the head of its group. Both lists are added to,
// not cleared.
void ParseWords(std::string_view text, std::vector<std::string>& keywords,
                std::vector<std::pair<std::string, std::string>>& synonyms) {
    auto isCut = [](char c) { return c == ',' || c == '=' || c == '[' || c == ']'; };
    bool group = false;
    std::string head;
    std::set<std::string> named;
    size_t i = 0;
    // The last separator before a piece decides its role. That is why normalizing must drop the
    // comma in "],e": with it, e would follow ',' while the group is still open and would turn
    // into a synonym.
    char before = 0;
    while (i <= text.size()) {
        const size_t start = i;
        while (i < text.size() && !isCut(text[i])) ++i;
        const std::string piece(Trim(text.substr(start, i - start)));
        if (!piece.empty()) {
            if (before == '[') {
                keywords.push_back(piece);
                head = piece;
                group = true;
            } else if (before == ']') {
                keywords.push_back(piece);
                group = false;
            } else if (group) {
                // A synonym named twice in one text keeps its first head.
                if (named.insert(piece).second) synonyms.emplace_back(piece, head);
            } else {
                keywords.push_back(piece);
            }
        }
        if (i >= text.size()) break;
        while (i < text.size() && isCut(text[i])) before = text[i++];
    }
}

// Reads name and weight in turn, so "[flair,3][t2,2]" gives flair 3 and t2 2. Blanks don't
// separate, which allows names of several words. A last name without a weight is ignored, and for
// a repeated name the first weight stays.
std::map<std::string, float> ParseWordWeightList(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\t' || text[i] == ',' || text[i] == '[' || text[i] == ']') {
            if (i > start) pieces.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    std::map<std::string, float> weights;
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) weights.emplace(pieces[i], ReadFloat(pieces[i + 1]));
    return weights;
}

// Packs up to three version parts into one number that can be compared, two decimal digits to a
// part: "1.2.3" gives 10203 and "2" gives 20000. Parts are held to 0 to 99 so that none spills
// into the next, and an empty version gives 0.
int VersionValue(std::string_view version) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= version.size(); ++i)
        if (i == version.size() || version[i] == '.') {
            if (i > start) pieces.emplace_back(version.substr(start, i - start));
            start = i + 1;
        }
    while (pieces.size() < 3) pieces.emplace_back("0");
    int value = 0;
    for (size_t i = 0; i < 3; ++i) value = value * 100 + std::clamp(ReadInt(pieces[i]), 0, 99);
    return value;
}

// ---- the matcher

CSeriesDescriptor::CSeriesDescriptor(std::string builtIn, std::filesystem::path userFile, std::filesystem::path logFile)
    : m_builtIn(std::move(builtIn)),
      m_userFile(std::move(userFile)),
      m_logFile(std::move(logFile)),
      m_model(std::make_shared<SKeywordModel>()) {}

// Hands out shared ownership of the current model. A load replaces the pointer and leaves the old
// model untouched, so a caller that keeps its copy goes on with consistent data for as long as it
// holds it.
std::shared_ptr<const SKeywordModel> CSeriesDescriptor::Model() const {
    std::lock_guard lock(m_modelLock);
    return m_model;
}

std::string CSeriesDescriptor::PendingLog() const {
    std::lock_guard lock(m_logLock);
    return m_log;
}

// Appends the record to the pending log and tries to write the whole of it. Without a log file, or
// when the file can't be opened, the records gather in memory, where PendingLog can read them. It
// takes m_logLock itself, so it must not be called with that lock held.
void CSeriesDescriptor::ReportError(int code, const char* message, const std::string& detail) {
    std::lock_guard lock(m_logLock);
    m_log += "\nError(" + std::to_string(code) + ") " + message + ": " + detail + "\n";
    if (m_logFile.empty()) return;
    std::ofstream file(m_logFile, std::ios::app | std::ios::binary);
    if (!file) return;  // kept for the next record
    file << m_log;
    if (file) m_log.clear();
}

// An empty argument stands for the built-in text. In either case the site's file, when there is
// one, is read instead.
void CSeriesDescriptor::LoadKeywords(const std::string& xml) {
    LoadKeywordText(xml.empty() ? m_builtIn : xml, 0);
}

// Builds a new model and publishes it only at the very end. Depth 0 is the caller's request; depth
// 1 is the fall-back to the built-in text, which skips the site's file and both fall-back
// branches, so the recursion ends after one step.
void CSeriesDescriptor::LoadKeywordText(const std::string& given, int depth) {
    const Model_t old = Model();
    auto model = std::make_shared<SKeywordModel>();
    // Defaults that the new text does not name carry over from the model in use, and so does the
    // version when nothing can be parsed.
    model->defaults = old->defaults;
    model->version = old->version;

    // Reading: the site's file, when it has anything, in place of the text.
    std::string text = given.size() <= kMaxKeywordText ? given : std::string();
    bool read = !text.empty();
    // The overload with an error code keeps a path that can't be examined from throwing; it then
    // counts as no file.
    std::error_code ignored;
    // The fall-back to the built-in text reads it as it is.
    if (read && depth == 0 && !m_userFile.empty() && std::filesystem::is_regular_file(m_userFile, ignored)) {
        std::ifstream file(m_userFile, std::ios::binary);
        if (file) {
            std::string joined, line;
            // The size is tested before each line, so reading stops soon after the limit is passed
            // and the test below rejects the file.
            while (joined.size() <= kMaxKeywordText && std::getline(file, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // Line ends are dropped, not replaced, so words on either side of one run together
                // unless a blank or a separator stands between them.
                joined += line;
            }
            if (joined.empty() || joined.size() > kMaxKeywordText) read = false;
            else text = std::move(joined);
        }
    }
    // A sorted map, so that the model is built in name order whatever the order in the text. That
    // order decides which category keeps a keyword claimed by two.
    std::map<std::string, SCategoryTexts> categories;
    if (read) {
        std::vector<SElement> elements;
        if (ParseElements(LowerCaseUtf8(text), elements)) {
            // Finds the first element of that name at any depth.
            const auto first = [&](const char* name) {
                return std::find_if(elements.begin(), elements.end(), [&](const SElement& e) { return e.name == name; });
            };
            const auto version = first("version");
            model->version = version == elements.end() ? std::string() : std::string(Trim(version->text));
            if (const auto defaults = first("defaults"); defaults != elements.end()) {
                const size_t at = static_cast<size_t>(defaults - elements.begin());
                // Goes through the descendants of the defaults element only; `end` is exclusive.
                for (size_t i = at + 1; i < defaults->end && i < elements.size(); ++i)
                    SetDefault(model->defaults, elements[i].name, elements[i].text);
            }
            SCategoryTexts current;
            // Copies a category into the map if it has a name. When a name occurs twice the first
            // category stays, since emplace does not overwrite.
            auto store = [&](SCategoryTexts& category) {
                if (category.name.empty()) return false;
                categories.emplace(category.name, category);
                return true;
            };
            for (size_t at = 0; at < elements.size(); ++at) {
                if (elements[at].name != "category") continue;
                // A category is stored when the next one begins, and the last one after the loop.
                if (store(current)) current = SCategoryTexts{};
                for (size_t i = at + 1; i < elements[at].end && i < elements.size(); ++i)
                    if (elements[i].name != "category") SetCategoryText(current, elements[i].name, elements[i].text);
            }
            store(current);
            // Present in any text that could be parsed, even with no category in it. Analysing
            // needs them to give a weight to whole descriptions and to words that are no keywords.
            for (const char* builtin : {kNonKeywords, kOriginal, kAugmented}) {
                SCategoryTexts texts;
                texts.name = builtin;
                categories.emplace(builtin, texts);
            }
        }
    }

    // 10000 is version 1.0.0 in VersionValue's form. A given text below it, or one without a
    // version, is replaced by the built-in one. The model begun here is dropped unpublished, so
    // its defaults don't leak into the next load.
    if (depth == 0 && given != m_builtIn && VersionValue(model->version) < 10000) {
        LoadKeywordText(m_builtIn, depth + 1);
        return;
    }

    // Building, in the order of the category names.
    const MatcherDefaults& d = model->defaults;
    for (const auto& [name, texts] : categories) {
        CategoryWeights weights;
        weights.name = name;
        // Absent, unreadable, zero and negative weights all fall back to the default.
        const float ownWeight = ReadFloat(texts.wordWeight);
        weights.wordWeight = ownWeight > 0 ? ownWeight : d.wordWeight;
        if (name == kNonKeywords) {
            weights.wordWeight = d.nonKeywordMatch;
            weights.wordUnpaired = d.nonKeywordUnpaired;
        } else if (name == kOriginal) {
            weights.wordWeight = d.originalDescriptionMatch;
        } else if (name == kAugmented) {
            weights.wordWeight = d.augmentedDescriptionMatch;
        } else {
            // Zero stands for "not given" here, so a category can't switch a weight off by writing
            // 0; negative values are kept.
            auto orDefault = [](const std::string& t, float fallback) {
                const float v = ReadFloat(t);
                return v != 0 ? v : fallback;
            };
            weights.categoryWeight = orDefault(texts.categoryWeight, d.categoryWeight);
            weights.wordConflict = orDefault(texts.wordConflict, d.wordConflict);
            weights.wordExclusiveConflict = orDefault(texts.wordExclusiveConflict, d.wordExclusiveConflict);
            weights.wordUnpaired = orDefault(texts.wordUnpaired, d.wordUnpaired);
            std::string invalid;
            // Text rejected as invalid comes back empty: the category then goes on without listed
            // weights, or below without keywords, and the load itself continues.
            const std::string list = NormalizeDefinitionText(texts.wordWeightList, &invalid);
            if (!invalid.empty()) ReportError(110, "Invalid input", invalid);
            const std::map<std::string, float> listed = ParseWordWeightList(list);
            invalid.clear();
            const std::string words = NormalizeDefinitionText(texts.words, &invalid);
            if (!invalid.empty()) ReportError(110, "Invalid input", invalid);
            std::vector<std::string> keywords;
            std::vector<std::pair<std::string, std::string>> synonyms;
            ParseWords(words, keywords, synonyms);
            // The synonym category adds only its pairs; the heads of its groups do not become
            // keywords through it.
            if (name != kSynonymes)
                for (const std::string& keyword : keywords) {
                    // The first category in name order keeps the keyword, and the later claim is
                    // only reported.
                    if (model->keywords.count(keyword)) {
                        ReportError(120, "Duplicated keyword", keyword);
                        continue;
                    }
                    // A weight from the category's list goes before the category's general word
                    // weight.
                    const auto w = listed.find(keyword);
                    model->keywords.emplace(keyword, KeywordInfo{keyword, name, w != listed.end() ? w->second : weights.wordWeight});
                }
            if (name == kAttempt) model->attempts = keywords;
            // As with keywords, the first head in name order stays when a synonym is given again.
            for (const auto& [synonym, head] : synonyms) model->synonyms.emplace(synonym, head);
        }
        model->categories.emplace(name, weights);
    }

    // No keywords (an empty site file, a text without categories): the
    // built-in model, so that the matching does not load again at every series.
    if (model->keywords.empty() && depth == 0) {
        // The flag makes the message appear once in the object's life, however often such a file
        // is loaded. It is read and set under the lock, while the report waits until the lock is
        // released.
        bool tell = false;
        {
            std::lock_guard lock(m_modelLock);
            tell = !m_toldEmpty;
            m_toldEmpty = true;
        }
        if (tell) ReportError(170, "No keywords", "the built-in keywords are used");
        LoadKeywordText(m_builtIn, depth + 1);
        return;
    }
    // The swap is the only step done under the lock, so readers are not held up by parsing and
    // never see a half-built model.
    std::lock_guard lock(m_modelLock);
    m_model = std::move(model);
}

// The first call loads if the site's file exists; any call loads while there are no keywords.
// m_loaded is set before the load, so only one thread takes the first branch. Two threads may
// still both load, but each publishes a complete model and the later one stays.
void CSeriesDescriptor::EnsureLoaded() {
    bool first = false;
    {
        std::lock_guard lock(m_modelLock);
        first = !m_loaded;
        m_loaded = true;
    }
    std::error_code ignored;
    if (first && !m_userFile.empty() && std::filesystem::exists(m_userFile, ignored)) LoadKeywords(std::string());
    if (Model()->keywords.empty()) LoadKeywords(std::string());
}

// Every character of `delimiters` is a separator by itself. Empty pieces are dropped, the words
// come out in lower case, and they are added to what `words` already holds.
void CSeriesDescriptor::Tokenize(const std::string& text, std::vector<std::string>& words, const std::string& delimiters) {
    const std::string lower = LowerCaseUtf8(text);
    size_t start = 0;
    for (size_t i = 0; i <= lower.size(); ++i)
        if (i == lower.size() || delimiters.find(lower[i]) != std::string::npos) {
            if (i > start) words.push_back(lower.substr(start, i - start));
            start = i + 1;
        }
}

// One pass of synonym replacement from left to right, keeping one word back so that a pair can be
// tried before the single word. With "t1 weighted" as a synonym of "t1w", the words t1 and
// weighted become t1w. Replacements are not looked up again in the same pass, so callers repeat it
// while it returns true. `result` is added to.
bool CSeriesDescriptor::OnceWith(const SKeywordModel& model, const std::vector<std::string>& words,
                                 std::vector<std::string>& result) const {
    auto synonym = [&](const std::string& text) {
        const auto it = model.synonyms.find(text);
        if (it == model.synonyms.end()) return false;
        for (std::string& piece : SplitAtBlanks(it->second)) result.push_back(std::move(piece));
        return true;
    };
    std::string pending;
    bool changed = false;
    for (const std::string& word : words) {
        if (pending.empty()) {
            pending = word;
            continue;
        }
        // The pair goes first; otherwise a synonym for its first word alone would hide the longer
        // one. Both words are used up, so nothing stays pending.
        if (synonym(pending + " " + word)) {
            changed = true;
            pending.clear();
            continue;
        }
        if (synonym(pending)) {
            changed = true;
            pending = word;
            continue;
        }
        const char last = pending.back();
        // A word that matched nothing loses one closing punctuation mark. This counts as a change,
        // so that another pass can look up the shortened word.
        if (!IsBlank(last) && !IsWordChar(last)) {
            pending.pop_back();
            changed = true;
        }
        if (!pending.empty()) result.push_back(pending);
        pending = word;
    }
    if (!pending.empty()) {
        if (synonym(pending)) changed = true;
        else result.push_back(pending);
    }
    return changed;
}

bool CSeriesDescriptor::ExpandSynonymsOnce(const std::vector<std::string>& words, std::vector<std::string>& result) {
    return OnceWith(*Model(), words, result);
}

// Repeats the pass until nothing changes, at most 101 times in all. The return value belongs to
// the last pass: true means the words were still changing when the limit was reached, not that
// something was replaced.
bool CSeriesDescriptor::ExpandSynonyms(const std::vector<std::string>& words, std::vector<std::string>& result) {
    const Model_t model = Model();
    result.clear();
    bool changed = OnceWith(*model, words, result);
    for (int pass = 0; changed && pass < 100; ++pass) {
        std::vector<std::string> next;
        changed = OnceWith(*model, result, next);
        result = std::move(next);
    }
    return changed;
}

void CSeriesDescriptor::AnalyzeDescription(const std::string& text, DescriptionWords& description) {
    AnalyzeWith(*Model(), text, description);
}

// Adds to the description its whole text, its plain text and its single words after synonym
// replacement, each with a category and weight. The "d@" prefix keeps whole texts apart from
// words, so a description of one word does not collide with that word.
void CSeriesDescriptor::AnalyzeWith(const SKeywordModel& model, const std::string& text, DescriptionWords& description) {
    const std::string lower = LowerCaseUtf8(text);
    const std::vector<std::string> all = SplitAtBlanks(lower);
    const auto category = [&](const char* name) {
        const auto it = model.categories.find(name);
        return it == model.categories.end() ? nullptr : &it->second;
    };
    if (const CategoryWeights* augmented = category(kAugmented); augmented && !lower.empty())
        description.words.emplace("d@" + lower, KeywordInfo{lower, kAugmented, augmented->wordWeight});
    std::string plain;
    for (const std::string& word : all)
        if (IsPlain(word)) plain += (plain.empty() ? "" : " ") + word;
    // If the plain text equals the lowered one, both have the same key and the entry made above
    // stays, because emplace does not overwrite.
    if (const CategoryWeights* original = category(kOriginal); original && !plain.empty())
        description.words.emplace("d@" + plain, KeywordInfo{"d@" + plain, kOriginal, original->wordWeight});

    std::vector<std::string> once;
    // This pass runs before words are cut at punctuation, so synonyms that contain punctuation
    // themselves can still match.
    OnceWith(model, all, once);
    // Punctuation parts: a blank before a word after punctuation.
    std::vector<std::string> parts;
    for (const std::string& word : once) {
        std::string spaced;
        char previous = 0;
        for (char c : word) {
            // Cuts after punctuation, not before it: "t1/t2" becomes "t1/" and "t2", and the next
            // synonym pass takes the slash off the first part.
            if (!spaced.empty() && !IsBlank(previous) && !IsWordChar(previous) && (IsBlank(c) || IsWordChar(c))) spaced += ' ';
            spaced += c;
            previous = c;
        }
        for (std::string& piece : SplitAtBlanks(spaced)) parts.push_back(std::move(piece));
    }
    std::vector<std::string> expanded;
    bool changed = OnceWith(model, parts, expanded);
    int pass = 0;
    // Synonyms that lead back to each other, such as a to b and b to a, would never settle. The
    // limit ends that, and the words of the last pass are used all the same.
    for (; changed && pass < 30; ++pass) {
        std::vector<std::string> next;
        changed = OnceWith(model, expanded, next);
        expanded = std::move(next);
    }
    if (changed) ReportError(130, "Possible endless loop in synonyms", lower);
    // A model without categories has no such entry; words that are not keywords are then left out.
    const CategoryWeights* other = category(kNonKeywords);
    for (const std::string& word : expanded) {
        if (const auto it = model.keywords.find(word); it != model.keywords.end())
            description.words.emplace(word, it->second);
        else if (other)
            description.words.emplace(word, KeywordInfo{word, kNonKeywords, other->wordWeight});
    }
}

float CSeriesDescriptor::CompareDescriptions(const DescriptionWords& hp, const DescriptionWords& study,
                                             const std::set<std::string>& exclusive) {
    return CompareWith(*Model(), hp, study, exclusive);
}

// Adds the study word's weight for a shared word and subtracts a penalty for an unshared one. The
// two sides are not treated alike: with t1 and t2 in one category, a template t1 t2 against a
// study t1 pays a conflict for t2, while the reverse pays nothing for it.
float CSeriesDescriptor::CompareWith(const SKeywordModel& model, const DescriptionWords& hp,
                                     const DescriptionWords& study, const std::set<std::string>& exclusive) {
    float score = 0;
    std::set<std::string> hpCategories, studyCategories, met;
    for (const auto& entry : hp.words) hpCategories.insert(entry.second.category);
    for (const auto& entry : study.words) studyCategories.insert(entry.second.category);
    for (const auto& [word, info] : hp.words) {
        if (const auto s = study.words.find(word); s != study.words.end()) {
            score += s->second.weight;
            // An equal whole text counts double when both descriptions also stand at the same
            // position, which favours lists that run in parallel.
            if (hp.position == study.position && info.category == kAugmented) score += s->second.weight;
            met.insert(s->second.category);
            continue;
        }
        const auto c = model.categories.find(info.category);
        if (c == model.categories.end()) {
            ReportError(140, "Invalid category name", info.category);
            continue;
        }
        // A conflict means the study has some word of the same category, but not this one. Words
        // that are no keywords share a category without being alternatives, so they only count as
        // unpaired.
        if (info.category != kNonKeywords && studyCategories.count(info.category))
            score -= exclusive.count(c->second.name) ? c->second.wordExclusiveConflict : c->second.wordConflict;
        else
            score -= c->second.wordUnpaired;
    }
    for (const auto& [word, info] : study.words) {
        if (hp.words.count(word)) continue;
        const auto c = model.categories.find(info.category);
        if (c == model.categories.end()) {
            ReportError(150, "Invalid category name", info.category);
            continue;
        }
        // Where the template also has words of this category, the first loop has dealt with it;
        // charging here as well would count one conflict twice.
        if (info.category == kNonKeywords || !hpCategories.count(info.category)) score -= c->second.wordUnpaired;
    }
    // The category bonus is given once, however many of its words were shared.
    for (const auto& [name, weights] : model.categories)
        if (met.count(name)) score += weights.categoryWeight;
    return score;
}

// Picks the categories whose conflicts take the exclusive penalty: at most one distinct keyword on
// either side, over the whole lists, and at least one somewhere. Templates with only "left" and
// studies with only "right" qualify; once the studies hold both words, the category does not.
std::set<std::string> CSeriesDescriptor::ExclusiveSet(const SKeywordModel& model, const std::vector<DescriptionWords>& hp,
                                                      const std::vector<DescriptionWords>& study) {
    using Grouping = std::map<std::string, std::set<std::string>>;
    auto group = [&](const std::vector<DescriptionWords>& list) {
        Grouping grouping;
        for (const DescriptionWords& d : list)
            for (const auto& entry : d.words) {
                const auto c = model.categories.find(entry.second.category);
                if (c == model.categories.end()) {
                    ReportError(160, "Invalid category name", entry.second.category);
                    continue;
                }
                if (c->second.wordExclusiveConflict != 0) grouping[c->first].insert(entry.second.keyword);
            }
        return grouping;
    };
    const Grouping a = group(hp), b = group(study);
    std::set<std::string> out;
    for (const auto& [name, weights] : model.categories) {
        if (weights.wordExclusiveConflict == 0) continue;
        const auto ia = a.find(name), ib = b.find(name);
        const size_t na = ia == a.end() ? 0 : ia->second.size(), nb = ib == b.end() ? 0 : ib->second.size();
        if ((na > 0 || nb > 0) && na <= 1 && nb <= 1) out.insert(name);
    }
    return out;
}

// The score must exceed the threshold; a score equal to it is no match. One snapshot supplies both
// the weights and the threshold.
bool CSeriesDescriptor::IsMatch(const DescriptionWords& hp, const DescriptionWords& study,
                                const std::set<std::string>& exclusive) {
    const Model_t model = Model();
    return CompareWith(*model, hp, study, exclusive) > model->defaults.matchThreshold;
}

// Treats the two descriptions as lists of one, so the exclusive categories come from this pair
// alone.
bool CSeriesDescriptor::MatchDescriptions(const DescriptionWords& hp, const DescriptionWords& study, bool exclusive) {
    const Model_t model = Model();
    const std::set<std::string> set = exclusive ? ExclusiveSet(*model, {hp}, {study}) : std::set<std::string>{};
    return CompareWith(*model, hp, study, set) > model->defaults.matchThreshold;
}

int32_t CSeriesDescriptor::FindBestMatch(const DescriptionWords& hp, const std::vector<DescriptionWords>& study,
                                         std::set<SeriesMatch>& candidates, const std::set<std::string>& exclusive) {
    return FindBestWith(*Model(), hp, study, candidates, exclusive);
}

// Adds to `candidates` every study description above the threshold, not just the best. The result
// is the position of the best one, or -1 if none passes; on a tie the earlier entry stays, as only
// a higher score replaces it.
int32_t CSeriesDescriptor::FindBestWith(const SKeywordModel& model, const DescriptionWords& hp,
                                        const std::vector<DescriptionWords>& study, std::set<SeriesMatch>& candidates,
                                        const std::set<std::string>& exclusive) {
    float best = model.defaults.matchThreshold;
    int32_t result = -1;
    for (const DescriptionWords& s : study) {
        const float score = CompareWith(model, hp, s, exclusive);
        if (score > model.defaults.matchThreshold) candidates.insert(SeriesMatch{hp.position, s.position, score});
        if (score > best) {
            best = score;
            result = s.position;
        }
    }
    return result;
}

// Empties descriptions that are repeats of one another, so that of a group only the last can match
// by its words. With "t1 repeat" at two places and repeat an attempt word, the earlier one loses
// its words.
void CSeriesDescriptor::CollapseAttempts(const SKeywordModel& model, std::vector<DescriptionWords>& list) const {
    if (model.attempts.empty()) return;
    // Indices of descriptions with an attempt word, in list order. One that holds two such words
    // is listed twice.
    std::vector<size_t> pending;
    for (size_t i = 0; i < list.size(); ++i)
        for (const std::string& attempt : model.attempts)
            if (list[i].words.count(attempt)) pending.push_back(i);
    while (!pending.empty()) {
        const size_t i = pending.front();
        DescriptionWords without = list[i];
        for (auto it = without.words.begin(); it != without.words.end(); ++it)
            if (it->second.category == kAttempt) {
                without.words.erase(it);
                break;
            }
        std::vector<size_t> same;
        // Runs from the nearest earlier entry down to index 0. The test comes before the
        // decrement, which suits the unsigned index, and an i of 0 makes no pass.
        for (size_t k = i; k-- > 0;)
            if (SameWords(list[k], without)) {
                same.push_back(k);
                break;
            }
        const DescriptionWords& with = list[i];
        std::vector<size_t> rest;
        for (size_t k : pending) {
            // The description at i equals itself, so at least that index leaves `pending` in every
            // round and the loop ends.
            if (SameWords(list[k], with)) same.push_back(k);
            else rest.push_back(k);
        }
        pending = std::move(rest);
        // Only the last keeps its words (an index listed twice is still the last).
        for (size_t n = 0; n + 1 < same.size(); ++n)
            if (same[n] != same.back()) list[same[n]].words.clear();
    }
}

// Pairs template texts with study texts. Each template number appears in the result, with study
// number -1 and score 0 when nothing passed the threshold. With `exclusive` a study is given to
// one template at most; without it several may share one.
void CSeriesDescriptor::MatchSeries(const NumberedTexts& hpTexts, const NumberedTexts& studyTexts,
                                    std::set<SeriesMatch>& result, bool exclusive) {
    // Must come before the snapshot, since a new object starts with an empty model that knows no
    // keywords.
    EnsureLoaded();
    const Model_t model = Model();
    result.clear();
    std::vector<DescriptionWords> hp, study;
    for (const auto& [number, text] : hpTexts) {
        hp.push_back(DescriptionWords{number, {}});
        AnalyzeWith(*model, text, hp.back());
    }
    for (const auto& [number, text] : studyTexts) {
        study.push_back(DescriptionWords{number, {}});
        AnalyzeWith(*model, text, study.back());
    }
    // Done before the exclusive set is formed, so that words of emptied descriptions don't count
    // there. The emptied entries stay in the lists, which keeps their numbers available for the
    // result.
    CollapseAttempts(*model, hp);
    CollapseAttempts(*model, study);
    const std::set<std::string> exclusiveSet = ExclusiveSet(*model, hp, study);
    std::set<SeriesMatch> candidateSet;
    // Scored with the model the descriptions were analysed with, whatever a
    // load swapped in meanwhile.
    for (const DescriptionWords& h : hp) FindBestWith(*model, h, study, candidateSet, exclusiveSet);
    std::vector<SeriesMatch> candidates(candidateSet.begin(), candidateSet.end());
    const float threshold = model->defaults.matchThreshold;
    std::set<int32_t> assigned;
    // Greedy choice. With threshold 10 and scores 1-1: 30, 2-1: 28, 1-2: 25 and 2-2: 12, an
    // exclusive run picks 1-1, which rules out 2-1 and 1-2, and then 2-2. A run that is not
    // exclusive picks 1-1 and 2-1.
    for (;;) {
        auto best = candidates.end();
        for (auto it = candidates.begin(); it != candidates.end(); ++it)
            if (best == candidates.end() || it->score > best->score) best = it;  // ordered: ties keep the lower numbers
        if (best == candidates.end() || !(best->score > threshold)) break;
        const SeriesMatch chosen = *best;
        result.insert(chosen);
        assigned.insert(chosen.hpNumber);
        // Used-up candidates are lowered below the threshold rather than erased. The chosen one is
        // among them, so every round retires at least one and the loop ends.
        for (SeriesMatch& c : candidates)
            if (c.hpNumber == chosen.hpNumber || (exclusive && c.studyNumber == chosen.studyNumber)) c.score = threshold - 1.0f;
    }
    for (const DescriptionWords& h : hp)
        if (!assigned.count(h.position)) result.insert(SeriesMatch{h.position, -1, 0.0f});
}

// Collects the template numbers that the one text matches. The text gets study number 0, so the -1
// of an unmatched template is told apart by its sign. `result` is added to, not cleared.
void CSeriesDescriptor::MatchTextToSeries(const NumberedTexts& hpTexts, const std::string& text, std::set<int32_t>& result) {
    std::set<SeriesMatch> matches;
    // Not exclusive, as otherwise the single text could go to only one template.
    MatchSeries(hpTexts, NumberedTexts{{0, text}}, matches, false);
    for (const SeriesMatch& m : matches)
        if (m.studyNumber >= 0) result.insert(m.hpNumber);
}

// Each list is matched by itself, so templates of different lists don't compete; the key in the
// pair tells which list a number came from.
void CSeriesDescriptor::MatchTextToSeriesSets(const std::map<int32_t, NumberedTexts>& lists, const std::string& text,
                                              std::set<std::pair<int32_t, int32_t>>& result) {
    for (const auto& [key, texts] : lists) {
        std::set<int32_t> numbers;
        MatchTextToSeries(texts, text, numbers);
        for (int32_t n : numbers) result.emplace(key, n);
    }
}

// Whether the description holds the word after synonym replacement. As the description then
// carries heads in place of synonyms, a word that is itself a synonym is also looked for under its
// head.
bool CSeriesDescriptor::ContainsWord(const std::string& description, const std::string& word) {
    const Model_t model = Model();
    DescriptionWords d;
    AnalyzeWith(*model, description, d);
    const std::string w = LowerCaseUtf8(word);
    if (d.words.count(w)) return true;
    const auto it = model->synonyms.find(w);
    return it != model->synonyms.end() && d.words.count(it->second);
}

// True when every word, after one synonym pass, is a keyword of one of the two categories named
// below. A single other word makes it false, while text without words gives true, as all_of does
// for an empty range.
bool CSeriesDescriptor::CheckMammoProperty(const std::string& text) {
    const Model_t model = Model();
    std::vector<std::string> words;
    OnceWith(*model, SplitAtBlanks(LowerCaseUtf8(text)), words);
    return std::all_of(words.begin(), words.end(), [&](const std::string& w) {
        const auto it = model->keywords.find(w);
        return it != model->keywords.end() && (it->second.category == "usr_calculated_imagelaterality" ||
                                                it->second.category == "usr_calculated_viewposition");
    });
}
