#pragma once
// CDocumentImageSource: the image cells' source over an open document. An
// image state names a study by its instance UID and a series by its index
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

#include "layout/ImageCellPanel.h"

class CDcvGroup;
class CDicomDoc;

// One series of the document as the hanging places it.
struct SDocumentSeries {
    CDcvStudy* study = nullptr;
    std::string studyId;
    int series = 0;  // index among the study's real groups
    CDcvGroup* group = nullptr;
    std::vector<CDcvImage*> images;
};

class CDocumentImageSource final : public ICellImageSource {
public:
    CDocumentImageSource() = default;
    explicit CDocumentImageSource(CDicomDoc* document) : m_document(document) {}

    void SetDocument(CDicomDoc* document) { m_document = document; }
    CDicomDoc* GetDocument() const { return m_document; }

    // False without a document, for an unknown study or series, and for a
    // series that holds no image yet.
    bool FindSeries(std::string_view studyId, int series, SCellImages& out) override;

    // Every series that holds images, studies in the document's order and
    // series in each study's order.
    std::vector<SDocumentSeries> ListSeries() const;

    // The identifier an image state uses for the study.
    static std::string StudyIdOf(CDcvStudy& study);

private:
    CDicomDoc* m_document = nullptr;
};
