#pragma once
// CMagnifierWindow: the magic glass, a small always-on-top popup that the
// user drags over an image. It shows the part of the image under its centre
// rendered again at its magnification, a close button in its top-right
// corner and the resulting magnification ("%.2f : 1", "1 : %.2f", "1 : 1").
// A left drag moves it (the pointer hidden meanwhile), the wheel and the
// page and arrow keys page the panel under it, the close button or a double
// click closes it. The program opens one per "MagicGlass".
//
// A glass hangs over the image panel under its centre. Over a panel of a
// smart link whose magic-glass link is on, each other member shows a
// follower at the same relative place (mirrored for a member of the other
// mirror-link state) that moves with it; the master and its followers form
// a family. A press on a follower makes it the master; closing any member
// closes the family. Its edges size it (between a fifth of the largest size
// and the largest); sizing one member sizes the family, in toolbar units.
//
// In its enhanced mode ("SetEnhancedROI") it shows the image's enhanced
// copy at the enhanced magnification, with the enhancement picture in its
// top-left corner; an image without an enhanced result shows the empty face.
#include <functional>
#include <string>

#include "platform/Types.h"
#include "platform/WindowObject.h"
#include "viewport/Magnifier.h"

class CImagePanel;
class CTileView;

class CMagnifierWindow final : public CWindowObject, public IMagnifier {
public:
    CMagnifierWindow() = default;
    ~CMagnifierWindow() override;

    // Creates the hidden popup of `size` pixels, held between a fifth of
    // `largest` and `largest` (at least 200 … 800), at a magnification (held
    // to 1 … 20; not finite: 3).
    bool Create(SIZE size, double zoom, int largest);
    // Shows it with its client centre on a screen point, sized for that
    // point's monitor.
    void ShowAt(POINT screen);
    // The toolbar unit (pixels) of the monitor it was last sized for; a
    // glass that reaches a monitor of another unit grows or shrinks by the
    // ratio of the two.
    void SetUnitSize(int unit) { m_nUnitSize = unit; }
    int GetUnitSize() const { return m_nUnitSize; }
    // Moves it by an offset (or keeps its place), makes it the active glass,
    // hangs it over the panel under its centre and places the followers.
    void AttachToPanel(POINT offset, bool keepPosition);
    // The relative point of the client centre in the panel under it.
    bool RelativeCentre(CImagePanel*& panel, float& x, float& y) const;
    // Called once the user closed it (the owner deletes it then, not inside).
    std::function<void(CMagnifierWindow*)> onClosed;

    // The tile view under a screen point (the glass itself not counted).
    CTileView* ViewAt(POINT screen) const;
    CTileView* GetViewUnderCentre() const;
    // The label of a tile zoom at the glass's magnification.
    static std::string MagnificationText(double tileZoom, double zoom);
    double GetZoom() const { return m_dZoom; }
    int GetState() const { return m_nState; }
    int GetMinSize() const { return m_nMinSize; }
    int GetMaxSize() const { return m_nMaxSize; }
    // 0 plain; otherwise the enhanced mode of that id (1: the image's
    // enhanced copy).
    void SetEnhancedRoiId(int id) { m_nEnhancedRoiId = id; }
    int GetEnhancedRoiId() const { return m_nEnhancedRoiId; }
    // Whether the last paint showed an image (else the empty face).
    bool ShowedImage() const { return m_bShowedImage; }
    // The size in units becomes the application's size for new glasses.
    void SaveSizeInUnits();
    const RECT& GetCloseButtonRect() const { return m_rcCloseButton; }

    // --- IMagnifier ---
    IMagnifier* Master() const override { return m_pMaster; }
    void SetMaster(IMagnifier* master) override { m_pMaster = master; }
    void Hide() override;
    void Place(int x, int y, IMagnifier* master) override;
    void Reseat() override;
    void Redraw() override;
    bool ResizeInUnits(double width, double height) override;
    void ShowAgain() override;
    double Factor() const override { return m_dZoom; }
    void SetFactor(double factor) override;
    void SetAttachedPanel(CImagePanel* panel) override { m_pPanel = panel; }
    CImagePanel* AttachedPanel() const override { return m_pPanel; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC dc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnMouseMove(WPARAM, POINT point) override;
    void OnLButtonDown(WPARAM, POINT point) override;
    void OnLButtonUp(WPARAM, POINT point) override;
    void OnLButtonDblClk(WPARAM, POINT point) override;

private:
    void Close();
    void EndDrag();
    void OnSized();
    LRESULT HitTest(POINT screen) const;
    POINT ClientCentreOnScreen() const;

    // Sized anew for the unit of the monitor under `at`: false when it
    // keeps its size (same unit, or no metrics there).
    bool RescaleFor(POINT at, SIZE& size);

    double m_dZoom = 3.0;
    int m_nMinSize = 40;
    int m_nMaxSize = 800;
    int m_nUnitSize = -1;
    int m_nEnhancedRoiId = 0;
    bool m_bSizing = false;
    bool m_bCreating = false;
    bool m_bShowedImage = false;
    IMagnifier* m_pMaster = this;
    CImagePanel* m_pPanel = nullptr;
    POINT m_ptDragStart{};
    int m_nState = 0;  // 0 hidden, 1 shown, 2 dragged
    RECT m_rcCloseButton{};
    bool m_bClosePressed = false;
    bool m_bCursorHidden = false;
    bool m_bClosing = false;
};
