#pragma once
// CDocumentLayout: the open document as the layout grid sees it (the
// studies a layout's references name, their modalities and series, the
// studies from the current one for prior rolling), over the document
// manager's current document and its study list. The layout list's part
// (the selected entry's modalities, the current name) comes from the
// hanging-protocol side through two small hooks.
#include <functional>
#include <string>
#include <vector>

#include "layout/LayoutDocument.h"

class CDicomDoc;
class CMultiDicomDocManager;

class CDocumentLayout final : public ILayoutDocument {
public:
    explicit CDocumentLayout(CMultiDicomDocManager& documents) : m_documents(documents) {}

    bool HasDocument() const override;
    void ClearCurrentProtocolName() override {
        if (clearProtocolName) clearProtocolName();
    }
    std::vector<std::string> GetSelectedLayoutModalities() const override {
        return selectedLayoutModalities ? selectedLayoutModalities() : std::vector<std::string>{};
    }
    std::vector<std::string> GetDocumentModalities() const override;
    int CountPriorStudies(const std::vector<std::string>* filter) const override;
    bool GetNthStudySeriesDescriptions(int kind, int n, const std::vector<std::string>* filter,
                                       std::vector<std::string>& out) const override;
    void GetNthStudySeriesViews(int kind, int n, const std::vector<std::string>* filter,
                                std::vector<SLayoutSeriesView>& out) const override;
    CSeriesDescriptorMatcher* GetMatcher() const override { return matcher; }

    std::vector<CDcvStudy*> GetStudiesFromCurrent() const override;
    bool IsExcluded(const CDcvStudy*) const override { return false; }
    std::vector<std::string> GetStudyModalities(const CDcvStudy* study) const override;
    int GetSeriesCount(const CDcvStudy* study) const override;
    CDcvGroup* GetSeries(const CDcvStudy* study, int index) const override;
    std::string GetSeriesDescription(const CDcvStudy* study, int index) const override;
    // Without a matcher no description is paired.
    std::vector<int> MatchDescriptions(const std::vector<std::string>& wanted,
                                       const std::vector<std::string>& candidates) const override;
    bool RestrictsToModalities() const override { return false; }

    std::function<void()> clearProtocolName;
    std::function<std::vector<std::string>()> selectedLayoutModalities;
    CSeriesDescriptorMatcher* matcher = nullptr;

private:
    CDicomDoc* Current() const;
    CDcvStudy* FindNth(int kind, int n, const std::vector<std::string>* filter) const;

    CMultiDicomDocManager& m_documents;
};
