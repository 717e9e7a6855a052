#include "commands/DropTargetCollector.h"

#include <algorithm>

#include "platform/Display.h"
#include "platform/Window.h"
#include "settings/LogWriter.h"

namespace {
// Keys a registration compares: every flag but the left button.
bool KeysMatch(int wanted, int keys) { return ((wanted ^ keys) & ~static_cast<int>(MK_LBUTTON)) == 0; }
}  // namespace

SDropData* CDropTarget::AddEntry(std::unique_ptr<SDropData> entry) {
    entry->state = 0;
    m_entries.push_back(std::move(entry));
    return m_entries.back().get();
}

bool CDropTarget::RemoveEntry(const SDropData* entry) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [entry](const auto& e) { return e.get() == entry; });
    if (it == m_entries.end()) return false;
    m_entries.erase(it);
    return true;
}

int CDropTarget::DragEnter(const std::string* text, int, POINT) {
    // Every drag starts from nothing: a registration armed by an earlier
    // drag that never left (one that ended over a web page, say) must not
    // run with a text its check rejects now.
    for (const auto& e : m_entries) e->state = 0;
    if (m_entries.empty() || !text) return kDropEffectNone;
    int answer = kDropEffectNone;
    for (const auto& e : m_entries) {
        if (e->format && !e->format->IsAcceptableText(*e, *text)) continue;
        e->state = 1;
        answer |= e->effect;
    }
    return answer;
}

int CDropTarget::DragOver(bool hasText, int keyState, POINT client) {
    if (!hasText) return kDropEffectNone;
    int answer = kDropEffectNone;
    for (const auto& e : m_entries) {
        if (e->state == 0) continue;
        if (!KeysMatch(e->keyState, keyState) || (e->dragOver && !e->dragOver->IsAcceptablePoint(*e, client))) {
            e->state = 1;
            continue;
        }
        e->state = 2;
        answer |= e->effect;
    }
    return answer;
}

int CDropTarget::Drop(const std::string* text, int allowedEffects, POINT) {
    // A command may unregister entries of this target: walk a copy. The drop
    // ends the drag: every registration is idle again after it.
    std::vector<SDropData*> armed;
    for (const auto& e : m_entries) {
        if (text && e->state == 2 && (e->effect & allowedEffects) && e->command) armed.push_back(e.get());
        e->state = 0;
    }
    if (!text) return kDropEffectNone;
    int answer = kDropEffectNone;
    for (SDropData* e : armed) {
        if (std::none_of(m_entries.begin(), m_entries.end(), [e](const auto& x) { return x.get() == e; })) continue;
        if (e->target) *e->target = *text;
        Corvane::CommandDataPtr data = e->data;  // held while the command runs
        // The source hears what the commands that ran did; one that refused
        // does not hide them.
        if (e->command->Run(data.Get()) != 0)
            answer |= allowedEffects & e->effect;
        else
            LogPerfEvent("drop: a registration's command refused the dropped text");
    }
    return answer;
}

bool CDropTarget::Entered() const {
    return std::any_of(m_entries.begin(), m_entries.end(), [](const auto& e) { return e->state != 0; });
}

void CDropTarget::DragLeave() {
    for (const auto& e : m_entries) e->state = 0;
}

SDropData* CDropTargetCollector::Register(HWND window, Corvane::ICommand* command, Corvane::ICommandData* data,
                                          std::string* target, int keyState, const IDropDataFormat* dragOver,
                                          const IDropDataFormat* format, int effect) {
    if (!window) return nullptr;
    CDropTarget* dropTarget = FindTarget(window);
    if (!dropTarget) {
        m_targets.push_back(std::make_unique<CDropTarget>(window));
        dropTarget = m_targets.back().get();
    }
    auto entry = std::make_unique<SDropData>();
    entry->keyState = keyState;
    entry->dragOver = dragOver;
    entry->format = format;
    entry->effect = effect;
    entry->command = command;
    entry->data = data;
    entry->target = target;
    return dropTarget->AddEntry(std::move(entry));
}

void CDropTargetCollector::Unregister(HWND window, SDropData* entry) {
    auto it = std::find_if(m_targets.begin(), m_targets.end(), [window](const auto& t) { return t->GetWindow() == window; });
    if (it == m_targets.end() || !(*it)->RemoveEntry(entry)) return;
    if ((*it)->IsEmpty()) {
        if (m_over == it->get()) m_over = nullptr;
        m_targets.erase(it);
    }
}

namespace {

POINT ClientOf(const CDropTarget& target, POINT screen) {
    ScreenToClient(target.GetWindow(), &screen);
    return screen;
}

}  // namespace

CDropTarget* CDropTargetCollector::Follow(POINT screen, int keyState) {
    CDropTarget* now = TargetAt(screen);
    if (now != m_over) {
        if (m_over) m_over->DragLeave();
        m_over = now;
        if (m_over) m_over->DragEnter(m_dragText ? &*m_dragText : nullptr, keyState, ClientOf(*m_over, screen));
    }
    return m_over;
}

int CDropTargetCollector::DragEnter(const std::string* text, int keyState, POINT screen) {
    if (m_over) m_over->DragLeave();
    m_over = nullptr;
    m_dragText.reset();
    if (text) m_dragText = *text;
    return DragOver(keyState, screen);
}

int CDropTargetCollector::DragOver(int keyState, POINT screen) {
    CDropTarget* target = Follow(screen, keyState);
    return target ? target->DragOver(m_dragText.has_value(), keyState, ClientOf(*target, screen)) : kDropEffectNone;
}

int CDropTargetCollector::Drop(int allowedEffects, int keyState, POINT screen) {
    int answer = kDropEffectNone;
    // The keys held at the drop decide (Ctrl let go at the last moment
    // asks for a move, not a copy).
    if (CDropTarget* target = Follow(screen, keyState)) {
        const POINT client = ClientOf(*target, screen);
        target->DragOver(m_dragText.has_value(), keyState, client);
        m_over = nullptr;
        // The text is the collector's own copy: a command may unregister
        // the target it dropped on.
        const std::optional<std::string> text = std::move(m_dragText);
        answer = target->Drop(text ? &*text : nullptr, allowedEffects, client);
    }
    m_over = nullptr;
    m_dragText.reset();
    return answer;
}

void CDropTargetCollector::DragLeave() {
    if (m_over) m_over->DragLeave();
    m_over = nullptr;
    m_dragText.reset();
}

bool CDropTargetCollector::TakesTextAt(POINT screen) {
    CDropTarget* target = TargetAt(screen);
    return target && target == m_over && m_dragText && target->Entered();
}

CDropTarget* CDropTargetCollector::FindTarget(HWND window) const {
    for (const auto& t : m_targets)
        if (t->GetWindow() == window) return t.get();
    return nullptr;
}

CDropTarget* CDropTargetCollector::TargetAt(POINT screen) const {
    for (HWND w = WindowFromPoint(screen); w; w = GetParent(w))
        if (CDropTarget* t = FindTarget(w)) return t;
    return nullptr;
}
