// The macro creator's name and description are typed or pasted: any bytes.
// The first line is the name, the rest the description; "Ok" makes the macro
// (or refuses the name), whose command name is "Macro", ASCII letters and
// digits only, and whose display name is cleaned and capped; the stored
// macros read back.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/MacroCreatorWnd.h"
#include "fuzz/FuzzCommands.h"
#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

struct CHost final : ICustomizeHost {
    int Ask(const std::string&, const std::string&, unsigned) override { return kNo; }
    SKey CaptureKey() override { return key; }
    IPropertyManager& Settings() override { return settings; }
    void WriteUserProfile() override {}
    SKey key;
    CPropertyManager settings;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ColorSet colors = [] {
        ColorSet set;
        LoadDefaultColors(set);
        return set;
    }();
    static CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t line = text.find('\n');
    CFuzzCommands commands(true);
    commands.registry.GetShortcuts().CreateTable(3, "Main frames");
    CHost host;
    host.key.key = size > 0 ? static_cast<uint16_t>(data[0]) : 0;
    {
        CMacroCreatorWnd window(&metrics, commands.registry, host, nullptr);
        auto recording = std::make_unique<Corvane::CMacroData>();
        recording->AddStep(commands.registry.FindByName("DoNothing"), nullptr);
        window.Prepare(std::move(recording));
        window.Name().Set(text.substr(0, line));
        window.Description().Set(line == std::string::npos ? std::string() : text.substr(line + 1));
        if (window.Name().GetValue().size() > CMacroCreatorWnd::kMaxNameBytes) std::abort();
        window.OnAddShortcut();
        window.OnOk();
    }
    for (CCM_Macro* macro : commands.registry.GetMacros().Macros()) {
        const std::string& name = macro->GetName();
        if (name.rfind("Macro", 0) != 0) std::abort();
        for (char c : name)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) std::abort();
        if (macro->GetData()->m_name.size() > CMacroCreatorWnd::kMaxNameBytes) std::abort();
    }
    commands.registry.LoadMacros(&host.settings);
    // While the manager that made their items is still there.
    commands.registry.GetMacros().RemoveAll();
    return 0;
}
