#pragma once
// What the grid collection needs of the current document, the hanging
// protocol list and the series matcher: modality lists, the studies a
// layout's references name (for the layout-item map), the studies in
// study-list order for prior rolling. The document subsystem implements it
// over its study list; tests use a plain version.
#include <string>
#include <vector>

class CDcvGroup;
class CDcvStudy;
class CSeriesDescriptorMatcher;

// One mammography view of a series whose images show several (the four
// views of a screening sent as one series): the series position, the
// images' view words ('c@cc c@r') and the description text the series would
// have if all its images showed that view.
struct SLayoutSeriesView {
    int series = -1;
    std::string properties;
    std::string description;
};

class ILayoutDocument {
public:
    // True while a document is open.
    virtual bool HasDocument() const = 0;
    // The protocol list: clears the current protocol name and selects the empty one.
    virtual void ClearCurrentProtocolName() = 0;
    // Modalities of the protocol entry selected in the list (empty: none).
    virtual std::vector<std::string> GetSelectedLayoutModalities() const = 0;
    // Modalities of the current document's studies, first study first.
    virtual std::vector<std::string> GetDocumentModalities() const = 0;
    // The loaded prior studies (study-list position kind 3) that share a
    // modality with the filter (a study without modalities always does; no
    // filter: every one).
    virtual int CountPriorStudies(const std::vector<std::string>* filter) const = 0;
    // The series descriptions, by series position, of the n-th (from 0)
    // study of a list position kind (1 current, 2 other, 3 prior) that meets
    // the filter; false when there is no such study.
    virtual bool GetNthStudySeriesDescriptions(int kind, int n, const std::vector<std::string>* filter,
                                               std::vector<std::string>& out) const = 0;
    // The views of the series of that study whose images show more than one
    // mammography view, series by series; nothing when there is no such study.
    virtual void GetNthStudySeriesViews(int kind, int n, const std::vector<std::string>* filter,
                                        std::vector<SLayoutSeriesView>& out) const {
        (void)kind, (void)n, (void)filter;
        out.clear();
    }
    // The series-description matcher; none until one is installed.
    virtual CSeriesDescriptorMatcher* GetMatcher() const { return nullptr; }

    // Prior rolling: the studies of the current document in study-list order,
    // starting from the current study.
    virtual std::vector<CDcvStudy*> GetStudiesFromCurrent() const = 0;
    virtual bool IsExcluded(const CDcvStudy* study) const = 0;
    virtual std::vector<std::string> GetStudyModalities(const CDcvStudy* study) const = 0;
    virtual int GetSeriesCount(const CDcvStudy* study) const = 0;
    virtual CDcvGroup* GetSeries(const CDcvStudy* study, int index) const = 0;
    virtual std::string GetSeriesDescription(const CDcvStudy* study, int index) const = 0;
    // The series-description matcher: for each wanted description, the index
    // of the matching series of the candidates, or -1.
    virtual std::vector<int> MatchDescriptions(const std::vector<std::string>& wanted,
                                               const std::vector<std::string>& candidates) const = 0;
    // The modality-restriction switch of the application.
    virtual bool RestrictsToModalities() const = 0;
    // Thumbnail panels are drawn again.
    virtual void InvalidateThumbnails() {}

protected:
    ~ILayoutDocument() = default;
};
