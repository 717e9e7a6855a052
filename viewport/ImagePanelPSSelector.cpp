/*
 * Builds a pop-up listing a tile's presentation states, overlay modes and CAD marks, and carries
 * out the entry that is picked. Open creates a selector, and Show turns the list from EntriesFor
 * into commands. Each entry's command holds only an index into that list, so the list must not
 * change while the pop-up is up. Choose gives states to the tile's panel to apply, and sets
 * overlay and marker modes on every tile of that panel. A selector that opened ends through
 * Retire, whether by a choice, a cancel or the pop-up's release.
 */
#include "viewport/ImagePanelPSSelector.h"

#include <algorithm>

#include "StringTable.h"
#include "commands/PopupCommandItems.h"
#include "dicom/PSData.h"
#include "platform/MessageQueue.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TilePopupLife.h"
#include "widgets/Menu.h"

namespace {

using SelectorLife = CTilePopupLife<CPresentationStateSelector>;

CPresentationStateSelector::SEntry Separator() {
    CPresentationStateSelector::SEntry entry;
    entry.kind = CPresentationStateSelector::SEntry::kSeparator;
    return entry;
}

}  // namespace

// Reads the tile and changes nothing, so ticks show its condition at the time of the call. Groups
// are added only when they have entries, and the separators depend on which groups came before.
std::vector<CPresentationStateSelector::SEntry> CPresentationStateSelector::EntriesFor(const CTileImg& tile) {
    std::vector<SEntry> entries;
    const std::vector<IPSFigure*> figures = tile.GetPresentationFigures();
    IPSFigure* linked = tile.GetLinkedFigure();
    const CPSData* linkedState = tile.GetLinkedFigurePS();
    SEntry none;
    none.text = std::string(LoadStringText(kNoPresentationState));
    none.checked = linked == nullptr;
    entries.push_back(none);
    entries.push_back(Separator());
    bool any = false;
    // The report's state first, then the others (CAD reports are not
    // offered here: their marks are not figures a tile shows).
    for (const bool report : {true, false}) {
        bool first = true;
        for (IPSFigure* figure : figures) {
            CPSData* state = figure->GetPresentationState();
            if (state == nullptr || state->isCAD || (state->kind == CPSData::kReportKeyImages) != report) continue;
            // The list already ends in a separator after the first entry, so the second pass adds
            // one only if the report pass listed something.
            if (!report && first && any) entries.push_back(Separator());
            first = false;
            SEntry entry;
            entry.kind = SEntry::kFigure;
            entry.text = state->label;
            entry.figure = figure;
            // A report entry is ticked for the very figure linked, while other entries are ticked
            // for the state, even when the linked figure is another one of that state.
            entry.checked = report ? figure == linked : state == linkedState;
            entries.push_back(entry);
            any = true;
        }
    }
    if (any) {
        entries.push_back(Separator());
        for (const auto& [id, mode] : {std::pair{kShowPSOverlays, -1}, {kShowAllPSOverlays, 2}, {kHidePSOverlays, 0}}) {
            SEntry entry;
            entry.kind = SEntry::kOverlayMode;
            entry.text = std::string(LoadStringText(id));
            entry.mode = mode;
            entry.checked = tile.m_nShowPSOverlays == mode;
            entries.push_back(entry);
        }
    }
    // Mammography CAD reports, with the classes of their marks.
    const CPSData* cadShown = tile.GetCADFigurePS();
    bool anyCAD = false;
    for (IPSFigure* figure : figures) {
        CPSData* state = figure->GetPresentationState();
        if (state == nullptr || !state->isCAD) continue;
        // The head of the CAD group waits for the first CAD figure, so a tile without one gets no
        // CAD entries. With no states listed above, the earlier separator already serves.
        if (!anyCAD) {
            if (any) entries.push_back(Separator());
            SEntry none;
            none.kind = SEntry::kNoCADReport;
            none.text = std::string(LoadStringText(kNoCAD));
            none.checked = cadShown == nullptr;
            entries.push_back(none);
            entries.push_back(Separator());
        }
        anyCAD = true;
        SEntry entry;
        entry.kind = SEntry::kCADReport;
        entry.text = state->label;
        entry.figure = figure;
        entry.checked = state == cadShown;
        entries.push_back(entry);
    }
    if (anyCAD) {
        entries.push_back(Separator());
        const ITileHost* host = GetTileHost();
        const int global = host != nullptr ? host->GetCADMarkerMask() : 0x380;
        // A tile value of -1 means it follows the host's mask. Without a host, 0x380 turns on all
        // three bits offered below (0x80 + 0x100 + 0x200).
        const int mask = tile.m_nCADMarkers == -1 ? global : tile.m_nCADMarkers;
        for (const auto& [id, bit] : {std::pair{kCADHeader, 0x80}, {kCADGeometric, 0x200}, {kCADGraphic, 0x100}}) {
            SEntry entry;
            entry.kind = SEntry::kCADMarker;
            entry.text = std::string(LoadStringText(id));
            entry.mode = bit;
            // What picking the entry will do, the opposite of its tick: with mask 0x380 the 0x80
            // entry is ticked and on is false, so picking it clears the bit.
            entry.on = (mask & bit) == 0;
            entry.checked = (mask & bit) != 0;
            entries.push_back(entry);
        }
        SEntry global_entry;
        global_entry.kind = SEntry::kCADGlobal;
        global_entry.text = std::string(LoadStringText(kUseGlobalCAD));
        // Mode 1 makes the pick return to -1; mode 0, for a tile already following the host, makes
        // it take the host's mask as its own value.
        global_entry.mode = tile.m_nCADMarkers != -1 ? 1 : 0;
        global_entry.checked = tile.m_nCADMarkers == -1;
        entries.push_back(global_entry);
    }
    return entries;
}

CPresentationStateSelector::CPresentationStateSelector(IToolbarMetrics* metrics) : m_metrics(metrics) {
    SelectorLife::Add(this);
}

CPresentationStateSelector::~CPresentationStateSelector() {
    SelectorLife::Remove(this);
    m_tile.Set(nullptr);
    SelectorLife::CloseQuietly(m_window);
    m_commands.clear();
}

std::vector<CPresentationStateSelector*> CPresentationStateSelector::Live() { return SelectorLife::Live(); }

void CPresentationStateSelector::DeleteRetired() { SelectorLife::DeleteRetired(); }

// Returns null when there is nothing to list or nowhere to show it. The caller must not delete a
// returned selector, which retires itself.
CPresentationStateSelector* CPresentationStateSelector::Open(CTileImg& tile, HWND view, const RECT& screen,
                                                             IToolbarMetrics* metrics) {
    if (metrics == nullptr || view == nullptr || tile.GetPresentationFigures().empty()) return nullptr;
    auto* selector = new CPresentationStateSelector(metrics);
    if (!selector->Show(tile, view, screen)) {
        delete selector;
        return nullptr;
    }
    return selector;
}

bool CPresentationStateSelector::Show(CTileImg& tile, HWND view, const RECT& screen) {
    // Tested before the pop-up exists, so failing here leaves no window to clean up; Open deletes
    // the selector.
    if (!m_tile.Set(&tile) || tile.GetPanel() == nullptr) return false;
    auto* popup = new CTQPopUpWindow(kBodyContext, m_metrics);
    if (!popup->TrackAtPoint(view, screen)) {
        delete popup;
        return false;
    }
    // Held only once tracking has succeeded; until then the pop-up is a plain pointer that the
    // failure branch deletes.
    m_window.Set(popup);
    m_cadSelection = tile.m_nCADMarkers;
    m_showAll = tile.m_bShowAllPSOverlays;
    m_entries = EntriesFor(tile);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const SEntry& entry = m_entries[i];
        if (entry.kind == SEntry::kSeparator) {
            popup->AddSeparator();
            continue;
        }
        // Indexed by the entry's kind, so the names must keep the order of the enum's values.
        static constexpr const char* kNames[] = {"SelectNoPS",       "SelectPS",         "SetShowPSOverlaysLocal",
                                                 "",                 "SelectNoCAD",      "SelectMammoCADSR",
                                                 "SetShowMammoCADMarkers", "SetShowMammoCADGlobal"};
        auto* command = new CPopUpEntryCommand(kNames[entry.kind], [this, i] { Choose(i); });
        m_commands.push_back(AddTextCommandItem(*popup, entry.text, command, entry.checked, 1.0f, 1.0f));
    }
    m_commands.push_back(CreateCommandEntry(*popup, new CPopUpEntryCommand("CancelPSSelector", [this] { Cancel(); })));
    popup->ShowNoActivate();
    return true;
}

void CPresentationStateSelector::Choose(size_t index) {
    // The pop-up closes as its entry is picked, before the entry runs: only
    // a choice already made (or a cancel) ends the selector's choices.
    if (m_chosen || index >= m_entries.size()) return;
    // Set before the entry runs, so a second pick arriving meanwhile returns at the test above.
    m_chosen = true;
    // While this is set, a release of the pop-up does not retire the selector in the middle of its
    // work.
    m_inChoice = true;
    CTileImg* tile = m_tile.Get();
    CImagePanel* panel = tile != nullptr ? tile->GetPanel() : nullptr;
    const SEntry entry = m_entries[index];
    if (panel != nullptr) {
        switch (entry.kind) {
            case SEntry::kNone: panel->ApplyPSData(nullptr, nullptr, 1, true, true); break;
            case SEntry::kFigure: {
                // The figure may have gone with its state while the pop-up was open.
                std::vector<IPSFigure*> now = tile->GetPresentationFigures();
                // The stored pointer is only compared until it is found in the fresh list, and is
                // dereferenced after that.
                if (std::find(now.begin(), now.end(), entry.figure) != now.end())
                    panel->ApplyPSData(entry.figure->GetPresentationState(), entry.figure, 1, true, true);
                break;
            }
            case SEntry::kOverlayMode:
                for (CTileImg* t : panel->GetTiles()) {
                    t->m_bShowAllPSOverlays = m_showAll;
                    t->SetShowPSOverlays(entry.mode);
                }
                panel->InvalidatePanel();
                break;
            case SEntry::kNoCADReport: panel->ApplyCADData(nullptr); break;
            case SEntry::kCADReport: {
                std::vector<IPSFigure*> now = tile->GetPresentationFigures();
                if (std::find(now.begin(), now.end(), entry.figure) != now.end())
                    panel->ApplyCADData(entry.figure->GetPresentationState());
                break;
            }
            case SEntry::kCADMarker:
            case SEntry::kCADGlobal: {
                const ITileHost* host = GetTileHost();
                const int global = host != nullptr ? host->GetCADMarkerMask() : 0x380;
                if (entry.kind == SEntry::kCADGlobal) {
                    m_cadSelection = entry.mode != 0 ? -1 : global;
                } else {
                    // -1 has every bit set, so the host's mask must replace it before one bit
                    // changes. For example, 0x380 with 0x80 turned off gives 0x300.
                    if (m_cadSelection == -1) m_cadSelection = global;
                    m_cadSelection = entry.on ? m_cadSelection | entry.mode : m_cadSelection & ~entry.mode;
                }
                for (CTileImg* t : panel->GetTiles()) {
                    t->SetShowAllPSOverlays(m_showAll);
                    t->SetCADMarkers(m_cadSelection);
                }
                panel->InvalidatePanel();
                break;
            }
            case SEntry::kSeparator: break;
        }
    }
    m_inChoice = false;
    Retire();
}

void CPresentationStateSelector::Cancel() {
    // Makes any later Choose return without applying anything.
    m_chosen = true;
    Retire();
}

void CPresentationStateSelector::OnSmartReleased(ISmartReleaser* releaser) {
    if (releaser == &m_window && !m_inChoice) Retire();
}

void CPresentationStateSelector::Retire() {
    // Several paths may arrive here for one pop-up: its release can retire the selector first, and
    // the end of Choose then calls again. Only the first call passes the selector on.
    if (m_retired) return;
    m_retired = true;
    SelectorLife::Retire(this, m_window.Get());
}
