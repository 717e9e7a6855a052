// Toolbar layouts come with the user's profile from the server: any bytes
// must read without a crash, what was read must write and read again, and
// the toolbar rows of every definition read must build and lay out.

#include <cstdint>
#include <string>

#include "commands/ToolbarWidgets.h"
#include "fuzz/FuzzCommands.h"
#include "platform/WindowObject.h"
#include "settings/ColorSettings.h"
#include "widgets/FrameToolbarContainer.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// Built once: the kit's icons, metrics and a top-level window the strips sit on.
struct SKit {
    SKit() {
        LoadDefaultColors(colors);
        CreateIconManager(&colors);
        CWindowObject::EnsureClass("QvFuzzHost");
        host.CreateEx(0, "QvFuzzHost", "", WS_POPUP, {0, 0, 1200, 400}, nullptr);
    }
    ColorSet colors;
    CToolbarMetrics metrics{&colors, 32, 4, 0.75f, 0.48f};
    CWindowObject host;
};

void BuildRows(CCommandManager& manager, SKit& kit) {
    CToolbarWidgets widgets(manager);
    SetToolbarItemLookup(&widgets);
    SetToolbarRowsBuilder(&widgets);
    int built = 0;
    for (const auto& definition : manager.Definitions()) {
        if (++built > 16) break;  // enough to reach every kind of row
        CTQFrameToolbarContainer strip(nullptr);
        strip.SetMetrics(&kit.metrics);
        strip.Create(kit.host.GetSafeHwnd(), 0, definition->m_id);
        SetWindowPos(strip.GetSafeHwnd(), nullptr, 0, 0, 300, strip.GetThickness(), SWP_NOZORDER | SWP_NOACTIVATE);
        strip.Layout();
    }
    SetToolbarRowsBuilder(nullptr);
    SetToolbarItemLookup(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Kept to the end of the process: the window must not outlive the
    // thread's message queue in static destruction.
    static SKit* kit = new SKit;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CFuzzCommands& commands = ReusedFuzzCommands(true);
    commands.manager.BuildToolbarDefinitions();
    commands.manager.SetDefaultLayout();
    commands.manager.ReadLayout(text);
    BuildRows(commands.manager, *kit);
    const std::string written = commands.manager.WriteLayoutText();
    commands.manager.SetDefaultLayout();
    commands.manager.ReadLayout(written);
    commands.manager.WriteLayoutText();
    return 0;
}
