#pragma once
// Taking a key image off a study's report, one way for every caller (the
// tile's report icon, the thumbnail strip's key-image menu).

class CDcvStudy;
class IPSFigure;

// The figure leaves the report's key images: it is deleted, so it leaves its
// image's list too, and the image counts one report reference less. False
// when the report does not hold it (the figure is only compared until then).
bool RemoveReportFigure(CDcvStudy& study, IPSFigure* figure);
