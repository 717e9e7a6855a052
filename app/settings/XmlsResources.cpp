/*
 * Maps a resource number to a fresh copy of its embedded XML text; the edition flag changes only
 * the settings definition.
 */
#include "app/settings/XmlsResources.h"

#include "Resources.h"

bool LoadXmlsResource(int id, std::string& out, bool discEdition) {
    switch (id) {
        case kXmlsDefaultProfile: out = std::string(DefaultProfileResource()); return true;
        case kXmlsSettingsDefinition:
            out = std::string(discEdition ? DiscSettingsDefinitionResource() : SettingsDefinitionResource());
            return true;
        default: return false;
    }
}
