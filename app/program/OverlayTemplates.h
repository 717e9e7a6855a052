#pragma once
// The overlay text templates ("Settings/Tags") as the profile holds them,
// until the overlay text layer that edits and draws them exists: the user's
// templates taken from every profile load go out unchanged with every save,
// so a save never drops what the user's profile carried.

#include <string>

#include "app/shell/AppServices.h"

class CProgramOverlayTemplates final : public IOverlayTemplateSet {
public:
    void LoadTemplates(const std::string& defaultXml, const std::string& userXml) override {
        m_defaults = defaultXml;
        m_user = userXml;
    }
    std::string WriteTemplateChanges() override { return m_user; }
    const std::string& DefaultTemplates() const { return m_defaults; }

private:
    std::string m_defaults, m_user;
};
