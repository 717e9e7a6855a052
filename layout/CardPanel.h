#pragma once
// CCardPanel: the base of the side panels that live in card frames rather
// than in grid cells (the information panel, the thumbnail strip's panel).
// It keeps the caption it asks its frame to show, a kind number the frame
// gives it, and a busy flag set while it paints or fills so that re-entrant
// work is dropped; a panel is made busy and its creator clears the flag once
// it is set up.

#include <string>

#include "platform/WindowObject.h"

// What a card panel asks of the frame that shows it (the application's card
// frames implement it).
class ICardPanelFrame {
public:
    virtual ~ICardPanelFrame() = default;
    virtual void SetCaption(const std::string& text) = 0;
};

// Control ids of the card panels in their frames.
constexpr UINT kCardContainerControlId = 59456, kThumbPanelControlId = 59457, kInfoPanelControlId = 59459;

class CCardPanel : public CWindowObject {
public:
    static constexpr const char* kClassName = "QvCardPanel";

    CCardPanel() = default;
    ~CCardPanel() override = default;

    void SetFrame(ICardPanelFrame* frame) { m_frame = frame; }
    ICardPanelFrame* Frame() const { return m_frame; }
    // A changed title goes to the frame; a null one is refused.
    bool SetTitle(const char* text);
    const std::string& Title() const { return m_title; }
    int Kind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    bool IsBusy() const { return m_busy != 0; }
    void SetBusy(bool busy) { m_busy = busy ? 1 : 0; }
    // Moves and sizes the panel over its parent's client area.
    void FitToParent();
    // Over `area` of the parent's client area.
    void Place(const RECT& area);

protected:
    // A visible child that clips its siblings and children.
    bool CreatePanel(HWND parent, const RECT& rect, UINT id);

    int m_busy = 1;

private:
    ICardPanelFrame* m_frame = nullptr;
    std::string m_title;
    int m_kind = -1;
};
