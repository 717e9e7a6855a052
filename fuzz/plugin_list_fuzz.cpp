// The archive's plug-in list ("/cases/getplugins.jsp", or the list a profile
// carries): any text reads without harm, and every tool it yields names a
// plain file inside the plug-ins folder, a version text and no more entries
// than the cap.

#include <cstdint>
#include <string_view>

#include "server/PluginTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SPluginListContext context;
    context.server = {"https", "archive.example", 443};
    context.viewerVersion = "07.01.02.00";
    context.pluginsFolder = "/plugins";
    const auto tools = ReadPluginList(text, context);
    if (tools.size() > kMaxPluginListEntries) __builtin_trap();
    for (const auto& tool : tools) {
        if (!IsPlainFileName(tool->pluginFile)) __builtin_trap();
        if (!tool->installer.empty() && !IsPlainFileName(tool->installer)) __builtin_trap();
        if (!IsVersionText(tool->version)) __builtin_trap();
        if (tool->localPath.parent_path() != context.pluginsFolder) __builtin_trap();
        const std::string url = tool->GetDownloadUrl();
        if (url.rfind("https://archive.example/", 0) != 0 || url.find("/../") != std::string::npos) __builtin_trap();
        if (CompareVersions(tool->version, tool->version) != 0) __builtin_trap();
    }
    return 0;
}
