#pragma once
// The application's corner-text templates ("Settings/Tags"): the built-in
// defaults are the setting's default layer, every profile load reads the
// user's templates over them and every save writes what the user changed.
#include <functional>
#include <string>

#include "app/shell/AppServices.h"
#include "overlays/TagTextCreator.h"

class CTagTextCreatorSetApp final : public CTagTextCreatorSet, public IOverlayTemplateSet {
public:
    void LoadTemplates(const std::string& defaultXml, const std::string& userXml) override {
        LoadLayers(defaultXml, userXml);
    }
    std::string WriteTemplateChanges() override { return WriteXml(false); }
    void OnColoursChanged() override { RefreshColours(); }
    // Told when the templates changed as a whole (the tiles show them anew).
    std::function<void()> changed;

private:
    void OnTemplatesChanged() override {
        if (changed) changed();
    }
};
