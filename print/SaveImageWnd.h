#pragma once
// The save-image window ("Save image", dialog 42826) of "SaveImage",
// "SaveStack" and "SaveSeries": the images collected, shown one at a time as
// they will be written (paged with the arrows, the page number or the wheel
// over the preview; "Delete" drops one), the path, the pixel
// size with its presets ("Settings/SaveImage/PredefinedResolution") and its
// aspect lock, the overlay zoom and the eight display switches
// ("Settings/SaveImage/UI/*"). Save checks and completes the path, makes
// missing folders, stores the choices and writes every image ("#" in the
// path is the image's number, "_#" is added for several) under a progress
// notification, asking before it replaces a file; the window stays open
// after every refusal, cancel or failure. Cancel stores the presets, the zoom and
// the switches, never the folder or the type. User-interface thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "annotations/FigureData.h"
#include "app/dialogs/QVDialog.h"
#include "platform/ImageFiles.h"
#include "print/SaveImagePreviewPanel.h"
#include "print/SavePath.h"
#include "settings/ResolutionPresets.h"
#include "widgets/ChoiceMenu.h"
#include "widgets/FileChooser.h"
#include "widgets/MessageBox.h"

class CPropertyManager;
class SSaveImagePanelRefreshingData;


// The smallest and largest width and height a size may take with the lock.
SIZE MinSizeForAspect(int width, int height, bool locked);
SIZE MaxSizeForAspect(int width, int height, bool locked);

class CSaveImageWnd final : public CQVDialog {
public:
    static constexpr int kTemplateId = 42826;
    static constexpr int kPreview = 1000, kPath = 1002, kPresets = 1004, kWidth = 1005, kHeight = 1006, kZoom = 1007;
    static constexpr int kAdd = 1692, kRemove = 1693, kLock = 1694;
    static constexpr int kPage = 1001, kPageTotal = 1003, kPrevious = 1690, kNext = 1691, kDelete = 1696;
    static constexpr int kBrowse = 42681, kShowSettings = 42844;
    static constexpr int kResetLight = 1246, kFitTo = 1241;
    // What the window was opened for: the images it collects and, in the
    // last, that Save copies the shown image to the clipboard (no path).
    enum EMode { kSaveImage, kSaveStack, kSaveSeries, kSavePrompt, kCopyToClipboard };
    // The switches in the order of the window (and of their settings).
    static constexpr int kSwitches[8] = {1247, 972, 977, 976, 979, 951, 964, 1714};

    struct SHost {
        // A message box over the window (`owner`): the answer (kIdYes, kIdNo, kIdOk).
        std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT style)> ask;
        // The user's home folder with a trailing "/".
        std::function<std::string()> defaultFolder;
        // Runs a box the window makes (`make`, over the owner it is given;
        // the text and caption are the log's) modally over the window: its
        // answer, or `closed` when none was made. The overwrite question
        // (COverwriteWarningWnd) runs through it.
        using BoxMaker = std::function<std::unique_ptr<CTQMessageBox>(IToolbarMetrics* metrics, HWND owner)>;
        std::function<int(HWND owner, const std::string& text, const std::string& caption, BoxMaker make, int closed)>
            runBox;
        // Shows the folder in the desktop's file manager
        // ("Settings/SaveImage/OpenFolder" after a run that completed).
        std::function<void(const std::string& folder)> openFolder;
        // Opens the settings window over `owner` at a page ("Show settings":
        // "Images/Export", the JPEG quality, the TIFF compression and whether
        // the folder opens after a save).
        std::function<void(HWND owner, const std::string& page)> openSettings;
    };
    // `figures` are the copies to save, in order (at least one); the preview
    // panel takes them and they go with it. `defaultName` is the name
    // offered without "_#" or type.
    CSaveImageWnd(IToolbarMetrics* metrics, HWND parent, CPropertyManager& settings,
                  std::vector<std::unique_ptr<CFigureData>> figures, std::string defaultName, SHost host,
                  int mode = kSaveImage);
    int Mode() const { return m_mode; }
    ~CSaveImageWnd() override;

    // The images left (Delete drops some) and the one shown (0-based): the
    // preview panel's.
    size_t ImageCount() const { return m_panel->ImageCount(); }
    int CurrentImage() const { return m_panel->CurrentImage(); }
    CFigureData* CurrentFigure() const { return m_panel->CurrentFigure(); }
    // Shows the image at `index`; an index outside the list changes nothing.
    void SelectImage(int index) { m_panel->SelectImage(index, false); }
    // Drops the image shown (it is destroyed); the last one stays.
    void DeleteCurrentImage() { m_panel->DeleteCurrentImage(); }
    // The files the last run of the panel's writer wrote, in order.
    const std::vector<std::string>& WrittenPaths() const { return m_panel->WrittenPaths(); }

    // The preview tools, on the image shown: its first window again; the
    // output fitted again (no pan or zoom).
    void ResetPreviewLight();
    void FitPreviewToWindow();
    // "Preview image tools", the menu of a short right click on the preview.
    void FillPreviewTools(std::vector<CTQChoiceMenu::SEntry>& tools) const;
    std::vector<CTQChoiceMenu::SEntry> PreviewTools() const;
    // A tool of that menu chosen.
    void RunPreviewTool(int id);
    // While that menu runs: the menu (null otherwise).
    CTQChoiceMenu* OpenMenu() const;
    // The wheel's notches page through the images; false without any.
    bool PageByWheel(int delta) { return m_panel->PageByWheel(delta); }
    // The preview's panel.
    CSaveImagePreviewPanel* PreviewPanel() const { return m_panel.get(); }
    // Stores the presets, the zoom and the switches (Save and Cancel both).
    void SaveSettings();
    // The presets from "Settings/SaveImage/PredefinedResolution" into the
    // list (the row chosen), and the list back there.
    int LoadResolutions();
    void SaveResolutions();
    // The width and height of the image's own columns and rows, in the
    // ranges the lock gives them ("DICOM size").
    void ResetToImageSize();
    // The user's home folder with a trailing "/", and the name offered at
    // the opening: the opener's, "_#" for several images, the stored type's
    // extension.
    std::string DefaultFolder() const;
    std::string DefaultFileName() const;
    // After a run: the first file written (empty when none).
    const std::string& WrittenPath() const { return m_panel->WrittenPath(); }
    // The options the switches give now.
    SFigureRenderOptions Options() const;
    // The output size now (the inputs rounded).
    SIZE OutputSize() const;
    // The size of one metrics unit in an output of that size at the zoom.
    double MetricsSizeFor(SIZE size) const;
    // The preview's box, and the part of it the picture takes (client pixels).
    RECT PreviewBox() const;
    RECT PreviewRect() const;

protected:
    // Without the path section to copy to the clipboard.
    std::optional<SDialogTemplate> LoadTemplate() override;
    // The reader sizes the window; it opens at the template's size, its least.
    int CreationFlags() const override { return kMovable | kResizable; }
    // The preview's box takes the growth; the page row and the tool row stay
    // centred over it, the tool row and the buttons follow the bottom edge,
    // the right column the right edge.
    std::pair<float, float> TemplateShift(float x, float y) const override;
    void OnInitDialog() override;
    bool OnOK() override;
    void OnCommand(int id) override;
    void OnCheckClicked(int id) override;
    void OnListChoice(int id) override;
    void OnNumberChanged(int id) override;
    // A value of the window changed: the page number, the preset chosen,
    // the width, the height or the overlay zoom.
    void OnInputChanged(int id);
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    // The panel's writer works on the window's images, settings and questions.
    friend class CSaveImagePreviewPanel;
    // The figures to save (nulls dropped), and the controls' first values
    // (the path offered, presets, size, lock, switches, pages).
    void AddImages(std::vector<std::unique_ptr<CFigureData>> figures);
    void BuildControls(std::string defaultName);
    void UpdatePageControls();
    int Ask(const std::string& text, const std::string& caption, UINT style) const;
    // The overwrite question for the file: a COverwriteWarningWnd answer.
    int AskOverwrite(const std::string& path);
    void OnPresetChosen();
    void OnSizeOrPageChanged(int id);
    void ShowSize(int width, int height);
    void ApplyLockRanges();
    void RefreshPresets(int chosen);
    void Repaint();
    void Browse();
    void ShowSettings();
    // The controls and the preview placed for the window's size now.
    void PlaceForSize();

    CPropertyManager& m_settings;
    int m_mode = kSaveImage;
    std::string m_baseName;  // the name the opener offered
    SHost m_host;
    std::vector<SResolutionPreset> m_presets;
    SIZE m_imageSize{};
    double m_ratio = 1.0;
    bool m_quiet = false;  // the window's own changes of the size run no handler
    // The preview's panel: the picture and its mouse (a left drag pans the
    // image shown, a right drag changes its window and level, both buttons
    // zoom it, a short right click opens the preview tools).
    std::unique_ptr<CSaveImagePreviewPanel> m_panel;
};


