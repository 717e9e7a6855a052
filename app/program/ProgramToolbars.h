#pragma once
// The viewer's toolbars and menus: the icon manager that draws every glyph
// of the widget kit, and the command layer's toolbar builder installed as
// the kit's item look-up and row builder, so that each main frame's toolbar
// containers fill themselves from the stored layout ("Frame/Toolbars") and
// each menu button finds the items of its group.
//
// Order: CreateIcons before the first widget (start-up step 3), Install once
// the command manager has its items and before the first frame, Uninstall
// after the last frame, FreeIcons last.

#include <functional>
#include <memory>
#include <vector>

#include "commands/CommandManager.h"

struct ColorSet;
class CToolbarWidgets;
class IFrameToolbars;

// A profile that reloads the stored layout (signing in applies the user's
// profile from the archive) takes the frames' toolbars and any open context
// toolbar down before the items they show are deleted, and builds the
// frames' toolbars again from the new layout.
class CProgramToolbars final : public ICommandLayoutListener {
public:
    CProgramToolbars();
    ~CProgramToolbars();
    CProgramToolbars(const CProgramToolbars&) = delete;
    CProgramToolbars& operator=(const CProgramToolbars&) = delete;

    // colors: the application's colour set, read whenever a glyph is tinted.
    void CreateIcons(const ColorSet* colors);
    void FreeIcons();
    void Install(CCommandManager& manager);
    void Uninstall();
    // The toolbars of the frames that exist at the time of a reload.
    void SetFrameToolbars(std::function<std::vector<IFrameToolbars*>()> frames) { m_frames = std::move(frames); }

    void OnLayoutUnloading() override;
    void OnLayoutLoaded() override;
    // The items of a loaded layout are new: what binds data to them (the
    // preset lists) binds again here, before the toolbars are made.
    std::function<void()> itemsMade;
    // The frames' toolbars made again from the items as they are now.
    void ReloadFrameToolbars();

private:
    std::unique_ptr<CToolbarWidgets> m_widgets;
    CCommandManager* m_manager = nullptr;
    std::function<std::vector<IFrameToolbars*>()> m_frames;
    bool m_ownsIcons = false;
};
