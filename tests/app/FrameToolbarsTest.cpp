// The main frame's toolbars: the four containers around the middle the
// splitter takes, filled from the stored rows, following a container that
// grows.

#include "tests/common/MessagePump.h"
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "app/frames/FrameToolbars.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "widgets/Button.h"
#include "widgets/FrameToolbarContainer.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/ToolbarRow.h"

namespace {

struct CFtItem : IDescriptionInfo, IToolbarWidgetFactory {
    explicit CFtItem(int32_t i) : id(i), value(static_cast<uint32_t>(i), 0) {}
    std::string GetName() const override { return "Item " + std::to_string(id); }
    std::string GetDescription() const override { return GetName(); }
    int32_t GetId() const override { return id; }
    int32_t GetIconId() const override { return 1236; }
    float GetWidth() const override { return 1.0f; }
    float GetHeight() const override { return 1.0f; }
    ITQToolbarItem* CreateWidget(ITQToolbar& toolbar) override {
        auto* button = new CTQButton;
        if (!button->Create(*this, &value, toolbar)) {
            delete button;
            return nullptr;
        }
        return button;
    }
    int32_t id;
    SInputData<int32_t> value;
};

// The command layer's part: items by id and the rows stored per container.
struct CFtCommands : IToolbarItemLookup, IToolbarRowsBuilder {
    IToolbarWidgetFactory* FindToolbarItem(int32_t id) override {
        auto it = items.find(id);
        return it == items.end() ? nullptr : it->second.get();
    }
    void BuildToolbarRows(int containerId, ITQToolbarContainer& container) override {
        built.push_back(containerId);
        auto it = rows.find(containerId);
        if (it == rows.end()) return;
        for (const std::vector<int32_t>& ids : it->second) {
            auto* toolbar = new CTQToolbar(&container);
            toolbar->Create(nullptr, ids);
            container.AddToolbar(toolbar, 1, -1);
        }
    }
    std::map<int32_t, std::unique_ptr<CFtItem>> items;
    std::map<int, std::vector<std::vector<int32_t>>> rows;
    std::vector<int> built;
};

class CFtFrame : public CWindowObject {
public:
    CFtFrame() {
        EnsureClass("QvFtFrame");
        CreateEx(0, "QvFtFrame", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 1200, 800}, nullptr);
    }
    ~CFtFrame() override { DestroyWindow(); }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT&) override {
        gfx::CGraphics g(hdc);
        g.Clear(gfx::Color(255, 0, 255));
    }
};


}  // namespace

TEST(FrameToolbars, TheContainersSurroundTheMiddleAndAGrowingContainerMovesIt) {
    ResetInput();
    SetVirtualMonitors({});
    ColorSet colors;
    LoadDefaultColors(colors);
    CreateIconManager(&colors);
    CFtCommands commands;
    for (int32_t id = 1; id <= 6; ++id) commands.items[id] = std::make_unique<CFtItem>(id);
    commands.rows[101000] = {{1, 2, 3}};
    SetToolbarItemLookup(&commands);
    SetToolbarRowsBuilder(&commands);
    CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
    {
        CFtFrame frame;
        int relayouts = 0;
        CFrameToolbarManager toolbars(&metrics, [&] { ++relayouts; });
        ASSERT_TRUE(toolbars.Create(frame.GetSafeHwnd()));
        EXPECT_EQ(commands.built, (std::vector<int>{101000, 101003, 101002, 101001}));
        const RECT area{0, 32, 1200, 800};
        const RECT middle = toolbars.Layout(area);
        const int top = toolbars.Top()->GetThickness();
        EXPECT_GE(top, 32);
        EXPECT_EQ(middle.top, area.top + top);
        EXPECT_EQ(middle.left, toolbars.Left()->GetThickness());
        EXPECT_EQ(middle.right, 1200 - toolbars.Right()->GetThickness());
        EXPECT_EQ(middle.bottom, 800 - toolbars.Bottom()->GetThickness());
        // A layout the frame asked for does not call the frame back.
        relayouts = 0;
        toolbars.Layout(area);
        EXPECT_EQ(relayouts, 0);
        // The top container shows its toolbar where the frame's fill was.
        RedrawWindow(frame.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        const uint32_t inTop = GetWindowSurface(frame.GetSafeHwnd())->Pixel(600, area.top + top / 2);
        EXPECT_NE(inTop & 0xFFFFFF, 0xFF00FFu);
        SaveWindowPng(frame.GetSafeHwnd(), "test_frame_toolbars.png");

        // A toolbar added to the bottom container on its own moves the middle.
        auto* bar = new CTQToolbar(toolbars.Bottom());
        bar->Create(nullptr, {6});
        toolbars.Bottom()->AddToolbar(bar, 1, -1);
        toolbars.Bottom()->Layout();
        DrainThreadMessages();
        EXPECT_GT(toolbars.Bottom()->GetThickness(), 0);
        EXPECT_GE(relayouts, 1);
        EXPECT_EQ(toolbars.Layout(area).bottom, 800 - toolbars.Bottom()->GetThickness());
    }
    SetToolbarItemLookup(nullptr);
    SetToolbarRowsBuilder(nullptr);
    FreeIconManager();
}
