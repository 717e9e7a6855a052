/*
 * Keeps a priority-sorted list of tracker objects and routes mouse and key messages to the action
 * that should take them. A captured action gets the message first; otherwise a quad tree, made
 * when a message needs it, is walked toward the point, and the best-scoring hit becomes the
 * hovered action. An action that keeps its input becomes the captured one. The manager's list and
 * a node's list of inside objects feed the level below, so an object has to enter the upper list
 * before the tree hears of it. Changes made during the walk only mark the tree stale, and it is
 * dropped afterwards.
 */
#include "viewport/TrackerManager.h"

#include <algorithm>

// Rectangles are half-open, so merely touching counts as outside: bounds 100-120 against a node
// 0-100 share no pixel. Bounds equal to the node count as inside.
int ClassifyTrackerRect(const RECT& b, const RECT& n) {
    if (b.right <= n.left || b.left >= n.right || b.bottom <= n.top || b.top >= n.bottom) return kTrackerOutside;
    if (b.left >= n.left && b.right <= n.right && b.top >= n.top && b.bottom <= n.bottom) return kTrackerInside;
    return kTrackerCrossing;
}

namespace {

// Before the first listed object whose priority is not higher: among equal
// priorities the later-added comes first.
void InsertSorted(std::list<ITrackerObject*>& list, ITrackerObject* object) {
    const unsigned priority = object->GetPriority();
    // With priorities 5, 3, 1 a new 3 stops at the old 3 and lands in second place. A priority
    // below all listed ones reaches the end and is appended.
    auto it = std::find_if(list.begin(), list.end(), [&](ITrackerObject* o) { return o->GetPriority() <= priority; });
    list.insert(it, object);
}

// The best hit of a list: a later hit replaces an earlier one only with a
// strictly higher score.
void TestList(const std::list<ITrackerObject*>& list, int code, POINT point, int64_t extra,
              ITrackerObjectAction*& best, int& bestScore, bool& bestCursor) {
    for (ITrackerObject* object : list) {
        int score = 0;
        bool cursor = false;
        ITrackerObjectAction* action = object->HitTest(code, point, extra, score, cursor);
        // The null test lets a first hit count even with score 0 or below. The best values carry
        // over between calls, so on a tie the list tested earlier wins.
        if (action != nullptr && (best == nullptr || score > bestScore)) {
            best = action;
            bestScore = score;
            bestCursor = cursor;
        }
    }
}

}  // namespace

// --- tree nodes ---

CTrackerTreeData::CTrackerTreeData(const ITrackerTreeData* owner, const RECT& rect)
    : m_left(rect.left), m_top(rect.top), m_width(rect.right - rect.left), m_height(rect.bottom - rect.top),
      m_owner(owner) {}

// The right and lower quadrants take the odd pixel: a width of 5 gives columns of 2 and 3. HitTest
// splits at the same halves when it picks a child; the two must stay in step, or a point would be
// looked up in a child that does not cover it.
RECT CTrackerTreeData::Quadrant(int index) const {
    const int hw = m_width / 2, hh = m_height / 2;
    switch (index) {
        case 0: return RECT{m_left, m_top, m_left + hw, m_top + hh};
        case 1: return RECT{m_left + hw, m_top, m_left + m_width, m_top + hh};
        case 2: return RECT{m_left, m_top + hh, m_left + hw, m_top + m_height};
        default: return RECT{m_left + hw, m_top + hh, m_left + m_width, m_top + m_height};
    }
}

// The owner's list is already in priority order, so appending keeps that order in both lists.
// Objects outside the rectangle are left out.
void CTrackerTreeData::Fill() {
    const RECT rect{m_left, m_top, m_left + m_width, m_top + m_height};
    for (ITrackerObject* object : m_owner->GetTrackers()) {
        const int c = object->ClassifyRect(rect);
        if (c == kTrackerCrossing)
            m_crossing.push_back(object);
        else if (c == kTrackerInside)
            m_inside.push_back(object);
    }
    m_state = 1;
}

// Tests the crossing objects here, then either the inside objects directly (a leaf) or the one
// child under the point. Without a hit, score and cursor flag are still written, as 0 and false.
ITrackerObjectAction* CTrackerTreeData::HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) {
    if (m_state == 0) Fill();
    ITrackerObjectAction* best = nullptr;
    int bestScore = 0;
    bool bestCursor = false;
    TestList(m_crossing, code, point, extra, best, bestScore, bestCursor);
    if (m_state == 1) {
        // The size limit ends the splitting for objects that lie on top of one another, which no
        // smaller quadrant could separate.
        if (static_cast<int>(m_inside.size()) <= kThreshold || m_width < 4 || m_height < 4) {
            TestList(m_inside, code, point, extra, best, bestScore, bestCursor);
            score = bestScore;
            setCursor = bestCursor;
            return best;
        }
        m_state = 2;
        for (int q = 0; q < 4; ++q) {
            const RECT r = Quadrant(q);
            const bool wanted = std::any_of(m_inside.begin(), m_inside.end(), [&](ITrackerObject* o) {
                return o->ClassifyRect(r) != kTrackerOutside;
            });
            // Children start unfilled and read this node's inside list when the pointer first gets
            // there. A quadrant that no inside object reaches gets no child.
            if (wanted) m_children[q] = std::make_unique<CTrackerTreeData>(this, r);
        }
    }
    const int q = (point.x < m_left + m_width / 2 ? 0 : 1) + (point.y < m_top + m_height / 2 ? 0 : 2);
    if (m_children[q]) {
        int childScore = 0;
        bool childCursor = false;
        ITrackerObjectAction* hit = m_children[q]->HitTest(code, point, extra, childScore, childCursor);
        // On equal scores the crossing object found in this node stays ahead of the child's hit.
        if (hit != nullptr && (best == nullptr || childScore > bestScore)) {
            best = hit;
            bestScore = childScore;
            bestCursor = childCursor;
        }
    }
    score = bestScore;
    setCursor = bestCursor;
    return best;
}

void CTrackerTreeData::AddTracker(ITrackerObject* object) {
    // An unfilled node will read the object from its owner's list when Fill runs; adding it now
    // would list it twice.
    if (m_state == 0) return;
    const RECT rect{m_left, m_top, m_left + m_width, m_top + m_height};
    const int c = object->ClassifyRect(rect);
    if (c == kTrackerCrossing) {
        InsertSorted(m_crossing, object);
    } else if (c == kTrackerInside) {
        InsertSorted(m_inside, object);
        if (m_state == 2) {
            for (int q = 0; q < 4; ++q) {
                const RECT r = Quadrant(q);
                if (object->ClassifyRect(r) == kTrackerOutside) continue;
                // A new child starts unfilled and finds the object through m_inside, which is why
                // the insertion comes before this loop.
                if (m_children[q])
                    m_children[q]->AddTracker(object);
                else
                    m_children[q] = std::make_unique<CTrackerTreeData>(this, r);
            }
        }
    }
}

// Searches by pointer, not by bounds: CWLRoiImg changes its rectangle before it asks for an
// update, so ClassifyRect no longer tells where the object was filed. Crossing objects are not
// handed to children, so a find in that list ends the search.
void CTrackerTreeData::RemoveTracker(ITrackerObject* object) {
    auto crossing = std::find(m_crossing.begin(), m_crossing.end(), object);
    if (crossing != m_crossing.end()) {
        m_crossing.erase(crossing);
        return;
    }
    auto inside = std::find(m_inside.begin(), m_inside.end(), object);
    if (inside == m_inside.end()) return;
    m_inside.erase(inside);
    // With at most one inside object left the node turns back into a leaf; a later split makes new
    // children.
    if (static_cast<int>(m_inside.size()) <= kThreshold) {
        if (m_state == 2) m_state = 1;
        for (auto& child : m_children) child.reset();
        return;
    }
    for (auto& child : m_children)
        if (child) child->RemoveTracker(object);
}

// --- manager ---

CTrackerManager::CTrackerManager(ITrackerHost* host) : m_host(host) {}

CTrackerManager::~CTrackerManager() { RemoveAll(); }

// The root's rectangle is the client area, so a new size makes the whole tree useless and the
// objects have to renew their bounds.
void CTrackerManager::SetClientSize(SIZE size) {
    if (size.cx == m_size.cx && size.cy == m_size.cy) return;
    m_size = size;
    InvalidateTree();
    for (ITrackerObject* object : m_trackers) object->UpdateBounds();
}

void CTrackerManager::Insert(std::list<ITrackerObject*>& list, ITrackerObject* object) { InsertSorted(list, object); }

// UpdateBounds has to come before the tree sees the object, because nodes file it by ClassifyRect.
// Without a tree nothing more is needed, as the next root fills itself from m_trackers. Null is
// ignored.
void CTrackerManager::AddTracker(ITrackerObject* object) {
    if (object == nullptr) return;
    object->UpdateBounds();
    Insert(m_trackers, object);
    if (m_root && m_dispatching)
        InvalidateTree();
    else if (m_root)
        m_root->AddTracker(object);
    object->Attach(this);
}

// Refiles an object whose priority or bounds changed; one that is not listed is ignored.
// Reinserting puts it ahead of others with the same priority.
void CTrackerManager::UpdateTracker(ITrackerObject* object) {
    if (std::find(m_trackers.begin(), m_trackers.end(), object) == m_trackers.end()) return;
    m_trackers.remove(object);
    Insert(m_trackers, object);
    if (m_root && m_dispatching) {
        InvalidateTree();
        object->UpdateBounds();
    } else if (m_root) {
        m_root->RemoveTracker(object);
        object->UpdateBounds();
        m_root->AddTracker(object);
    } else {
        object->UpdateBounds();
    }
}

// The tree is invalidated even when the object turns out not to be listed.
void CTrackerManager::RemoveTracker(ITrackerObject* object, bool endState) {
    InvalidateTree();
    auto it = std::find(m_trackers.begin(), m_trackers.end(), object);
    if (it == m_trackers.end()) return;
    // A captured action is told that the capture ended; if it is hovered too, the hover is cleared
    // further down without a leave message.
    if (endState) {
        if (m_captured != nullptr && m_captured->GetTracker() == object)
            CancelCapture();
        else if (m_hovered != nullptr && m_hovered->GetTracker() == object)
            EndHover();
    }
    // Never keep an action of an object that is gone.
    if (m_captured != nullptr && m_captured->GetTracker() == object) {
        m_captured = nullptr;
        if (m_host != nullptr) m_host->ReleaseCapture();
    }
    if (m_hovered != nullptr && m_hovered->GetTracker() == object) m_hovered = nullptr;
    object->Detach(this);
    // During a hit test the tree is being walked and is dropped afterwards:
    // its lists are left alone.
    if (m_root && !m_dispatching) m_root->RemoveTracker(object);
    m_trackers.remove(object);
}

void CTrackerManager::RemoveAll() {
    if (m_captured != nullptr)
        CancelCapture();
    else
        EndHover();
    m_captured = m_hovered = nullptr;
    InvalidateTree();
    std::list<ITrackerObject*> objects;
    // Swapping first means that a Detach which calls back into the manager works on the emptied
    // m_trackers, not on the list being walked.
    objects.swap(m_trackers);
    for (ITrackerObject* object : objects) object->Detach(this);
}

// The list runs from high to low priority, so the temporary objects stand at the front and the
// loop stops at the first one below 513.
void CTrackerManager::RemoveTemporary() {
    InvalidateTree();
    for (auto it = m_trackers.begin(); it != m_trackers.end() && (*it)->GetPriority() >= 513;) {
        ITrackerObject* object = *it;
        if (m_captured != nullptr && m_captured->GetTracker() == object) {
            CancelCapture();
            // Ending a capture runs the object's handler, which may change the list: during a drag
            // CWLRoiImg calls UpdateTracker there, and that erases the very node the iterator
            // points to. Hence the restart. An object both captured and hovered takes three
            // rounds: cancel, end the hover, remove.
            it = m_trackers.begin();
        } else if (m_hovered != nullptr && m_hovered->GetTracker() == object) {
            EndHover();
            it = m_trackers.begin();
        } else {
            object->Detach(this);
            if (m_root && !m_dispatching) m_root->RemoveTracker(object);
            it = m_trackers.erase(it);
        }
    }
}

// While HitTest runs, its nodes are on the call stack and can't be destroyed; the flag makes
// OnMouseMessage drop them afterwards.
void CTrackerManager::InvalidateTree() {
    if (m_dispatching)
        m_treeInvalid = true;
    else
        m_root.reset();
}

void CTrackerManager::MakeRoot() {
    m_root = std::make_unique<CTrackerTreeData>(this, RECT{0, 0, m_size.cx, m_size.cy});
}

// True tells the caller that the message is used up, which includes the case where the trackers
// changed during the hit test.
bool CTrackerManager::OnMouseMessage(int code, POINT point, int64_t extra) {
    m_last = point;
    if (m_captured != nullptr) {
        if (!m_captured->OnMessage(code, point, extra)) {
            if (m_hovered != nullptr && m_host != nullptr) m_host->SetCursor(m_hovered->GetCursor());
            return true;
        }
        // The action is done, and the message goes on as a plain move: a button-up that ends a
        // drag must not also reach the object now under the pointer as a button-up. Outside the
        // client area there is nothing to hover.
        m_captured = m_hovered = nullptr;
        if (m_host != nullptr) m_host->ReleaseCapture();
        if (point.x < 0 || point.y < 0 || point.x >= m_size.cx || point.y >= m_size.cy) return false;
        code = kTrackMove;
    }
    if ((code < kTrackMove || code > kTrackLeave) && m_host != nullptr) m_host->ActivateForInput();
    if (!m_root) MakeRoot();
    int score = 0;
    bool setCursor = false;
    m_dispatching = true;
    ITrackerObjectAction* hit = m_root->HitTest(code, point, extra, score, setCursor);
    m_dispatching = false;
    // The hit may belong to an object that was removed during the walk, so it is thrown away and
    // hovering starts afresh with the next message.
    if (m_treeInvalid) {
        m_treeInvalid = false;
        m_hovered = m_captured = nullptr;
        m_root.reset();
        return true;
    }
    if (hit != m_hovered) {
        ITrackerObjectAction* old = m_hovered;
        // The new action is in place before the old one is told to leave. If that handler removes
        // the new object, RemoveTracker clears m_hovered and the null check below ends the
        // dispatch.
        m_hovered = hit;
        if (old != nullptr) old->OnMessage(kTrackLeave, POINT{0, 0}, 0);
    }
    if (m_hovered == nullptr) return false;
    if (setCursor && m_host != nullptr) m_host->SetCursor(m_hovered->GetCursor());
    ITrackerObjectAction* action = m_hovered;
    // The handler may remove its own object; then nothing is captured.
    if (!action->OnMessage(code, point, extra) && m_hovered == action) {
        m_captured = action;
        if (m_host != nullptr) m_host->SetCapture();
    }
    return true;
}

bool CTrackerManager::SetTrackerCursor() {
    if (m_hovered == nullptr) return false;
    if (m_host != nullptr) m_host->SetCursor(m_hovered->GetCursor());
    return true;
}

// m_captured is cleared before the message, so a handler that calls back finds no capture to
// cancel. The action's answer is ignored, and the hover stays.
void CTrackerManager::CancelCapture() {
    ITrackerObjectAction* action = m_captured;
    if (action == nullptr) return;
    m_captured = nullptr;
    action->OnMessage(kTrackCaptureEnded, m_last, 0);
    if (m_host != nullptr) m_host->ReleaseCapture();
}

void CTrackerManager::EndHover() {
    ITrackerObjectAction* action = m_hovered;
    if (action == nullptr) return;
    m_hovered = nullptr;
    action->OnMessage(kTrackLeave, POINT{0, 0}, 0);
}
