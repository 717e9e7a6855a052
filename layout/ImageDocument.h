#pragma once
// CImageDocument: makes the content panels of a page's cells. Kind "image"
// reads the cell's panel state line (viewport/PanelStateLine.h) and creates
// the image panel it describes; kind "base" is the cell's plain panel.
// The open document answers the look-ups (studies by kind and number, their
// series, images by UIDs or identifier) through IImageDocumentLookup; the
// layout's series selector may remap the study and series a line names.
//
// State lines come from layouts, hanging protocols, page copies, server
// profiles and collaboration peers: the reader refuses a line whose head is
// incomplete, a negative or overlong "ipe"/"light"/"presname" length, a tile
// mode the panel refuses; it drops (and does not apply) a zoom record out of
// range, an inset out of range and a cine speed of 0 or below. A tile list
// holds at most kMaxStateTiles tiles.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layout/CellPanel.h"
#include "layout/ImageCellPanel.h"
#include "viewport/ImagePanel.h"
#include "viewport/PanelStateLine.h"

class CDcvGroup;
class CDcvImage;
class CDcvStudy;

// The open document as the reader of state lines sees it.
class IImageDocumentLookup : public IPanelSeriesNaming {
public:
    virtual bool HasDocument() const = 0;
    // The studies of the document's study list, in its order.
    virtual std::vector<CDcvStudy*> GetStudies() = 0;
    // The study of that kind (1 primary, 2 another entry, 3 prior, 0
    // unknown: by its place in the document) and number; null when none.
    virtual CDcvStudy* FindStudy(int kind, int number) = 0;
    virtual bool GetStudyReference(CDcvStudy& study, int& kind, int& number) = 0;
    // The study's displayable series, in order.
    virtual std::vector<CDcvGroup*> GetSeriesOf(CDcvStudy& study) = 0;
    virtual std::string GetSeriesDescription(CDcvGroup& series) = 0;
    virtual std::vector<CDcvImage*> GetImagesOf(CDcvGroup& series) = 0;
    virtual CDcvImage* FindImageByUids(const std::string& study, const std::string& series,
                                       const std::string& image) = 0;
    virtual CDcvImage* FindImageById(const std::string& id) = 0;
    // The image at (study index, series index, number in the series).
    virtual CDcvImage* FindImageAt(int study, int series, int number) = 0;
    // The stack modes that gather images by their reading state or by
    // presentation states and key images; false (nothing) while the
    // document does not know them.
    virtual bool CollectStackFigures(int mode, CDcvStudy* study, const std::string& description,
                                     PanelFigureList& out) {
        (void)mode, (void)study, (void)description, (void)out;
        return false;
    }

protected:
    ~IImageDocumentLookup() = default;
};

// The layout's series selector: a hanging protocol may map the study and
// series a line names onto others. The identity selector leaves them.
class ISeriesSelector {
public:
    virtual void MapStudy(int& kind, int& number) { (void)kind, (void)number; }
    // The series index for a study (may be replaced) and the description the
    // reference takes; false when the selector has no series for it.
    virtual bool MapSeries(int kind, int number, int& series, std::string& description) {
        (void)kind, (void)number, (void)series, (void)description;
        return true;
    }
    // The mammography view words ('c@cc c@r') of the images the reference
    // takes of its series (before MapSeries moves the index); empty: all.
    virtual std::string MapSeriesView(int kind, int number, int series) {
        (void)kind, (void)number, (void)series;
        return {};
    }

protected:
    ~ISeriesSelector() = default;
};
ISeriesSelector& IdentitySeriesSelector();

// Everything a panel state line holds.
struct SPanelStateRead {
    int columns = 1, rows = 1, restored = 0;
    int64_t stackIndex = 0;
    int kind = 1, number = 0;
    int64_t seriesIndex = 0;
    std::string description;
    bool detailed = false;
    int cineLink = 0, cineSpeed = 0, cineMode = 0, cineStep = 1;
    int64_t smartLinkId = -1;
    char mark = ' ';
    int unify = -1;
    PanelFigureList figures;
    SInitialView zoom;
    std::string light;
    bool invert = false, greyscale = false, overlayMirror = false;
    CImagePanel::SCarried carried;
    std::string pipImageId;
    int pipCorner = -1;
    float pipSize = 0.25f;
    std::string note;
    int stackMode = 0;
    bool stackModeRead = false, stackWithPS = false;
    std::string processingXml;
    SourceList references;
};

inline constexpr size_t kMaxStateTiles = 20000;

// The rest of a series added to a figure list ("fullgroup"): every image of
// `series` (the first figure's series, in the series' order) that no figure
// of the list shows gets a figure of its own start; each goes after the
// last figure whose image comes before it in the series (at the head when
// none does), so the list keeps the reader's order and the series fills
// the gaps. The list grows to `limit` figures at most. O(n log n).
void CompleteFigureListToSeries(PanelFigureList& figures, const std::vector<CDcvImage*>& series,
                                size_t limit = kMaxStateTiles);

// A series offered to a stack of series of one description: when the
// series has a description, the program's series description matcher
// weighs it against `wanted` (as "Stack series" does); on a match its images join `figures` (up to the cap)
// and `counter` grows by their number. Without a matcher, or for an empty
// `wanted`, the descriptions must be equal but for case. True on a match.
bool CountMatchingSeriesImages(IImageDocumentLookup& lookup, CDcvGroup& series, const std::string& wanted,
                               PanelFigureList& figures, int64_t& counter);

// The head only (its six words and the description); false when incomplete.
bool ReadPanelStateHead(std::string_view line, SPanelStateRead& out);
// The whole line; true when at least one figure was collected. `given`
// replaces the line's series references when not null, and its series give
// the figures (the line's own, when none of them names a series).
bool ReadPanelStateLine(std::string_view line, IImageDocumentLookup& lookup, ISeriesSelector& selector,
                        const SourceList* given, SPanelStateRead& out);


class CImageDocument final : public ICellPanelFactory {
public:
    CImageDocument(IImageDocumentLookup& lookup, ISeriesSelector& selector = IdentitySeriesSelector())
        : m_lookup(lookup), m_selector(selector) {}

    // The panel of the kind for the page's cell; null when the line gives
    // none (the cell stays empty).
    std::unique_ptr<ICellPanel> CreatePanel(CGridPage& page, std::string_view kind, std::string_view state,
                                            const SourceList* sources);
    std::unique_ptr<ICellPanel> MakePanel(CGridPage& page, std::string_view kind, std::string_view state,
                                          const SourceList* sources) override {
        return CreatePanel(page, kind, state, sources);
    }
    // A read line applied to a new image panel of the page.
    std::unique_ptr<CImageCellPanel> CreateImagePanel(CGridPage& page, SPanelStateRead& read);

    IImageDocumentLookup& Lookup() const { return m_lookup; }

private:
    IImageDocumentLookup& m_lookup;
    ISeriesSelector& m_selector;
};
