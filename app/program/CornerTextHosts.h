#pragma once
// The program's side of the corner texts: every tile gets the text layout of
// its image's modality row from the application's templates and draws it in
// its corner-text layer; "SetShowImageInfo" (and "ToggleShowImageInfo")
// switch the texts of all tiles; a figure drawn outside a tile (export)
// gets the same templates. User-interface thread.
#include <functional>

#include "annotations/FigureData.h"
#include "app/shell/DisplaySwitches.h"
#include "viewport/TileCornerTexts.h"

class CCommandManager;
class CPropertyManager;
class CTagTextCreatorSet;
class CTileImg;
class CTileTextLayout;
class ITQCom;
struct ColorSet;

class CProgramCornerTexts final : public ITileCornerTexts, public IFigureCornerText {
public:
    CProgramCornerTexts(CTagTextCreatorSet& templates, CPropertyManager& settings, const ColorSet& colours,
                        CCommandManager* commands);
    ~CProgramCornerTexts();
    // Installs the drawer and the switch's body (null registry: the drawer only).
    void Install(ITQCom* registry);
    void Uninstall();

    bool AreShown(const CTileImg& tile) const override;
    void Draw(CTileImg& tile, const STileLayerContext& context) override;
    bool GetFreeSpan(CTileImg& tile, bool leftSide, int& top, int& bottom) override;
    std::vector<RECT> GetLineRects(CTileImg& tile, int line) override;
    // A layout of its own for one drawing, released afterwards.
    void DrawFigureText(HDC dc, const SInput& input) override;
    // The "Study Header" template of the study's modality, filled from the
    // study and its first image (empty without one).
    std::string StudyHeaderText(CDcvStudy& study);
    // The label of a study on a printed page or film: the "Print Header"
    // template of the study's modality row, filled from its first image (or
    // its first series, or the study alone); empty when the row lacks a
    // template.
    std::string StudyLabelText(CDcvStudy& study);

    // The tile's layout for its image's row, made or replaced as needed
    // (null without image or templates).
    CTileTextLayout* LayoutOf(CTileImg& tile);
    // Repaints every tile now (the switch, or the templates changed as a whole).
    void RepaintAll() {
        if (repaint) repaint();
    }
    // Invalidates and repaints the frames that show tiles (set by the program).
    std::function<void()> repaint;
    // "ShowOldCustomizeSettings": opens the DICOM fields page (set by the program).
    std::function<void()> showTemplateEditor;

    static constexpr int kShowOldCustomizeSettings = 1612;

    static constexpr int kShowImageInfo = kSwitchShowImageInfo;
    // The application's setter the switch goes through (null: store and repaint).
    CDisplaySwitches* switches = nullptr;
    // The overlay font size in pixels at a user-interface scale of 1.
    static constexpr float kFontSize = 13.0f;

private:
    CTagTextCreatorSet& m_templates;
    CPropertyManager& m_settings;
    const ColorSet& m_colours;
    CCommandManager* m_commands;
    ITQCom* m_registry = nullptr;
};
