/*
 * Turns queued notification records into a column of panels and keeps that column and the modal
 * hold in step. Records enter m_pending under m_lock, and LayoutNotificationPanels later folds
 * them by id, then creates a panel or applies an update for each. Queuing alone shows nothing: a
 * layout must follow, through RequestNotificationLayout or a removal that leaves records waiting.
 * m_hold remembers that the host's modal state was entered, so that entering and leaving stay
 * paired.
 */
#include "app/dialogs/NotificationCenter.h"

#include <algorithm>
#include <cmath>

namespace {
// Holds a section for one scope, so the early returns below release it too. Copying is deleted
// because a second destructor would unlock a second time.
class CLockHold {
public:
    explicit CLockHold(CCriticalSection& s) : m_s(s) { LockSectionPumping(m_s); }
    ~CLockHold() { m_s.Unlock(); }
    CLockHold(const CLockHold&) = delete;
    CLockHold& operator=(const CLockHold&) = delete;

private:
    CCriticalSection& m_s;
};

// Decides which icons hold the windows. Entering the modal state and leaving it after a removal
// both ask here, so the two cannot disagree.
bool Holds(const INotificationPanel& p) { return p.Icon() == 2 || p.Icon() == 3 || p.Icon() == 4; }
}  // namespace

CNotificationCenter::~CNotificationCenter() {
    // Unregisters only itself; another queue registered in the meantime stays in place.
    if (NotificationQueue() == this) SetNotificationQueue(nullptr);
}

uint32_t CNotificationCenter::PostNotification(const SNotificationMsgData& record, uint32_t id) {
    CLockHold hold(m_lock);
    // An id below the fixed range is replaced by an automatic one, so the caller must keep the
    // returned id for later updates or removal. The counter wraps to 1 before reaching the fixed
    // ids: with a limit of 100, 99 is followed by 1.
    if (id < kFirstFixedNotificationId) {
        id = m_nextId;
        m_nextId = m_nextId + 1 >= kFirstFixedNotificationId ? 1 : m_nextId + 1;
    }
    auto copy = std::make_unique<SNotificationMsgData>(record);
    // Whatever flags the caller set are overwritten, so this record is a post and not an update.
    copy->flags = kNotifyCreate;
    copy->id = id;
    m_pending.push_back(std::move(copy));
    return id;
}

// Unlike PostNotification this keeps the record's own id and flags, which is how updates of an
// existing panel get queued.
void CNotificationCenter::QueueNotificationRecord(const SNotificationMsgData& record) {
    CLockHold hold(m_lock);
    m_pending.push_back(std::make_unique<SNotificationMsgData>(record));
}

void CNotificationCenter::RequestNotificationLayout() {
    if (m_host.IsUserInterfaceThread()) LayoutNotificationPanels();
    else m_host.PostLayoutCommand();
}

// Computes the column's right edge, vertical limits and gap in pixels; false without a master
// frame. With a unit of 20 the column starts 100 pixels below the rectangle's top and the gap is
// 4; the gap is cut to whole pixels, so a unit of 4 gives 0.
bool CNotificationCenter::Geometry(SGeometry& g, bool inset) {
    RECT r{};
    if (!m_host.MasterFrameRect(r)) return false;
    if (inset) {
        const POINT d = m_host.FrameInset();
        r.left += d.x, r.right -= d.x, r.top += d.y, r.bottom -= d.y;
    }
    const int unit = std::max(1, m_host.MetricsUnit());
    g.right = r.right;
    g.top = r.top + 5 * unit;
    g.bottom = r.bottom;
    g.gap = static_cast<int>(0.2 * unit);
    return true;
}

void CNotificationCenter::Anchor(size_t first, int top, const SGeometry& g) {
    for (size_t i = first; i < m_panels.size(); ++i) {
        m_panels[i]->Anchor(g.right, top);
        top += m_panels[i]->Height() + g.gap;
    }
}

INotificationPanel* CNotificationCenter::Find(uint32_t id, size_t* index) {
    for (size_t i = 0; i < m_panels.size(); ++i)
        if (m_panels[i]->Id() == id) {
            if (index) *index = i;
            return m_panels[i].get();
        }
    return nullptr;
}

void CNotificationCenter::LayoutNotificationPanels() {
    SGeometry g;
    // Without a master frame the records stay queued for a later layout.
    if (!Geometry(g, true)) return;
    std::vector<INotificationPanel*> fresh;
    {
        CLockHold hold(m_lock);
        // The records of one id fold into its earliest: a later post
        // replaces it, an update changes what it names (a panel not made
        // yet opens as it is now), and the close of a panel not made yet
        // leaves nothing to show. An update whose panel is gone, with no
        // post waiting for it, goes too.
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (!*it) {
                it = m_pending.erase(it);
                continue;
            }
            const uint32_t id = (*it)->id;
            bool dropped = false;
            for (auto later = std::next(it); later != m_pending.end();) {
                if (!*later || (*later)->id != id) {
                    ++later;
                    continue;
                }
                const SNotificationMsgData& r = **later;
                if ((*it)->flags & kNotifyCreate && !(r.flags & kNotifyCreate) && (r.flags & kNotifyCloseFlag) &&
                    r.closeFlag && !Find(id, nullptr)) {
                    // Erase the later record first: erasing the earlier one afterwards then yields
                    // an iterator that is still valid.
                    m_pending.erase(later);
                    dropped = true;
                    break;
                }
                Fold(**it, r);
                later = m_pending.erase(later);
            }
            if (dropped || (!((*it)->flags & kNotifyCreate) && !Find(id, nullptr))) {
                it = m_pending.erase(it);
                continue;
            }
            ++it;
        }
        // The first pass removed null entries and the lock has been held since, so records are
        // dereferenced here without a check.
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            SNotificationMsgData& r = **it;
            if ((r.flags & kNotifyCreate) && Find(r.id, nullptr)) {
                // A second post of a shown id updates it.
                r.flags = kNotifyText | kNotifyTimer | (r.closeFlag ? kNotifyCloseFlag : 0u);
            }
            if (!(r.flags & kNotifyCreate)) {
                if (UpdateNotificationPanel(r)) {
                    it = m_pending.erase(it);
                } else {
                    ++it;
                }
                continue;
            }
            // The new panel goes below the existing ones: from 100, two panels of height 60 with a
            // gap of 4 put it at 228, and a height of 80 then needs a bottom of at least 308.
            int top = g.top;
            for (const auto& p : m_panels) top += p->Height() + g.gap;
            std::unique_ptr<INotificationPanel> panel = m_host.CreatePanel(r.id);
            if (!panel) {
                ++it;
                continue;
            }
            panel->SetText(r.text);
            panel->SetTitle(r.title);
            panel->SetIcon(r.icon);
            // Text, title and icon are set before the height is read. The first two panels are
            // placed even when they overrun the bottom. A panel that does not fit is destroyed
            // here while its record stays queued, and later, shorter ones may still be placed.
            if (top + panel->Height() > g.bottom && m_panels.size() > 1) {
                ++it;  // waits until a removal makes room
                continue;
            }
            panel->SetCloseFlag(r.closeFlag);
            panel->ShowProgress(r.progress != -1);
            // A progress of -1 means no progress display; other values are limited, so 130 shows
            // as 100.
            if (r.progress != -1) panel->SetProgress(std::clamp(r.progress, 0, 100));
            panel->Anchor(g.right, top);
            if (r.timerMs > 0) panel->SetTimer(r.timerMs);
            panel->SetCallback(r.callback);
            fresh.push_back(panel.get());
            m_panels.push_back(std::move(panel));
            it = m_pending.erase(it);
        }
        UpdateHold();
    }
    for (INotificationPanel* p : fresh) p->Show();
    CLockHold hold(m_lock);
    for (const auto& p : m_panels) p->BringUp(m_hold);
}

// Only flagged fields are copied, and the flags are merged. A post with progress 10 followed by an
// update to 40 therefore stays a post and opens at 40.
void CNotificationCenter::Fold(SNotificationMsgData& into, const SNotificationMsgData& r) {
    if (r.flags & kNotifyCreate) {
        into = r;
        return;
    }
    if (r.flags & kNotifyText) into.text = r.text;
    if (r.flags & kNotifyTimer) into.timerMs = r.timerMs;
    if (r.flags & kNotifyCloseFlag) into.closeFlag = r.closeFlag;
    if (r.flags & kNotifyProgress) into.progress = r.progress;
    if (r.flags & kNotifyCallback) into.callback = r.callback;
    into.flags |= r.flags;
}

// Only enters the hold, once however many holding panels there are; leaving is done by
// RemoveNotification and ClearNotifications.
void CNotificationCenter::UpdateHold() {
    const bool any = std::any_of(m_panels.begin(), m_panels.end(), [](const auto& p) { return Holds(*p); });
    if (any && !m_hold) {
        m_hold = true;
        m_host.SetModalState(false);
    }
}

bool CNotificationCenter::UpdateNotificationPanel(const SNotificationMsgData& r) {
    // The layout calls this with m_lock already held, so the section must let its owning thread in
    // again.
    CLockHold hold(m_lock);
    size_t index = 0;
    INotificationPanel* panel = Find(r.id, &index);
    if (!panel) return false;
    if (r.flags & kNotifyText) panel->SetText(r.text);
    if (r.flags & kNotifyTimer) {
        // The running timer is stopped first, so a new time counts from now and 0 leaves the panel
        // without a timer.
        panel->SetTimer(0);
        if (r.timerMs != 0) panel->SetTimer(r.timerMs);
    }
    if (r.flags & kNotifyCloseFlag) panel->SetCloseFlag(r.closeFlag);
    if (r.flags & kNotifyProgress) {
        const int32_t value = std::clamp(r.progress, 0, 100);
        if (value != panel->Progress()) panel->SetProgress(value);
    }
    if (r.flags & kNotifyCallback) panel->SetCallback(r.callback);
    SGeometry g;
    if (Geometry(g, true)) {
        int top = g.top;
        // New text can change this panel's height, so it and those below are anchored again; those
        // above keep their places.
        for (size_t i = 0; i < index; ++i) top += m_panels[i]->Height() + g.gap;
        Anchor(index, top, g);
    }
    return true;
}

void CNotificationCenter::RemoveNotification(uint32_t id) {
    bool layout = false;
    bool activateMaster = false;
    {
        CLockHold hold(m_lock);
        if (m_panels.empty() && m_pending.empty()) return;
        // Waiting records of the id go as well, otherwise the next layout could bring the
        // notification back.
        m_pending.remove_if([&](const auto& r) { return r && r->id == id; });
        bool removed = false;
        size_t index = 0;
        if (Find(id, &index)) {
            // Must be read before the erase, which destroys the panel.
            activateMaster = m_panels[index]->IsActive();
            m_panels.erase(m_panels.begin() + static_cast<std::ptrdiff_t>(index));
            removed = true;
            SGeometry g;
            if (Geometry(g, true)) Anchor(0, g.top, g);
        }
        layout = !m_pending.empty();
        if (removed || layout) {
            // The hold ends only when no remaining panel needs it, so removing one of two holding
            // panels keeps the windows held.
            const bool any = std::any_of(m_panels.begin(), m_panels.end(), [](const auto& p) { return Holds(*p); });
            if (!any && m_hold) {
                m_hold = false;
                m_host.SetModalState(true);
            }
        }
    }
    // A panel that did not fit may fit now.
    if (layout) LayoutNotificationPanels();
    if (activateMaster) m_host.ActivateMasterFrame();
}

void CNotificationCenter::RepositionNotificationPanels() {
    CLockHold hold(m_lock);
    if (m_panels.empty() && m_pending.empty()) return;
    SGeometry g;
    if (Geometry(g, false)) Anchor(0, g.top, g);
}

void CNotificationCenter::ClearNotifications() {
    CLockHold hold(m_lock);
    if (m_panels.empty()) return;
    m_panels.clear();
    m_pending.clear();
    m_host.ActivateMasterFrame();
    if (m_hold) {
        // Clearing m_hold lets the next holding panel enter the modal state again.
        m_hold = false;
        m_host.SetModalState(true);
    }
}
