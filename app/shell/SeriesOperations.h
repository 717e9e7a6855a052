#pragma once
// The application's operations over the series of the open document. A
// series that carries a name (a presentation-state or key-image series) is
// never sorted or ordered by them. User-interface thread; each series is
// sorted under its own lock.

#include <functional>
#include <vector>

class CDcvGroup;

// The document's finalisation: every unnamed series whose modality orders
// its series automatically ("AutoOrderGroups", asked by modality index) has
// its images ordered, each stack keeping the direction its modality wants.
// The number of series ordered.
int OrderAllSeries(const std::vector<CDcvGroup*>& series, const std::function<bool(int modality)>& autoOrder);
