// The image panel's action lines: the dispatcher that replays a recorded
// line on the linked cells of the panel's grid page, and the player that
// performs the actions of a text.
#include <set>

#include "viewport/ActionLine.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"

namespace {
IImagePanelHost& Host() { return ImagePanelHostOrDefault(); }
// More cells than a page can hold mean the links loop.
constexpr int kMaxLinkedCells = 1024;
}  // namespace

void CImagePanel::DispatchActionLine(const std::string& line, bool replayLinked, int kind) {
    // The own play hook records and sends the line; it is not played here.
    m_bReplayingOwnLine = true;
    Host().OnActionLine(*this, line, replayLinked, kind, true);
    m_bReplayingOwnLine = false;
    if (m_nDisplayState != 3 || !replayLinked || m_pContainer == nullptr || !m_pContainer->IsGridPage() ||
        m_pCell == nullptr)
        return;
    // Left links first, then right links; a played line is not replayed on.
    for (const int direction : {-1, 1}) {
        std::set<const IPanelCell*> seen{m_pCell};
        const IPanelCell* cell = m_pCell;
        for (int steps = 0; cell != nullptr && steps < kMaxLinkedCells; ++steps) {
            CQVPanel* panel = cell->GetLinkedPanel(direction);
            const IPanelCell* next = cell->GetLinkedCell(direction);
            if (next == nullptr && panel != nullptr) next = panel->GetCell();
            if (auto* image = dynamic_cast<CImagePanel*>(panel); image != nullptr && image != this)
                image->PlayActions(line, true);
            if (next == nullptr || !seen.insert(next).second) break;
            cell = next;
        }
    }
}

int CImagePanel::PlayActions(const std::string& text, bool record) {
    ReadActionLines(text, [&](const SActionCall& call) {
        if (m_actionObserverForTest) m_actionObserverForTest(call);
        const std::string& verb = call.verb;
        if (verb == "CinePhase") {
            if (call.ints[0] != m_nStackIndex) ShowImageAt(call.ints[0], call.ints[1] != 0, record, call.ints[2] != 0);
        } else if (verb == "TileMode") {
            if (SetTileMode(call.ints[0], call.ints[1], call.ints[2], call.ints[3] != 0, record))
                Host().RebindImagePanelsOfActivePages();
        } else if (verb == "SetCineMode") {
            SetCineModeOrLink(call.ints[0], call.ints[1], record, false);
        } else if (verb == "SetCineSpeed") {
            SetCineSpeedOrLink(call.ints[0], record, false);
        }
        // The other verbs' operations (geometry, window and level,
        // annotations, crop, presentation states) come with those panel
        // operations; their actions are read, and skipped here.
    });
    return 1;
}
