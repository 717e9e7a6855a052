#pragma once
// The saved state of a grid cell that shows a plug-in window: three
// length-prefixed fields, the plug-in ID, the plug-in's own (opaque) state
// text and, when not empty, the extended state "EXST" that names the series
// the window shows by study number and series number. Three forms of the
// extended state:
// - the plug-in's form, its answer to message 0x8009: (EXST 0 3 1 2);
// - the stored form, kept with the layout, each series with its description
//   so that the reference survives: (EXST (0 3 (CT CHEST))(1 2 (CT CHEST)));
// - the handed-over form, given back to the plug-in when the layout's series
//   assignment moved a series: (EXST 0 3 0 5), -1 for a series given none;
//   empty when nothing moved.
// The texts come from layouts, profiles and plug-ins: lengths are read as
// the layout's field reader reads them, and malformed input yields empty
// forms, never an error.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The display description of series `series` of study `study` (0 the
// current study, m the further studies); empty when there is none.
using PluginSeriesKeyFn = std::function<std::string(int32_t study, int32_t series)>;
// The series the layout's assignment gives series `series` of the study of
// that reference key; -1 when it assigns none.
using PluginMatchedSeriesFn = std::function<int32_t(int32_t referenceKey, int32_t series)>;

// The layout reference key of a study number: 0x630000 ("c", 0) for the
// current study, 0x700000 + m - 1 ("p", m - 1) for further study m.
int32_t PluginStudyReferenceKey(int32_t study);

// Plug-in form to stored form; empty when the form names no pair.
std::string ConvertPluginExtendedState(std::string_view pluginForm, const PluginSeriesKeyFn& seriesKey);

struct SPluginCellState {
    std::string pluginPart;  // the first two fields with their length prefixes
    std::string extended;    // the third field's content (stored form)
};
// A saved state of exactly three fields is cut after the second; any other
// is all plug-in part.
SPluginCellState SplitPluginCellState(std::string_view saved);

// Stored form to handed-over form; empty when every series maps to itself.
std::string WriteGridExtendedState(std::string_view stored, const PluginMatchedSeriesFn& matched);

// The first two fields: plug-in ID and state text (a length of 0 or less
// gives an empty text); false when either cannot be read.
bool ReadPluginCellState(std::string_view saved, std::string& pluginId, std::string& state);
// The three fields as saved; the third only when not empty.
std::string WritePluginCellState(std::string_view pluginId, std::string_view state, std::string_view extended);
