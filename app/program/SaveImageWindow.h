#pragma once
// The save-image window ("Save image", dialog 42826) of "SaveImage": the
// active tile's picture shown as it will be written, the path, the pixel
// size with its presets ("Settings/SaveImage/PredefinedResolution") and its
// aspect lock, the overlay zoom and the eight display switches
// ("Settings/SaveImage/UI/*"). Save checks and completes the path, makes
// missing folders, stores the choices and writes the picture; the window
// stays open after every refusal. Cancel stores the presets, the zoom and
// the switches, never the folder or the type. User-interface thread.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "annotations/FigureData.h"
#include "app/dialogs/QVDialog.h"
#include "settings/ResolutionPresets.h"

class CPropertyManager;

// The file types the window writes, by the extension typed (with its dot,
// case-sensitive): 2 JPEG (".jpg", ".jpeg"), 3 PNG, 4 TIFF (".tif",
// ".tiff"); 5 for any other.
int FindImageFileType(std::string_view extension);
// The extension a stored type code gets: ".png", ".tif", else ".jpg".
const char* StoredTypeExtension(int type);

// The smallest and largest width and height a size may take with the lock.
SIZE MinSizeForAspect(int width, int height, bool locked);
SIZE MaxSizeForAspect(int width, int height, bool locked);

class CSaveImageWindow final : public CQVDialog {
public:
    static constexpr int kTemplateId = 42826;
    static constexpr int kPreview = 1000, kPath = 1002, kPresets = 1004, kWidth = 1005, kHeight = 1006, kZoom = 1007;
    static constexpr int kAdd = 1692, kRemove = 1693, kLock = 1694;
    // The switches in the order of the window (and of their settings).
    static constexpr int kSwitches[8] = {1247, 972, 977, 976, 979, 951, 964, 1714};

    struct SHost {
        // A message box over the window: the answer (kIdYes, kIdNo, kIdOk).
        std::function<int(const std::string& text, const std::string& caption, UINT style)> ask;
        // The user's home folder with a trailing "/".
        std::function<std::string()> defaultFolder;
    };
    // `figure` is the copy of the tile to save; it outlives the window.
    CSaveImageWindow(IToolbarMetrics* metrics, HWND parent, CPropertyManager& settings, CFigureData& figure,
                     std::string defaultName, SHost host);

    // Stores the presets, the zoom and the switches (Save and Cancel both).
    void SaveSettings();
    // After a run: the file written (empty when none).
    const std::string& WrittenPath() const { return m_written; }
    // The options the switches give now.
    SFigureRenderOptions Options() const;
    // The output size now (the inputs rounded).
    SIZE OutputSize() const;
    // The size of one metrics unit in an output of that size at the zoom.
    double MetricsSizeFor(SIZE size) const;
    // The part of the preview box the picture takes (client pixels).
    RECT PreviewRect() const;

    void PaintOverlay(gfx::CGraphics& graphics) override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    void OnCommand(int id) override;
    void OnCheckClicked(int id) override;
    void OnListChoice(int id) override;
    void OnNumberChanged(int id) override;

private:
    int Ask(const std::string& text, const std::string& caption, UINT style) const;
    void ShowSize(int width, int height);
    void ApplyLockRanges();
    void RefreshPresets(int chosen);
    void Repaint();

    CPropertyManager& m_settings;
    CFigureData& m_figure;
    SHost m_host;
    std::vector<SResolutionPreset> m_presets;
    SIZE m_imageSize{};
    double m_ratio = 1.0;
    bool m_quiet = false;  // the window's own changes of the size run no handler
    std::string m_written;
};
