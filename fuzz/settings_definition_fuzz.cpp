// The settings window's definition is read afresh at every opening: any
// text reads into a tree without a crash, every search over it leaves a
// folder visible only when it or a child is, and every link path of a
// folder page names one of its children.
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/PropertyManager.h"
#include "settings/TextCase.h"
#include "settingsui/SettingsDefinition.h"

namespace {

struct CFuzzPaths final : ISettingsPageTransformer {
    std::string MapPath(const std::string& path) override { return path; }
    CPropertyManager& PropertyManager() override { return tree; }
    CPropertyManager tree;
};

void Check(SSettingPage& page, CFuzzPaths& paths, int depth) {
    if (depth > 300) __builtin_trap();
    for (const auto& item : page.m_items) {
        item->IsVisible(paths);
        if (item->Enabled()) item->Enabled()->IsTrue(paths);
        item->MatchesText(u"a");
    }
    if (!page.IsFolder()) return;
    auto& folder = static_cast<SSettingFolder&>(page);
    bool anyVisible = false;
    for (const auto& child : folder.m_children) {
        Check(*child, paths, depth + 1);
        anyVisible |= !child->m_hidden;
        if (!folder.FindChild(child->m_name)) __builtin_trap();
    }
    if (folder.m_hidden && anyVisible) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string search(reinterpret_cast<const char*>(data), std::min<size_t>(size, data[0] % 8));
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto root = ReadSettingsDefinition(text, data[0] % 55);
    if (!root || root->m_name != "Settings") __builtin_trap();
    const std::u16string lowered = FoldCase(search);
    for (const auto& child : root->m_children) child->FilterByText(lowered, true);
    CFuzzPaths paths;
    paths.tree.SetInt("Settings/X", 1, false);
    Check(*root, paths, 0);
    // A narrowing search after it.
    const std::u16string longer = lowered + u"e";
    for (const auto& child : root->m_children) child->FilterByText(longer, false);
    Check(*root, paths, 0);
    return 0;
}
