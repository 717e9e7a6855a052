#pragma once
// CDocumentHanging: the default hanging of an open document when no study
// hanging protocol applies. Every series that holds images gets a cell of its
// own; the series are shared out over the enabled monitors in reading order
// (the first monitors take one more when they do not divide evenly), each
// monitor's page is cut into the grid in which its share shows largest for
// the page's size and the series' width-to-height ratio (on a square page
// 1, 2 x 1, 2 x 2, 3 x 2, 3 x 3, 4 x 3, 4 x 4 columns by rows; a page too small
// for cells of the least size still gets a cell for each), and each cell shows its
// series from the first image of the stack, with the image's own window.
// Series past 16 a monitor are not hung.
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
    // The series one per cell on fresh pages, as the default hanging places
    // them; the number of cells that show one.
    int OpenSeries(const std::vector<SDocumentSeries>& series) { return HangAll(series); }
    // Each stack (its images in order: a presentation state's, a key image)
    // in a cell of its own on fresh pages, the grids sized as OpenSeries
    // sizes them, each panel showing the stack mode; the first becomes the
    // active cell. The cell of each stack, in order (null: not placed).
    std::vector<CGridCell*> OpenStacks(const std::vector<SDocumentSeries>& stacks, int stackMode);

    // The columns and rows of a page holding `count` series (1 x 1 for 0).
    static void GridFor(int count, int& columns, int& rows);
    static constexpr int kMaxCellsPerPage = 16;
    // The grid in which `count` series of that aspect show largest on the
    // page (in layout units; a page without its window counts as square),
    // never with fewer cells than `count`.
    static void GridForPage(const CGridPage* page, int count, double aspect, int& columns, int& rows);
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
        int monitor = 0;
        int cell = 0;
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
