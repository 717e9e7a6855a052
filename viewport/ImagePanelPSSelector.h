#pragma once
// The presentation-state selector of a tile: a pop-up opened from the
// tile's presentation-state icon that lists "No Presentation State", the
// report's state, the presentation states that hold a figure of the tile's
// image and the switches of their overlays. Choosing a state applies it to
// the whole panel (CImagePanel::ApplyPSData). The selector owns itself from
// the click until a choice ran or the pop-up closed; it holds the tile and
// the pop-up through releasers, so that a tile that went under the open
// pop-up leaves the choice nothing to reach.
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "settings/ReferencedObject.h"
#include "viewport/TileImg.h"
#include "widgets/Popup.h"

class IPSFigure;
class IToolbarMetrics;
struct SPopUpCommandEntry;
template <class T>
class CTilePopupLife;

class CPresentationStateSelector final : public ISmartReleaserCallback {
public:
    // String ids of the fixed entries.
    static constexpr int kNoPresentationState = 1604;
    static constexpr int kHidePSOverlays = 42284, kShowPSOverlays = 42285, kShowAllPSOverlays = 42286;
    static constexpr int kNoCAD = 1605, kCADHeader = 1606, kCADGeometric = 1607, kCADGraphic = 1608,
                         kUseGlobalCAD = 1609;

    // One entry as the pop-up lists it.
    struct SEntry {
        enum EKind { kNone, kFigure, kOverlayMode, kSeparator, kNoCADReport, kCADReport, kCADMarker, kCADGlobal };
        EKind kind = kNone;
        std::string text;
        bool checked = false;
        IPSFigure* figure = nullptr;  // kFigure, kCADReport
        // kOverlayMode: -1 show, 2 all, 0 hide; kCADMarker: the mark class;
        // kCADGlobal: nonzero follows the global choice.
        int mode = 0;
        bool on = false;              // kCADMarker: the class is to show
    };
    // The entries for the tile now (separators included), in order.
    static std::vector<SEntry> EntriesFor(const CTileImg& tile);

    // Opens the selector under a screen rectangle of the view window; null
    // when the tile's image is in no presentation state or no pop-up could
    // be made (nothing is left open then).
    static CPresentationStateSelector* Open(CTileImg& tile, HWND view, const RECT& screen, IToolbarMetrics* metrics);
    // Carries out the entry (by its place in EntriesFor) on the tile's
    // panel, unless the tile went; then the selector goes.
    void Choose(size_t index);
    void Cancel();
    void OnSmartReleased(ISmartReleaser* releaser) override;

    CTQPopUpWindow* Popup() { return m_window.Get(); }
    const std::vector<SEntry>& Entries() const { return m_entries; }
    // Selectors not yet gone, oldest first (tests).
    static std::vector<CPresentationStateSelector*> Live();
    // Deletes the selectors that are done now (the message loop does it otherwise).
    static void DeleteRetired();

private:
    friend class CTilePopupLife<CPresentationStateSelector>;
    explicit CPresentationStateSelector(IToolbarMetrics* metrics);
    ~CPresentationStateSelector();
    bool Show(CTileImg& tile, HWND view, const RECT& screen);
    void Retire();

    IToolbarMetrics* m_metrics;
    CSmartReleaser<CTileImg> m_tile{this};
    CSmartReleaser<CTQPopUpWindow> m_window{this};
    std::vector<SEntry> m_entries;
    std::vector<std::unique_ptr<SPopUpCommandEntry>> m_commands;
    // The tile's CAD mark choice when the pop-up opened, changed by the
    // mark entries and written into every tile of the panel.
    int m_cadSelection = -1;
    // The tile's "Show all" default when the pop-up opened; the overlay
    // entries write it into every tile with the rest.
    bool m_showAll = false;
    bool m_inChoice = false;
    bool m_chosen = false;
    bool m_retired = false;
};
