#pragma once
// CPluginContainer: the panel of a grid cell that shows a plug-in's window
// (kind "container"). A toolbar manager fills it and hosts the window the
// plug-in creates for a command or from a saved state. The container is
// activated by a press, by message 0xA001 and after creation, and closed by
// 0xA002 (the cell gets its default panel back). Its state text is the
// saved cell state (pluginhost/PluginStateText.h): plug-in ID, the
// plug-in's text (0x8004) and the stored extended state (0x8009). The host
// sends every message 0x8000-0x8009 to the hosted window itself, never to
// the container. User-interface thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layout/CellPanel.h"
#include "viewport/QVPanel.h"

class CDcvImage;
class CGridCell;
class CLightSetting;
class CGridPage;
class CImagePanel;
class CPluginDll;
class CToolbarManager;

class CPluginContainer final : public CQVPanel, public ICellPanel {
public:
    static constexpr const char* kClassName = "QvPluginContainer";
    static constexpr UINT_PTR kControlId = 130;

    CPluginContainer();
    ~CPluginContainer() override;

    // The plug-in's window for `command` in the cell (QVPluginCreatePluginWindow);
    // an image panel it replaces is handed over. Null (the cell unchanged)
    // without a cell or a plug-in list, for a plug-in not loaded or a null window.
    static CPluginContainer* CreateInCell(CGridCell* cell, const std::string& pluginId, int command);
    // The window made again from a saved cell state and a handed-over
    // extended state; the replaced image panel is handed over only with
    // `handOver`. Null as above, or when the state's fields cannot be read.
    static CPluginContainer* RestoreInCell(CGridCell* cell, std::string_view saved, const std::string& extended,
                                           bool handOver);
    // The restored container for a page's cell, not placed yet (the grid
    // places what its factory makes); the extended state of the saved text
    // is handed over through the layout's series assignment.
    static std::unique_ptr<ICellPanel> MakeForPage(CGridPage& page, std::string_view saved);
    // A saved state restored over the cell's image panel: its first tile
    // waits for the pixels (icon 5) and then restores the cell, the panel
    // handed over. False (the cell unchanged) for a plug-in not loaded, an
    // unreadable state or a panel whose tiles do not process.
    static bool RequestInCell(CGridCell& cell, std::string_view saved);

    // Makes it the active plug-in cell (the listener hears every activation,
    // also of the cell already active) and its cell the active one.
    void Activate();
    // To the hosted window, then (answer 0) to the plug-in's global window.
    LRESULT ForwardMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // All bits set when the hosted window accepts the panel's series. The
    // panel goes to the plug-in as the API's handle of it (0x8003's wParam).
    static LRESULT QueryHandOver(CPluginContainer* container, CImagePanel* imagePanel);
    // The panel, hidden meanwhile, to the hosted window (the panel stays the caller's).
    static void HandOverPanel(CPluginContainer* container, CImagePanel* imagePanel);
    // The container whose window is the nearest ancestor of `handle` (the
    // handle itself not considered); null when none.
    static CPluginContainer* Find(HWND handle);
    static LRESULT SendTo(HWND handle, UINT message);
    // The active plug-in cell, or null; the listener hears each change and
    // each Activate (null: none listens).
    static CPluginContainer* Active();
    static void SetActiveListener(std::function<void(CPluginContainer*)> listener);
    static std::vector<CPluginContainer*> Live();
    // Shutdown: 0xA002 to every live container.
    static void CloseAll();

    // The image whose window/level presets the viewer's preset controls
    // offer while this cell is active: the one its plug-in names through
    // QVPluginWLPresetsFromImage, looked up in the open document; null
    // when it exports none or names no image of the document.
    CDcvImage* PresetImage() const;
    // A preset chosen from those controls: the plug-in's view applies it as
    // a window/level tool state (0x8002 with kind 10 and the double record:
    // the preset's window, level and name, the image's series values).
    // False without a plug-in window or global window to answer.
    bool ApplyPreset(const CDcvImage& image, const CLightSetting& preset);

    HWND PluginWindow() const;
    const std::string& PluginId() const { return m_pluginId; }
    // The saved cell state (mode 1: the layout's full form).
    std::string StateText(int mode);
    // The stored extended state; empty outside a cell or without one.
    std::string ExtendedStateText();

    // CQVPanel and ICellPanel
    std::string GetKindName() const override { return kContainerKindName; }
    std::string GetStateText() override { return StateText(0); }
    // A plug-in cell is restored only through RestoreInCell.
    bool ApplyStateText(const std::string&) override { return false; }
    HWND GetHwnd() const override { return GetSafeHwnd(); }
    bool WriteState(std::string& out, int mode) override;
    void SetGridCell(CGridCell* cell, CGridPage* page) override;
    CGridCell* GetGridCell() const override { return m_gridCell; }
    void OnActivated() override;
    // Another cell became active: no plug-in cell is active any more.
    void OnCellDeactivated(CGridCell* newActive) override;
    void OnResized() override;
    bool AcceptsImagePanel(CImagePanel& panel) override;
    void TakeImagePanel(CImagePanel& panel) override;
    // Full screen: the container carried over its page's whole monitor (the
    // frames' full-screen host), and given back to its cell.
    void Maximize(bool inPage, CTileView* clicked) override;
    void Restore() override;
    bool IsDetached() const override { return IsPanelMaximized(); }
    int GetMaximizeMode() const override { return IsPanelMaximized() ? 2 : 0; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(WPARAM, POINT) override { Activate(); }
    void OnLButtonUp(WPARAM, POINT) override {}
    void OnSize(UINT, int, int) override;
    void OnDestroy() override;
    bool OnEraseBkgnd(HDC) override { return true; }

private:
    // The hidden window over `rect` of `parent` with its manager.
    bool Build(HWND parent, const RECT& rect, const std::string& pluginId);
    // Puts a container with its window into the cell; null (destroyed) without one.
    static CPluginContainer* Place(CGridCell& cell, std::unique_ptr<CPluginContainer> container, HWND window,
                                   bool handOver);
    CPluginDll* Plugin() const;
    void FreeText(void* text) const;
    void Close();

    std::string m_pluginId;
    std::unique_ptr<CToolbarManager> m_manager;
    CGridCell* m_gridCell = nullptr;
    CGridPage* m_page = nullptr;
    bool m_registered = false;
    // The image panel this container replaced in its cell, as a state its
    // cell makes it again from when the container closes.
    std::string m_replacedKind, m_replacedState;
    bool m_carried = false;
};
