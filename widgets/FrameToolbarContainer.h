#pragma once
// The strips docked along the four edges of a frame's toolbar manager: rows
// of toolbars over one toolbar gradient with a faint logo at the right end.
// A resize shares the length among a row's toolbars (the rightmost give way
// first, the leftmost get length back first); a change of thickness makes
// the manager lay the frame out again.

#include <memory>

#include "platform/WindowObject.h"
#include "widgets/ContainerLayout.h"
#include "widgets/Toolbar.h"

class CToolbarManager;

class CTQFrameToolbarContainer : public CWindowObject, public ITQToolbarContainer {
public:
    static constexpr const char* kClassName = "TQFrameToolbarContainer";
    static constexpr uint32_t kLogoOnLight = 1200, kLogoOnDark = 1448;

    explicit CTQFrameToolbarContainer(CToolbarManager* manager);
    ~CTQFrameToolbarContainer() override;

    // orientation 0: a horizontal strip, 1: a vertical one. The command
    // layer fills it with the toolbars stored for the id.
    bool Create(HWND managerWindow, int orientation, int containerId);
    // The strip's thickness: the next row's y (horizontal) or x (vertical).
    int GetThickness() const;
    int GetOrientation() const { return m_orientation; }
    int GetContainerId() const { return m_id; }
    const gfx::CBitmap* GetLogo() const { return m_logo.get(); }
    uint32_t GetLogoId() const { return m_logoId; }
    size_t ToolbarCount() const { return m_toolbars.size(); }
    ITQToolbar* ToolbarAt(size_t index) const;

    void DrawBackground(const SBackgroundPaint& paint) override;
    gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) override;
    Position AddToolbar(ITQToolbar* toolbar, int rowStart, int index) override;
    void Layout() override;
    void RemoveAllToolbars() override;
    // Destroys every toolbar without filling the strip again; its thickness
    // stays until the next layout, so the frame does not jump meanwhile.
    void ReleaseToolbars();
    bool IsLocked() const override;
    HWND GetWnd() override { return GetSafeHwnd(); }
    bool HandleItemClick(ITQToolbarItem*) override { return false; }
    bool IsRedrawDeferred() const override;
    bool EndUpdate() override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    POINT FirstPoint() const;
    void Place(SToolbarData& entry);
    void UpdateLogo();
    // Shares the length cx among each row's toolbars, the logo's end kept clear.
    void ShareLength(int cx);
    void ThicknessMayHaveChanged(int before);

    CToolbarManager* m_manager;
    int m_orientation = 0;
    CToolbarRowPoints m_rows;
    std::unique_ptr<gfx::CBitmap> m_logo;
    uint32_t m_logoId = 0;
    int m_id = -1;
};
