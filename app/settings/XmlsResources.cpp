#include "app/settings/XmlsResources.h"

#include "Resources.h"

bool LoadXmlsResource(int id, std::string& out) {
    if (id != kXmlsDefaultProfile) return false;
    out = std::string(DefaultProfileResource());
    return true;
}
