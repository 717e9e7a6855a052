#pragma once
// CDocumentHanging: the default hanging of an open document when no study
// hanging protocol applies. Every series that holds images gets a cell of its
// own. The grid is sized for the series first (PrepareGrid): the pages of the
// shown virtual page, one a monitor, share the series out in reading order,
// each page cut into the grid in which its part shows largest for the page's
// size and the series' width-to-height ratio (the first pages take one more
// when they do not divide evenly, and a page takes all its grid holds); while
// series remain, pages of the last grid are added (up to the virtual page's
// limit). The series then go into the first free cells in page and cell
// order, each from the first image of its stack, with the image's own window.
//
// Use, on the user-interface thread only:
//   CDocumentHanging hanging(collection);   // once, beside the collection
//   hanging.Hang(document);                 // when the document has loaded,
//                                           // and again as series arrive
//   hanging.Clear();                        // before the document closes
//   kept = hanging.Keep();                  // before another document is shown
//   hanging.Restore(document, kept);        // when it is shown again
// Hang leaves the cells alone when nothing changed; when only the images of
// hung series changed, those cells are refilled at the image they showed;
// otherwise the grid is built anew. A cell the user has given other content
// since is left alone. Clear gives every monitor one empty cell and forgets
// the document.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "documents/DocumentHost.h"
#include "documents/DocumentImageSource.h"
#include "layout/LayoutSeriesSelector.h"

class CDcvStudy;
class CDicomDoc;
class CGridCell;
class CGridCollection;
class CGridPage;
class CImageCellPanel;

class CDocumentHanging {
public:
    explicit CDocumentHanging(CGridCollection& collection);
    ~CDocumentHanging();
    CDocumentHanging(const CDocumentHanging&) = delete;
    CDocumentHanging& operator=(const CDocumentHanging&) = delete;

    // Hangs (or brings up to date) the document's series; the number of
    // cells that show a series.
    int Hang(CDicomDoc& document);
    void Clear();
    // What the grid shows of the document now: the layout in its detailed
    // form (lines, cells and each cell's image, stack place and window) and
    // the series as they were hung. Empty without a document.
    SKeptLayout Keep();
    // The document as Keep left it; the grid is hung anew (and false
    // returned) when the kept layout is not the document's or cannot be applied.
    bool Restore(CDicomDoc& document, const SKeptLayout& kept);
    // The document hung as a named layout says (its cells' series through
    // the layout's item map); the number of cells that show a series.
    int ApplyLayout(CDicomDoc& document, std::string_view layoutText);

    // The document's series (of `study` only, when given) go into the page's
    // empty cells in reading order, each from its first image, passing over
    // the first `skip` of them (placed on earlier pages); the number placed.
    // Series with no free cell left are not placed.
    int FillPage(CGridPage& page, const CDcvStudy* study, int skip = 0);

    // One panel in `cell` stacks the images of the series in their order and
    // shows the stack mode; the cell's panel before goes. False (the cell
    // unchanged) when the series hold no image or the cell has no page.
    bool StackInCell(CGridCell& cell, const std::vector<SDocumentSeries>& series, int stackMode);
    // That panel, made hidden on the page and not placed (null as above).
    std::unique_ptr<CImageCellPanel> MakeStackPanel(CGridPage& page, const std::vector<SDocumentSeries>& series,
                                                    int stackMode);
    // A one-image panel of the open document's image (study instance UID,
    // SOP instance UID, frame number; 0 any frame), made hidden on the page
    // and not placed; null when the image is not open or has no pixels yet.
    std::unique_ptr<CImageCellPanel> MakeImagePanel(CGridPage& page, const std::string& studyUid,
                                                    const std::string& sopUid, int32_t frame);
    // The grid of the shown virtual page sized for `count` series of that
    // aspect (CombineSeriesAspects): without a virtual page the collection is
    // reset; the pages past one a monitor go (they would keep what they
    // showed among the new series); each monitor's page takes the grid
    // ChoosePageGrid gives, emptied; while series remain pages of the last
    // grid are added, as far as the virtual page takes them. False when
    // there is no virtual page even then.
    bool PrepareGrid(int count, double aspect);
    // How the series' grid is prepared: the program leaves the named layout
    // and records the grid mode, then calls PrepareGrid. Null: PrepareGrid.
    std::function<void(int count, double aspect)> prepareGrid;
    // The series one per cell, the grid prepared for them first; a stack
    // mode of 0 or more stacks each entry's images in its cell and shows the
    // mode (a presentation state's images, a key image), -1 shows each as
    // its series. The first placed becomes the active cell. The cell of each,
    // in order (null: no free cell was left, or nothing to show).
    std::vector<CGridCell*> OpenSeries(const std::vector<SDocumentSeries>& series, int stackMode = -1);
    // The first empty cell of the shown virtual page, in page and cell order.
    CGridCell* FirstFreeCell() const;
    // The page's size in layout units (a page not on the screen yet counts
    // as kUnknownPageUnits square).
    static void PageUnits(const CGridPage* page, int& width, int& height);
    static constexpr int kUnknownPageUnits = 40;

    CDocumentImageSource& Source() { return m_source; }
    CImageDocument& Factory() { return m_factory; }
    CDicomDoc* GetDocument() const { return m_source.GetDocument(); }
    // The cell where the series was hung, while it still shows it; else null.
    CGridCell* FindCell(const std::string& studyId, int series) const;

private:
    struct SHung {
        std::string studyId;
        int series = 0;
        CDcvGroup* group = nullptr;
        std::vector<CDcvImage*> images;
        int page = 0;  // in the shown virtual page
        int cell = 0;  // the cell's id
    };
    struct SKept;
    int HangAll(const std::vector<SDocumentSeries>& series);
    void Refill(SHung& hung, const SDocumentSeries& now);

    CGridCollection& m_collection;
    CDocumentImageSource m_source;
    // The cells of a named layout take their series through its item map;
    // the default hanging clears the map, so its own lines stay as written.
    CLayoutMapSelector m_selector;
    CImageDocument m_factory{m_source, m_selector};
    std::vector<SHung> m_hung;
};
