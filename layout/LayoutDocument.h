#pragma once
// What the grid collection needs of the current document, the hanging
// protocol list and the series matcher: modality lists, the series
// placement record's preparation, the studies in study-list order for prior
// rolling. The document and hanging-protocol subsystems implement it; tests
// use a plain version.
#include <string>
#include <vector>

class CDcvGroup;
class CDcvStudy;

namespace hpElements {
class CHangingProtocol;
}

// The series placement record: which series a protocol's screens place.
struct SSeriesPlacement {
    bool placed = false;
    bool active = false;
    std::vector<std::string> modalities;
    void Clear() {
        placed = false;
        active = false;
        modalities.clear();
    }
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
    // Adds the protocol's series requirements and matches them with the studies.
    virtual void PreparePlacement(SSeriesPlacement& record, const hpElements::CHangingProtocol& protocol) = 0;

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
