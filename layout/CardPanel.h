#pragma once
// CCardPanel: the base of the side panels that live in card frames rather
// than in grid cells (the information panel, the thumbnail strip's panel).
// It keeps the caption it asks its frame to show, a kind number the frame
// gives it, and a busy flag set while it paints or fills so that re-entrant
// work is dropped; a panel is made busy and its creator clears the flag once
// it is set up.
//
// Every card panel takes study links dropped on it (the viewer's
// "appendStudy" links of the server it is signed in to: they open the
// linked study into the session), brings its card frame forward when it is
// clicked, and passes keys and the wheel on to the active image panel, so
// that a reader whose pointer rests on a side panel still pages the image.

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/DropTargetCollector.h"
#include "platform/WindowObject.h"

namespace Corvane {
class ICommand;
}

// What a card panel asks of the frame that shows it (the application's card
// frames implement it).
class ICardPanelFrame {
public:
    virtual ~ICardPanelFrame() = default;
    virtual void SetCaption(const std::string& text) = 0;
    // A button was pressed in the panel: the frame comes forward.
    virtual void ActivateFromPanel() {}
};

// The server this viewer is signed in to, as a dropped link must name it.
struct SSignedInServer {
    std::string scheme;  // "http" or "https"
    std::string host;
    uint16_t port = 0;
};

// What the card panels need of the application (it installs one; without
// it the panels take no drops and keep keys and the wheel to themselves).
class ICardPanelHost {
public:
    // The registry of windows that take dropped text, and the command a
    // dropped study link runs with the link as its text argument.
    virtual IDropTargetCollector* GetDropTargetCollector() = 0;
    virtual Corvane::ICommand* GetStudyLinkCommand() = 0;
    // False while the viewer is signed in to no server.
    virtual bool GetSignedInServer(SSignedInServer& server) = 0;
    // The application's wheel handling; false when it did not take the turn.
    virtual bool HandleWheel(int delta, POINT screen) = 0;
    // A key (WM_KEYDOWN or WM_KEYUP) for the active image panel's tile view;
    // false without one.
    virtual bool ForwardKey(UINT msg, WPARAM key, LPARAM flags) = 0;

protected:
    ~ICardPanelHost() = default;
};

void SetCardPanelHost(ICardPanelHost* host);
ICardPanelHost* GetCardPanelHost();

// The longest dropped link looked at; longer texts are refused unread.
inline constexpr size_t kMaxStudyLinkBytes = 8 * 1024;

// Whether a dropped text is a study link a card panel opens: a viewer link
// ("corvane" http/80, "corvanes" https/443, scheme and command in any case)
// to the server signed in to (same scheme, host and port), whose command,
// up to its "?", is "appendStudy". Null server (not signed in): refused,
// so that no link opens studies from a server the reader has not signed in to.
bool IsStudyLinkText(std::string_view text, const SSignedInServer* server);

// Control ids of the card panels in their frames.
constexpr UINT kCardContainerControlId = 59456, kThumbPanelControlId = 59457, kInfoPanelControlId = 59459;

class CCardContainer;
class CQVPanel;

class CCardPanel : public CWindowObject, public IDropDataFormat {
public:
    static constexpr const char* kClassName = "QvCardPanel";

    CCardPanel() = default;
    ~CCardPanel() override;

    void SetFrame(ICardPanelFrame* frame) { m_frame = frame; }
    ICardPanelFrame* Frame() const { return m_frame; }
    void SetContainer(CCardContainer* container) { m_container = container; }
    CCardContainer* Container() const { return m_container; }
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

    // Whether a panel dragged over this one may drop here (-1 accept, 0
    // refuse): an image panel may.
    virtual int QueryDrop(POINT screen, const CWindowObject* dragged) const;
    // A panel of this card's container asks to leave it: whether the card
    // let it go (1) or keeps nothing of it (0). A plain card holds no panels.
    virtual int ReleasePanel(CQVPanel* panel);
    // A panel dropped here that QueryDrop takes goes to the card's
    // container (its own container from now on) and takes no other panel's
    // place, so `replaced` (when given) is set to null; 1 then. Refused (0,
    // `replaced` untouched) when QueryDrop refuses or the card stands in no
    // container, which would leave the panel with none.
    virtual int DropPanel(POINT screen, CQVPanel* panel, CQVPanel** replaced);
    // The study-link registration with the application's collector (null
    // while not registered), and the text a drop copies into it.
    SDropData* DropRegistration() const { return m_drop; }

    // IDropDataFormat: a study link of the signed-in server.
    bool IsAcceptableText(const SDropData& entry, std::string_view text) const override;

protected:
    // A visible child that clips its siblings and children.
    bool CreatePanel(HWND parent, const RECT& rect, UINT id);

    bool OnCreate(const CREATESTRUCT& cs) override;
    void OnDestroy() override;
    void OnLButtonDown(WPARAM keys, POINT p) override;
    void OnRButtonDown(WPARAM keys, POINT p) override;
    void OnMButtonDown(WPARAM keys, POINT p) override;
    void OnMouseWheel(WPARAM keys, int delta, POINT screen) override;
    void OnKeyDown(UINT key, LPARAM flags) override;
    void OnKeyUp(UINT key, LPARAM flags) override;
    void ActivateFrame();

    int m_busy = 1;

private:
    void RegisterDrop();
    void UnregisterDrop();

    ICardPanelFrame* m_frame = nullptr;
    CCardContainer* m_container = nullptr;
    std::string m_title;
    int m_kind = -1;
    IDropTargetCollector* m_collector = nullptr;
    SDropData* m_drop = nullptr;
};
