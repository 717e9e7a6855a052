#pragma once
// The window-state extension text: which (study index, group index) pairs a
// window's state text names, "(EXST 0 1 2 0)", and the table the viewer
// hands back when it opens the state again after the studies moved, four
// integers an entry: old study, old group, new study, new group.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace qvdepth {

using SGroupPair = std::pair<int, int>;

struct SExstTables {
  std::set<SGroupPair> referenced;
  std::map<SGroupPair, SGroupPair> remap;
};

// The outgoing text; empty for no pair.
std::string WriteExstPairs(const SExstTables& tables);
// Fills the remap table; a null or empty text leaves it as it is.
void ParseExstPairs(SExstTables& tables, const char* text);
void ClearExstPairs(SExstTables& tables);
void AddExstPair(SExstTables& tables, int study, int group);
// The pair a series line means now.
SGroupPair MappedExstPair(const SExstTables& tables, int study, int group);

}  // namespace qvdepth
