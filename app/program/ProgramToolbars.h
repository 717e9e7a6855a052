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

#include <memory>

struct ColorSet;
class CCommandManager;
class CToolbarWidgets;

class CProgramToolbars {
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

private:
    std::unique_ptr<CToolbarWidgets> m_widgets;
    bool m_ownsIcons = false;
};
