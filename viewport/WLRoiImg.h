#pragma once
// The window/level region tool: a rectangle the user drags over a tile view.
// The window of the pixels inside it shows inside the rectangle while it is
// drawn or moved, and goes to the whole panel when the button is released.
// The rectangle moves and resizes with the mouse and follows zoom and pan.
// Owned by its view; a tracker object of the view's manager.
#include "imaging/LightCharacteristic.h"
#include "platform/Gdi.h"
#include "viewport/TrackerObject.h"

class CTileImg;
class CTileView;
struct SOffscreenBitmap;

class CWLRoiImg final : public ITrackerObject, public ITrackerObjectAction {
public:
    static constexpr unsigned kTrackerType = 1124;
    // Drag flags.
    static constexpr int kTop = 1, kBottom = 2, kLeft = 4, kRight = 8, kMove = 16;

    explicit CWLRoiImg(CTileView* view);
    ~CWLRoiImg() override;
    CWLRoiImg(const CWLRoiImg&) = delete;
    CWLRoiImg& operator=(const CWLRoiImg&) = delete;

    // Sizes the pen and grip margin from the toolbar unit (32 at 100 %).
    void SetUnit(float unit);
    // Replaces the rectangle (view pixels): the region's window is computed
    // and, with an image, applied to the panel.
    void SetScreenRect(const RECT& rect);
    // The window of the region's pixels; false without image or pixels.
    bool ApplyRegionLight();
    void ApplyToPanel();
    // The rectangle again from the image rectangle (after zoom or pan).
    void Invalidate();
    // Paints the part of the bitmap inside the rectangle with the region's
    // window; the outline in white.
    void DrawRegion(CTileImg& tile, SOffscreenBitmap& target);
    void DrawOutline(HDC dc);
    // Drag flags of a point: edges within the grip margin, else 16 inside.
    int HitTestEdges(POINT point) const;
    // The tracker form stays callable beside this one.
    using ITrackerObject::Detach;
    void Detach() { m_pView = nullptr; }
    // A region a peer sent (image pixels): shown with its window, neither
    // applied to the panel nor sent back; null without a view.
    static CWLRoiImg* CreateFromImageRect(CTileView* view, const RECT& imageRect);
    // After the panel rebound its views or changed image: the region's
    // window again, applied and sent.
    void Refresh(bool invalidate);
    // Set by RemoveWindowLevelRoiTool: the view keeps the picture as drawn.
    bool m_bKeepPicture = false;

    RECT GetScreenRect() const { return m_rcScreen; }
    RECT GetImageRect() const { return m_rcImage; }
    bool HasWindow() const { return m_pLight != nullptr; }
    double GetWidth() const { return m_dWidth; }
    double GetCentre() const { return m_dCentre; }
    int GetPenWidth() const { return m_nPenWidth; }
    int GetGripMargin() const { return m_nGripMargin; }
    int GetDragFlags() const { return m_nDragFlags; }

    // --- ITrackerObject ---
    unsigned GetPriority() const override { return kTrackerType; }
    int ClassifyRect(const RECT& rect) const override;
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;

    // --- ITrackerObjectAction ---
    ITrackerObject* GetTracker() override { return this; }
    int GetCursor() override { return m_nCursor; }
    bool OnMessage(int code, POINT point, int64_t extra) override;

private:
    void SendToPeers(bool present);
    RECT Grown() const;
    void InvalidateView(const RECT& rect);
    CTileImg* Tile() const;

    CTileView* m_pView;
    RECT m_rcImage{};
    RECT m_rcScreen{};
    int m_nPenWidth = 1;
    int m_nGripMargin = 5;
    int m_nDragFlags = 0;
    POINT m_ptGrab{};
    CLightCharacteristic* m_pLight = nullptr;
    double m_dWidth = 0.0, m_dCentre = 0.0;
    int m_nCursor = 8;
    bool m_bFromPeer = false;
};

// Builds the tool on a view from a dragged rectangle (view pixels); false
// without a view.
bool StartWindowLevelRoiTool(CTileView* view, const RECT& screen);
// Takes the view's tool away; its rectangle is redrawn unless keepPicture.
void RemoveWindowLevelRoiTool(CTileView* view, bool keepPicture);
