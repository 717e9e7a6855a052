/*
 * Reads and writes the text forms of a plug-in cell's state, keeping nothing between calls. A
 * plug-in's answer goes through ConvertPluginExtendedState, and the result can be the third field
 * that WritePluginCellState appends. On the way back SplitPluginCellState cuts that field off
 * again and WriteGridExtendedState turns it into the list of moved series, while
 * ReadPluginCellState takes the first two fields.
 */
#include "pluginhost/PluginStateText.h"

#include <charconv>
#include <optional>
#include <vector>

#include "layout/GridIntervals.h"
#include "layout/ItemTree.h"
#include "settings/TextHelpers.h"

namespace {

// A whole element as a decimal int; none for anything else (an overflow included).
std::optional<int32_t> WholeInt(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    int32_t value = 0;
    // from_chars skips no white space and takes no plus sign, so the trimming above is needed and
    // "+5" is refused; "12x" fails because the end is not reached.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view TrimWhite(std::string_view text) {
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && white(text.back())) text.remove_suffix(1);
    while (!text.empty() && white(text.front())) text.remove_prefix(1);
    return text;
}

// One length-prefixed field as the cell state reader takes it.
bool ReadField(std::string_view& cursor, std::string& out) {
    int32_t length = 0;
    if (!ParseDecimalInt(cursor, length)) return false;
    // Tested before the cast below, where a length of -1 would become a huge size. Such a field
    // consumes its number and nothing more.
    if (length <= 0) {
        out.clear();
        return true;
    }
    if (static_cast<size_t>(length) > cursor.size()) return false;
    out.assign(cursor.substr(0, static_cast<size_t>(length)));
    cursor.remove_prefix(static_cast<size_t>(length));
    return true;
}

}  // namespace

int32_t PluginStudyReferenceKey(int32_t study) {
    if (study <= 0) return int32_t{'c'} << 16;
    // Study 3 gives 0x700002. Only 16 bits of the number are kept, so study 65537 shares its key
    // with study 1.
    return (int32_t{'p'} << 16) + ((study - 1) & 0xFFFF);
}

std::string ConvertPluginExtendedState(std::string_view pluginForm, const PluginSeriesKeyFn& seriesKey) {
    std::vector<std::string> elements = CclSplitElements(pluginForm);
    // When the first element is itself a bracketed list it is opened and split once more, so the
    // form is taken with or without outer brackets.
    if (!elements.empty() && !elements.front().empty() && elements.front().front() == '(')
        elements = CclSplitElements(CclStripParentheses(elements.front()));
    if (elements.size() < 3 || elements.front() != "EXST") return {};
    // Each entry is bracketed here: a description quoted with escapes must
    // not be quoted a second time as a whole entry.
    std::string joined = "(EXST";
    int entries = 0;
    // Elements are taken in pairs after "EXST"; a last number without a partner is left out, so
    // "EXST 0 3 1" stores only the pair 0 3.
    for (size_t i = 1; i + 1 < elements.size(); i += 2) {
        const std::optional<int32_t> study = WholeInt(elements[i]), series = WholeInt(elements[i + 1]);
        // Numbers that are not plain decimals leave nothing to store.
        if (!study || !series) return {};
        const std::string key = seriesKey ? seriesKey(*study, *series) : std::string();
        if (entries == 0) joined += ' ';
        joined += "(" + std::to_string(*study) + " " + std::to_string(*series) + " " + CclQuote(TrimWhite(key)) + ")";
        ++entries;
    }
    if (entries == 0) return {};
    return joined + ")";
}

SPluginCellState SplitPluginCellState(std::string_view saved) {
    SPluginCellState out;
    GridIntervalSplitter splitter(CStringInterval(saved.data(), saved.data() + saved.size()), "");
    splitter.Split();
    const auto& fields = splitter.intervals;
    const auto* third = fields.size() == 3 ? dynamic_cast<const CNamedGridStringInterval*>(fields[2].get()) : nullptr;
    const auto* second = fields.size() == 3 ? dynamic_cast<const CNamedGridStringInterval*>(fields[1].get()) : nullptr;
    if (third && second && dynamic_cast<const CNamedGridStringInterval*>(fields[0].get())) {
        out.pluginPart.assign(fields[0]->begin, second->end);
        out.extended = third->GetContentText();
        return out;
    }
    out.pluginPart.assign(saved);
    return out;
}

std::string WriteGridExtendedState(std::string_view stored, const PluginMatchedSeriesFn& matched) {
    if (stored.empty()) return {};
    std::string result = "(EXST";
    int changes = 0;
    // The list is read inside its outer brackets: "EXST" first, then the entries.
    ReadContainerSeriesList(CclStripParentheses(TrimWhite(stored)), false,
                            [&](int32_t study, int32_t series, const std::optional<std::string>&) {
                                // With 0 3 and 1 2 stored and only the first moved, to 5, the
                                // result is "(EXST 0 3 0 5)": the unmoved series is left out, and
                                // the study is written twice because only the series can change.
                                const int32_t now = matched ? matched(PluginStudyReferenceKey(study), series) : series;
                                if (now == series) return;
                                for (int32_t n : {study, series, study, now}) result += " " + std::to_string(n);
                                ++changes;
                            });
    if (changes == 0) return {};
    return result + ")";
}

bool ReadPluginCellState(std::string_view saved, std::string& pluginId, std::string& state) {
    std::string id, text;
    // Both fields are read into locals first, so the caller's strings stay as they were on
    // failure. Anything after the second field is ignored.
    if (!ReadField(saved, id) || !ReadField(saved, text)) return false;
    pluginId = std::move(id);
    state = std::move(text);
    return true;
}

std::string WritePluginCellState(std::string_view pluginId, std::string_view state, std::string_view extended) {
    std::string out;
    WriteTextField(out, pluginId);
    WriteTextField(out, state);
    if (!extended.empty()) WriteTextField(out, extended);
    return out;
}
