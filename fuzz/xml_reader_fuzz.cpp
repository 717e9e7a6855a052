// Settings texts come from the server and from files: any bytes must read
// without a crash, a hang or unbounded memory, and the tree must stay usable.

#include <cstdint>
#include <string>

#include "settings/DataCondition.h"
#include "settings/PropertyManager.h"
#include "settings/XMLDataReader.h"

namespace {
class CIdentityPage final : public ISettingsPageTransformer {
public:
    explicit CIdentityPage(CPropertyManager& settings) : m_settings(settings) {}
    std::string MapPath(const std::string& path) override { return path; }
    CPropertyManager& PropertyManager() override { return m_settings; }

private:
    CPropertyManager& m_settings;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    CPropertyManager settings;
    settings.Create("Settings", kPropSection);
    settings.Create("Settings/Modality/CT", kPropOverlay);
    settings.Create("Server", kPropSection);
    settings.LoadProfile(text);
    // What was read must write and read back without trouble.
    const std::string saved = settings.SaveProfile();
    CPropertyManager again;
    again.LoadProfile(saved);
    int32_t value;
    settings.GetInt("Settings/Modality/CT/GridMode", value, false);

    CXMLDataReader reader(text);
    CDataConditionParser condition;
    condition.Parse(reader);
    CIdentityPage page(settings);
    condition.IsTrue(page);

    CXMLDataReader plain(text);
    plain.ReadChildren(nullptr);
    plain.ReadElement(nullptr);
    return 0;
}
