#pragma once
// The one registry of windows that take dropped text (report links and the
// viewer's own text drags): each window gets one drop target holding its
// registrations; a registration names the key state it wants, the drop
// effect it offers, checks of the text and of the pointer, and the command
// that runs with the dropped text. A drag source drives a target through
// DragEnter, DragOver, Drop and DragLeave.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/Command.h"
#include "commands/CommandData.h"
#include "platform/DragDrop.h"
#include "platform/Types.h"

inline constexpr int kDropEffectNone = 0, kDropEffectCopy = 1, kDropEffectMove = 2, kDropEffectLink = 4;
// The same numbers as the display layer's drags from other programs.
static_assert(kDropEffectCopy == DROPEFFECT_COPY && kDropEffectMove == DROPEFFECT_MOVE && kDropEffectLink == DROPEFFECT_LINK);

struct SDropData;

// Checks a registration makes of a drag: the text once at its start
// (format check), the pointer while it moves (drag-over check).
class IDropDataFormat {
public:
    virtual bool IsAcceptableText(const SDropData& entry, std::string_view text) const {
        (void)entry, (void)text;
        return true;
    }
    virtual bool IsAcceptablePoint(const SDropData& entry, POINT client) const {
        (void)entry, (void)client;
        return true;
    }

protected:
    ~IDropDataFormat() = default;
};

// One registration. state: 0 idle, 1 entered (the text passed the format
// check), 2 armed (the key state matches too).
struct SDropData {
    int state = 0;
    int keyState = 0;  // MK_ flags; the left button is not compared
    const IDropDataFormat* dragOver = nullptr;
    const IDropDataFormat* format = nullptr;
    int effect = kDropEffectNone;
    Corvane::ICommand* command = nullptr;  // not owned
    Corvane::CommandDataPtr data;
    std::string* target = nullptr;  // receives the dropped text; not owned
};

// The drop target of one window and its registrations, in order.
class CDropTarget {
public:
    explicit CDropTarget(HWND window) : m_window(window) {}
    HWND GetWindow() const { return m_window; }
    SDropData* AddEntry(std::unique_ptr<SDropData> entry);
    bool RemoveEntry(const SDropData* entry);
    bool IsEmpty() const { return m_entries.empty(); }
    const std::vector<std::unique_ptr<SDropData>>& Entries() const { return m_entries; }
    // Whether a registration took the text of the drag over it now.
    bool Entered() const;

    // The drag callbacks. text null: the data offers no text. Each answers
    // the union of the effects of the entries that would take the drop.
    int DragEnter(const std::string* text, int keyState, POINT client);
    int DragOver(bool hasText, int keyState, POINT client);
    // Every registration starts each drag idle.
    // Runs the armed entries whose effect is allowed and answers the effects
    // of the commands that ran (one that answers 0 is logged); every
    // registration is idle after it.
    int Drop(const std::string* text, int allowedEffects, POINT client);
    void DragLeave();

private:
    HWND m_window;
    std::vector<std::unique_ptr<SDropData>> m_entries;
};

class IDropTargetCollector {
public:
    // Adds a registration to the window's drop target (made on first use).
    // The registration holds its own reference to the command data; it is
    // the handle to unregister with.
    virtual SDropData* Register(HWND window, Corvane::ICommand* command, Corvane::ICommandData* data,
                                std::string* target, int keyState, const IDropDataFormat* dragOver,
                                const IDropDataFormat* format, int effect) = 0;
    // Removes a registration; a target left without any goes.
    virtual void Unregister(HWND window, SDropData* entry) = 0;

protected:
    ~IDropTargetCollector() = default;
};

// Also the receiver of drags from other programs: each goes to the drop
// target under the pointer (a move onto another window leaves the one and
// enters the other with the drag's text), which decides by the key state at
// each step and at the drop.
class CDropTargetCollector final : public IDropTargetCollector, public IDropReceiver {
public:
    SDropData* Register(HWND window, Corvane::ICommand* command, Corvane::ICommandData* data, std::string* target,
                        int keyState, const IDropDataFormat* dragOver, const IDropDataFormat* format,
                        int effect) override;
    void Unregister(HWND window, SDropData* entry) override;

    CDropTarget* FindTarget(HWND window) const;
    // The drop target of the window under a screen point or of its nearest
    // ancestor that has one; null when none.
    CDropTarget* TargetAt(POINT screen) const;
    size_t TargetCount() const { return m_targets.size(); }

    int DragEnter(const std::string* text, int keyState, POINT screen) override;
    int DragOver(int keyState, POINT screen) override;
    int Drop(int allowedEffects, int keyState, POINT screen) override;
    void DragLeave() override;
    // Whether a registration of the target under the point took the drag's
    // text at its enter (its keys may still have to match).
    bool TakesTextAt(POINT screen) override;

private:
    // The target under the pointer now, entered with the drag's text.
    CDropTarget* Follow(POINT screen, int keyState);
    std::vector<std::unique_ptr<CDropTarget>> m_targets;
    CDropTarget* m_over = nullptr;
    std::optional<std::string> m_dragText;  // none: the drag has no text, or none it may carry
};
