/*
 * Keeps two independent tables: the pairs collected for the outgoing text, and the old-to-new
 * pairs read from an incoming one, which MappedExstPair looks up.
 */
#include "plugins/volume/ExstText.h"

#include <regex>
#include <sstream>
#include <vector>

namespace qvdepth {

namespace {
// Texts come from stored layouts: at most this much of one is read.
constexpr size_t kMaxExstText = 64 * 1024;
}  // namespace

std::string WriteExstPairs(const SExstTables& tables) {
  if (tables.referenced.empty()) return {};
  std::string text = "(EXST";
  for (const auto& [study, group] : tables.referenced)
    text += " " + std::to_string(study) + " " + std::to_string(group);
  return text + ")";
}

void ParseExstPairs(SExstTables& tables, const char* text) {
  if (!text || !*text) return;
  // Any text that is not empty drops the old entries, even when no EXST is found in it.
  tables.remap.clear();
  std::string bounded(text);
  if (bounded.size() > kMaxExstText) bounded.resize(kMaxExstText);
  // The brackets here only group: the match starts at EXST and runs to the next ")" or the end.
  static const std::regex kExst("(EXST)([^\\)]*)");
  std::smatch match;
  if (!std::regex_search(bounded, match, kExst)) return;
  std::istringstream in(match[2].str());
  std::vector<int> numbers;
  int n = 0;
  while (in >> n) numbers.push_back(n);
  // "0 1 2 0" maps (0, 1) to (2, 0). An incomplete last entry is dropped, and a repeated old pair
  // takes the later target.
  for (size_t i = 0; i + 3 < numbers.size(); i += 4)
    tables.remap[{numbers[i], numbers[i + 1]}] = {numbers[i + 2], numbers[i + 3]};
}

// The remap table stays.
void ClearExstPairs(SExstTables& tables) { tables.referenced.clear(); }

void AddExstPair(SExstTables& tables, int study, int group) { tables.referenced.insert({study, group}); }

SGroupPair MappedExstPair(const SExstTables& tables, int study, int group) {
  const auto it = tables.remap.find({study, group});
  return it != tables.remap.end() ? it->second : SGroupPair{study, group};
}

}  // namespace qvdepth
