#pragma once
// CDocumentImageSource: the open document as the image cells' state lines
// see it. A line names a study by its kind and number (its place in the study
// list: primary, prior or another entry; a study the list does not place is
// named by kind 0 and its place in the document) and a series by its index
// among the study's real (not virtual) series groups; the images come in the
// group's stack order, one record per frame of a multi-frame object, which is
// how the image panel pages through a run.
//
// The document's model is filled on import threads: every read takes the
// document's and the study's locks and copies what it needs. The source is
// used on the user-interface thread, which is also the only thread that
// removes studies and closes the document; the images handed out stay valid
// until the document closes (the hanging clears the cells before that).
#include <string>
#include <string_view>
#include <vector>

#include "layout/ImageDocument.h"

class CDcvGroup;
class CDcvImage;
class CDcvStudy;
class CDicomDoc;

// One series of the document as the hanging places it.
struct SDocumentSeries {
    CDcvStudy* study = nullptr;
    std::string studyId;
    int series = 0;  // index among the study's real groups
    CDcvGroup* group = nullptr;
    std::vector<CDcvImage*> images;
};

class CDocumentImageSource final : public IImageDocumentLookup {
public:
    CDocumentImageSource() = default;
    explicit CDocumentImageSource(CDicomDoc* document) : m_document(document) {}

    void SetDocument(CDicomDoc* document) { m_document = document; }
    CDicomDoc* GetDocument() const { return m_document; }

    // The state line of a panel showing the series from `stackIndex` on,
    // one tile at a time; empty when the study is unknown.
    std::string StateLineFor(CDcvStudy& study, int series, int stackIndex);

    // IImageDocumentLookup
    bool HasDocument() const override { return m_document != nullptr; }
    std::vector<CDcvStudy*> GetStudies() override;
    CDcvStudy* FindStudy(int kind, int number) override;
    bool GetStudyReference(CDcvStudy& study, int& kind, int& number) override;
    std::vector<CDcvGroup*> GetSeriesOf(CDcvStudy& study) override;
    std::string GetSeriesDescription(CDcvGroup& series) override;
    std::vector<CDcvImage*> GetImagesOf(CDcvGroup& series) override;
    CDcvImage* FindImageByUids(const std::string& study, const std::string& series, const std::string& image) override;
    CDcvImage* FindImageById(const std::string& id) override;
    CDcvImage* FindImageAt(int study, int series, int number) override;
    bool NameSeriesOf(const CDcvImage& image, SSourceEntry& out) override;
    bool LocateImage(const CDcvImage& image, int& study, int& series, int& number) override;
    bool GetImageUids(const CDcvImage& image, std::string& study, std::string& series, std::string& id) override;
    std::vector<CDcvImage*> GetSeriesImages(const CDcvImage& image) override;

    // Every series that holds images, studies in the document's order and
    // series in each study's order.
    std::vector<SDocumentSeries> ListSeries() const;

    // The identifier an image state uses for the study.
    static std::string StudyIdOf(CDcvStudy& study);

private:
    CDicomDoc* m_document = nullptr;
};
