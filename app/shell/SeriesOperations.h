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

class CDcvStudy;

// The end of loading: each study's images take the viewer's automatic
// window in place of the stored one as the study's modality says
// ("OverrideWL", asked by the study's modality index): 0 never, 1 all the
// study's images when each passes the image's override test, 2 all of a
// series when each of its images passes, 3 each image that passes, 4 every
// image. The number of images whose window changed.
int ApplyOverrideWL(const std::vector<CDcvStudy*>& studies, const std::function<int(int modality)>& modeOf);
