#pragma once
// The series commands' side in the running viewer: the study model's series
// operations on the current document, in one frame. The wait cursor shows,
// no panel is active while the series change, and when the document's series
// (or the order of their images) changed the document is hung again, so that
// the cells and the thumbnails show them; the image the reader looked at
// stays in front, in the panel that holds it, which is active again.

#include <functional>

#include "commands/SeriesCommands.h"

class CDcvGroup;
class CDcvImage;
class CDicomDoc;
class CGridCollection;
class CProgramPanelHost;

class CProgramSeriesCommands final : public ISeriesCommandServices {
public:
    CProgramSeriesCommands(CProgramPanelHost& panels, CGridCollection& collection)
        : m_panels(panels), m_collection(collection) {}

    void RunSeriesOperation(ESeriesOperation operation) override;
    void OrderActiveSeries(int sortKind) override;

    // The current document (null: none), and its hanging again.
    std::function<CDicomDoc*()> currentDocument;
    std::function<void(CDicomDoc&)> hang;
    // What changes the series asks first whether this viewer may (a shared
    // session's control), and tells the session's members afterwards.
    std::function<bool()> collaborationControl;
    std::function<void()> seriesChanged;

private:
    // Runs `change` in the frame above; nothing without a current document.
    void Rearrange(const std::function<void(CDicomDoc&, CDcvGroup* series, CDcvImage* image)>& change);

    CProgramPanelHost& m_panels;
    CGridCollection& m_collection;
};
