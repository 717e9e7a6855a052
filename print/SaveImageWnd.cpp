/*
 * Runs the save-image window, from filling its controls out of the stored settings to checking the
 * path and handing it to the preview panel, which writes the files. The controls themselves hold
 * the output size, zoom and switches; `OutputSize` and `Options` read them afresh, so what is
 * shown is what is saved. List and number edits meet in `OnInputChanged`, and `m_quiet` stops the
 * handlers from reacting to numbers and rows the code sets itself. The constructor makes the
 * panel, then adds the images, then builds the controls, because the later steps need the image
 * count and size; the panel's own window comes only in `OnInitDialog`. `OnOK` ends in one of two
 * roads chosen by `m_mode`: the clipboard, or files.
 */
#include "print/SaveImageWnd.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "annotations/PreviewFigureOps.h"
#include "dicom/DcvImage.h"
#include "imaging/DicomImage.h"
#include "imaging/DicomImagePixels.h"
#include "resources/StringTable.h"
#include "platform/ImageFiles.h"
#include "print/OverwriteWarningWnd.h"
#include "print/SaveImageRefresh.h"
#include "settings/AppMessages.h"
#include "settings/NotificationMessage.h"
#include "settings/PropertyManager.h"
#include "viewport/PreviewMouseTracking.h"
#include "viewport/TileHost.h"
#include "viewport/TrackerManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// Parallel to `kSwitches`, and `Options` reads the switches by the same positions. A new or moved
// entry must change in all three places, or a setting is stored under another switch's path.
constexpr const char* kSwitchSettings[8] = {
    "Settings/SaveImage/UI/Invert",          "Settings/SaveImage/UI/ShowOverlays",
    "Settings/SaveImage/UI/ShowOrientations", "Settings/SaveImage/UI/ShowOrientationCube",
    "Settings/SaveImage/UI/ShowScaleRuler",  "Settings/SaveImage/UI/ShowAnnotations",
    "Settings/SaveImage/UI/ShowOverlayInfo", "Settings/SaveImage/UI/ShowPrivateInfo"};
constexpr const char* kPresetsSetting = "Settings/SaveImage/PredefinedResolution";
constexpr double kLargest = kLargestPresetSide;
constexpr const char* kError = "Error";

// Rounds to the nearest integer with halves away from zero, so 2.5 gives 3; the plain casts
// elsewhere in this code truncate instead.
int Rounded(double v) { return static_cast<int>(std::lround(v)); }

// The template's columns and rows (units): the right column starts here, the
// preview's box lies here, the rows under it and the buttons start here.
constexpr float kRightColumn = 19.25f, kPreviewTop = 1.1f, kPreviewWidth = 19.0f, kPreviewHeight = 19.5f,
                kBottomRow = 20.7f;

// The fallback counts only when the setting can't be read; a stored 0 is a real "off".
bool SettingFlag(CPropertyManager& settings, const char* path, bool fallback) {
    int32_t v = 0;
    return settings.GetInt(path, v, false) ? v != 0 : fallback;
}

}  // namespace

// Smallest size that about keeps the aspect: the shorter side is 1 and the longer one the rounded
// ratio. 512 x 1024 gives 1 x 2, and 300 x 200 gives 2 x 1 since 1.5 rounds up. Unlocked, square
// or empty sizes have no ratio to keep and give 1 x 1.
SIZE MinSizeForAspect(int w, int h, bool locked) {
    if (!locked || w == h || w <= 0 || h <= 0) return SIZE{1, 1};
    if (w < h) return SIZE{1, Rounded(double(h) / w)};
    return SIZE{Rounded(double(w) / h), 1};
}

// Counterpart of `MinSizeForAspect`: the longer side gets the limit `m`, the other its share,
// truncated. An image twice as wide as high gives m x m/2. `m` grows with an image larger than
// `kLargest`, so that the image's own size isn't shut out.
SIZE MaxSizeForAspect(int w, int h, bool locked) {
    const int m = std::max({w, h, static_cast<int>(kLargest)});
    if (!locked || w == h || w <= 0 || h <= 0) return SIZE{m, m};
    if (h < w) return SIZE{m, static_cast<int>(double(m) * h / w)};
    return SIZE{static_cast<int>(m / (double(h) / w)), m};
}

// A `mode` outside the known range falls back to `kSaveImage`.
CSaveImageWnd::CSaveImageWnd(IToolbarMetrics* metrics, HWND parent, CPropertyManager& settings,
                             std::vector<std::unique_ptr<CFigureData>> figures, std::string defaultName, SHost host,
                             int mode)
    : CQVDialog(kTemplateId, metrics, parent), m_settings(settings),
      m_mode(mode >= kSaveImage && mode <= kCopyToClipboard ? mode : kSaveImage), m_host(std::move(host)) {
    m_panel = std::make_unique<CSaveImagePreviewPanel>(metrics, *this);
    AddImages(std::move(figures));
    BuildControls(std::move(defaultName));
}

// The size offered as the image's own comes from the figure shown after adding, the first one.
// Without an image behind it `m_imageSize` stays as it was.
void CSaveImageWnd::AddImages(std::vector<std::unique_ptr<CFigureData>> figures) {
    for (auto& figure : figures) m_panel->AddFigure(std::move(figure));
    if (CFigureData* first = CurrentFigure())
        if (CDcvImage* image = first->GetImage()) m_imageSize = SIZE{image->GetColumns(), image->GetRows()};
}

// The result ends in '/' whatever the host answers, so callers can append a file name directly.
std::string CSaveImageWnd::DefaultFolder() const {
    std::string folder = m_host.defaultFolder ? m_host.defaultFolder() : std::string("./");
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Several images need the "#" placeholder for their numbers: base name "scan" with three images
// and the JPEG type gives "scan_#.jpg", a single one "scan.jpg".
std::string CSaveImageWnd::DefaultFileName() const {
    int32_t type = kImageFileJpeg;
    m_settings.GetInt("Settings/SaveImage/Extension", type, false);
    return m_baseName + (ImageCount() > 1 ? "_#" : "") + ImageFileExtension(type);
}

// List rows are built in the order of `m_presets`, so a row's index is also the preset's index.
// The other preset handlers rely on that.
int CSaveImageWnd::LoadResolutions() {
    std::string xml;  // the catalogue's default holds 256, 512 and 1024 square
    m_settings.GetXML(kPresetsSetting, xml, false);
    int chosen = 0;
    m_presets = ReadResolutionPresets(xml, chosen);
    std::vector<std::string> rows;
    for (const auto& p : m_presets) rows.push_back(p.Text());
    SetListItems(kPresets, rows);
    SetListChoice(kPresets, chosen);
    return chosen;
}

// Stores the row selected at this moment along with the presets, for `LoadResolutions` to select
// again.
void CSaveImageWnd::SaveResolutions() {
    m_settings.SetXML(kPresetsSetting, WriteResolutionPresets(m_presets, CurrentListChoice(kPresets)), false);
}

void CSaveImageWnd::BuildControls(std::string defaultName) {
    m_baseName = std::move(defaultName);
    // The path offered: the folder of the last save, then the name.
    std::string folder;
    m_settings.GetString("Settings/SaveImage/Folder", folder, false);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    SetItemText(kPath, (folder.empty() ? DefaultFolder() : folder) + DefaultFileName());
    SetForbiddenCharacters(kPath, "<>\"|?*\t");

    const int chosen = LoadResolutions();
    const SResolutionPreset& start = m_presets[static_cast<size_t>(chosen)];
    // A preset without a size stands for the image's own columns and rows.
    const SIZE size = start.hasSize ? SIZE{start.width, start.height} : m_imageSize;
    // `m_ratio` is height over width, here and wherever it is used. A width of 0 gives 1.0 rather
    // than a division by zero.
    m_ratio = size.cx > 0 ? double(size.cy) / size.cx : 1.0;
    SetNumber(kWidth, size.cx);
    SetNumber(kHeight, size.cy);
    int32_t lock = 1;
    m_settings.GetInt("Settings/SaveImage/Lock", lock, false);
    SetCheck(kLock, lock != 0 ? 1 : 0);
    SetNumber(kZoom, 0.0);  // the zoom always opens at 0
    SetNumberFormat(kZoom, "%.2f");
    // When a setting is missing, `i != 0` leaves switch 0 off and the others on.
    for (int i = 0; i < 8; ++i) SetCheck(kSwitches[i], SettingFlag(m_settings, kSwitchSettings[i], i != 0) ? 1 : 0);
    SetCheck(kSwitches[0], 0);  // "Invert grayscale" always opens off
    EnableControl(kAdd, false);
    EnableControl(kRemove, false);
    SetNumber(kPage, 1);
    SetItemText(kPageTotal, "/ " + std::to_string(ImageCount()));
    EnableControl(kPrevious, false);
    // The first image is shown at the start, so only a second one gives "next" something to do.
    EnableControl(kNext, ImageCount() > 1);
    EnableControl(kDelete, ImageCount() > 1);
}

// The panel withdraws its download records and destroys its figures as it goes.
CSaveImageWnd::~CSaveImageWnd() = default;

std::optional<SDialogTemplate> CSaveImageWnd::LoadTemplate() {
    std::optional<SDialogTemplate> found = FindDialogTemplate(kTemplateId);
    if (!found || m_mode != kCopyToClipboard) return found;
    // The path section goes; what stood under it in the right column moves up.
    constexpr float kPathRows = 3.4f;
    // Removal has to come before the shift below. The test for lines looks at `y`, and a line
    // moved up from 5.0 to 1.6 would then count as part of the path section and vanish too.
    std::erase_if(found->controls, [](const SDialogControl& c) {
        return c.id == kPath || c.id == kBrowse || (c.kind == SDialogControl::kLabel && c.text == "Path") ||
               (c.kind == SDialogControl::kLine && c.x >= kRightColumn && c.y < kPathRows);
    });
    // Only the right column between the path rows and the bottom row moves: a control at y 5.0
    // goes to 1.6, while the buttons from 20.7 down keep their place.
    for (SDialogControl& c : found->controls)
        if (c.x >= kRightColumn && c.y >= kPathRows && c.y < kBottomRow) c.y -= kPathRows;
    return found;
}

void CSaveImageWnd::OnInitDialog() {
    // Setting ranges and formats may report a number change; under `m_quiet` that is not taken for
    // the reader's typing.
    m_quiet = true;
    ApplyLockRanges();
    SetNumberRange(kPage, 1, static_cast<double>(ImageCount()));
    SetNumberFormat(kPage, "%.0f");
    m_quiet = false;
    UpdatePageControls();
    // The picture shows in a panel of its own, which watches the downloads.
    m_panel->Create(GetSafeHwnd());
    // Never smaller than the template.
    SetSizeLimits(TemplateWidthUnits(), -1.0f, TemplateHeightUnits(), -1.0f);
    // Comes after the panel has its window, since `Repaint` moves the panel only when that window
    // exists.
    PlaceForSize();
}

// How far a template control moves when the window has grown. With a growth of 4 by 2 units, a
// control at (20, 5) moves by (4, 0), one at (3, 21) by (2, 2) and one at (3, 0.5) by (2, 0). What
// starts inside the preview's rows of the left column stays put, because `PreviewBox` adds the
// growth to the box's size instead.
std::pair<float, float> CSaveImageWnd::TemplateShift(float x, float y) const {
    const float dy = y >= kBottomRow ? GrowthY() : 0.0f;
    if (x >= kRightColumn) return {GrowthX(), dy};
    // The left column's rows stay centred over the box.
    return {y < kPreviewTop || y >= kBottomRow ? GrowthX() / 2 : 0.0f, dy};
}

void CSaveImageWnd::PlaceForSize() {
    if (!PlaceForGrowth()) return;
    Repaint();
}

// Brings the page row in line with the panel's list. `n` is 1-based: image 0 of 3 shows 1 and "/
// 3", with "previous" off and "next" on.
void CSaveImageWnd::UpdatePageControls() {
    const int count = static_cast<int>(ImageCount()), n = CurrentImage() + 1;
    EnableControl(kPrevious, n >= 2);
    EnableControl(kNext, n < count);
    EnableControl(kDelete, count > 1);
    m_quiet = true;
    // The upper end is at least 1, so the range isn't turned around when the list is empty.
    SetNumberRange(kPage, 1, std::max(1, count));
    ShowNumber(kPage, n);
    m_quiet = false;
    ShowText(kPageTotal, "/ " + std::to_string(count));
}

LRESULT CSaveImageWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The wheel reaches the window that has the focus: over the preview it
    // pages.
    if (msg == WM_MOUSEWHEEL && ImageCount() > 0) {
        // `WM_MOUSEWHEEL` carries screen coordinates, unlike the other mouse messages, so the
        // point is converted before it is compared with the box.
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(GetSafeHwnd(), &at);
        const RECT box = PreviewBox();
        // The box's right and bottom edges are exclusive. When `PageByWheel` declines, the message
        // goes on to the base class.
        if (at.x >= box.left && at.x < box.right && at.y >= box.top && at.y < box.bottom &&
            PageByWheel(GET_WHEEL_DELTA_WPARAM(wParam)))
            return 0;
    }
    if (msg == WM_SIZE) {
        // The base class handles the new size first, and the controls are placed after it. A size
        // message that arrives before `OnInitDialog` has made the panel's window skips the
        // placing.
        const LRESULT result = CQVDialog::WindowProc(msg, wParam, lParam);
        if (m_panel != nullptr && m_panel->GetSafeHwnd() != nullptr) PlaceForSize();
        return result;
    }
    return CQVDialog::WindowProc(msg, wParam, lParam);
}

void CSaveImageWnd::ResetPreviewLight() {
    if (CFigureData* figure = CurrentFigure()) {
        figure->ResetLight();
        Repaint();
    }
}

void CSaveImageWnd::FitPreviewToWindow() {
    if (CFigureData* figure = CurrentFigure()) {
        // Clears only the lowest bit of `zoomMode`; its other bits survive.
        figure->zoomMode &= ~1;
        Repaint();
    }
}

// The entries carry command ids, which is why `RunPreviewTool` can hand them straight to
// `OnCommand`. Deleting is offered only while another image remains.
void CSaveImageWnd::FillPreviewTools(std::vector<CTQChoiceMenu::SEntry>& tools) const {
    tools.push_back({kResetLight, "Reset window/level"});
    tools.push_back({kFitTo, "Set fit to window"});
    if (ImageCount() > 1) tools.push_back({kDelete, "Delete selected image", -1, true});
}

std::vector<CTQChoiceMenu::SEntry> CSaveImageWnd::PreviewTools() const {
    std::vector<CTQChoiceMenu::SEntry> tools;
    FillPreviewTools(tools);
    return tools;
}

void CSaveImageWnd::RunPreviewTool(int id) { OnCommand(id); }

CTQChoiceMenu* CSaveImageWnd::OpenMenu() const { return m_panel != nullptr ? m_panel->OpenMenu() : nullptr; }

// Without a host to ask, a yes/no question counts as "no" and a plain message as "OK", so nobody's
// consent is assumed.
int CSaveImageWnd::Ask(const std::string& text, const std::string& caption, UINT style) const {
    return m_host.ask ? m_host.ask(GetSafeHwnd(), text, caption, style) : (style & kMbYesNo ? kIdNo : kIdOk);
}

SFigureRenderOptions CSaveImageWnd::Options() const {
    auto on = [this](int i) { return CurrentCheck(kSwitches[i]) > 0; };
    SFigureRenderOptions o;
    o.invert = on(0);
    o.showOverlays = on(1);
    o.showOrientations = on(2);
    o.showOrientationCube = on(3);
    o.showScaleRuler = on(4);
    o.showAnnotations = on(5);
    o.showOverlayInfo = on(6);
    o.showPrivateInfo = on(7);
    return o;
}

// Both sides are at least 1, and an unreadable field counts as 1. The ratios computed from this
// size depend on it, as they divide by either side.
SIZE CSaveImageWnd::OutputSize() const {
    return SIZE{std::max(1, Rounded(CurrentNumber(kWidth).value_or(1))),
                std::max(1, Rounded(CurrentNumber(kHeight).value_or(1)))};
}

// A 48th of the longer side, doubled for each whole step of zoom. For 960 x 480 that is 20 at zoom
// 0, 40 at 1 and 5 at -2. Zoom beyond two steps either way has no further effect.
double CSaveImageWnd::MetricsSizeFor(SIZE size) const {
    const double zoom = std::clamp(CurrentNumber(kZoom).value_or(0.0), -2.0, 2.0);
    return std::exp2(zoom) * std::max(size.cx, size.cy) / 48.0;
}

// The cast is there because this method is const and `TemplateRect` can't be called on a const
// window.
RECT CSaveImageWnd::PreviewBox() const {
    // The box of the template's preview label and what the reader made the
    // window grow.
    return const_cast<CSaveImageWnd*>(this)->TemplateRect(0.0f, kPreviewTop, kPreviewWidth + GrowthX(),
                                                          kPreviewHeight + GrowthY());
}

// The largest centred rectangle of the output's aspect inside the box. In a box of 400 x 400, an
// output of 512 x 1024 has r = 2 against q = 1, so d = (400 - 200) / 2 = 100 comes off left and
// right, leaving 200 x 400. A wider output loses top and bottom instead.
RECT CSaveImageWnd::PreviewRect() const {
    RECT box = PreviewBox();
    const int cw = box.right - box.left, ch = box.bottom - box.top;
    const SIZE out = OutputSize();
    const double r = double(out.cy) / out.cx, q = double(ch) / cw;
    if (r > q) {
        const int d = static_cast<int>((cw - ch / r) / 2);
        box.left += d, box.right -= d;
    } else if (r < q) {
        const int d = static_cast<int>((ch - cw * r) / 2);
        box.top += d, box.bottom -= d;
    }
    return box;
}

// The panel follows the picture before it is invalidated, since a new output size changes
// `PreviewRect`. The checks let this be called before either window exists.
void CSaveImageWnd::Repaint() {
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    if (m_panel != nullptr && m_panel->GetSafeHwnd() != nullptr) {
        m_panel->FollowPicture();
        InvalidateRect(m_panel->GetSafeHwnd(), nullptr, FALSE);
    }
}

// Leaves `m_quiet` off on return, even if the caller had switched it on. Quiet work that follows a
// call must set the flag again.
void CSaveImageWnd::ShowSize(int width, int height) {
    m_quiet = true;
    ShowNumber(kWidth, width);
    ShowNumber(kHeight, height);
    m_quiet = false;
}

// Takes the locked ratio from the size now in the fields and sets limits so that neither side can
// push the other past `kLargest` or below 1. At 500 x 1000 the ratio is 2: the width runs from 1
// to half of `kLargest`, the height from 2 to `kLargest`. Unlocked, the sides are independent, and
// an image larger than `kLargest` raises the limit.
void CSaveImageWnd::ApplyLockRanges() {
    const SIZE now = OutputSize();
    if (CurrentCheck(kLock) > 0) {
        m_ratio = double(now.cy) / now.cx;
        if (m_ratio > 1) {
            SetNumberRange(kWidth, 1, kLargest / m_ratio);
            SetNumberRange(kHeight, Rounded(m_ratio), kLargest);
        } else {
            SetNumberRange(kWidth, Rounded(1 / m_ratio), kLargest);
            SetNumberRange(kHeight, 1, m_ratio * kLargest);
        }
    } else {
        const double m = std::max({double(m_imageSize.cx), double(m_imageSize.cy), kLargest});
        SetNumberRange(kWidth, 1, m);
        SetNumberRange(kHeight, 1, m);
    }
}

// Rewrites all rows, because adding sorts the presets and moves indices. Under `m_quiet` the new
// selection doesn't run `OnPresetChosen`; -1 selects no row.
void CSaveImageWnd::RefreshPresets(int chosen) {
    std::vector<std::string> rows;
    for (const auto& p : m_presets) rows.push_back(p.Text());
    m_quiet = true;
    ShowListRows(kPresets, rows, chosen);
    m_quiet = false;
}

void CSaveImageWnd::OnCheckClicked(int id) {
    if (id == kLock) {
        m_quiet = true;
        ApplyLockRanges();
        // A locked choice may have bent the preset to the aspect then shown, so unlocking restores
        // the preset's exact numbers. This comes after the ranges are widened. Row 0 or no
        // selection keeps the size in the fields.
        if (CurrentCheck(kLock) <= 0) {
            const int chosen = CurrentListChoice(kPresets);
            if (chosen > 0 && chosen < static_cast<int>(m_presets.size()))
                ShowSize(m_presets[size_t(chosen)].width, m_presets[size_t(chosen)].height);
        }
        m_quiet = false;
    }
    Repaint();
}

void CSaveImageWnd::ResetToImageSize() {
    // "DICOM size": the image's own columns and rows.
    const bool locked = CurrentCheck(kLock) > 0;
    const SIZE lo = MinSizeForAspect(m_imageSize.cx, m_imageSize.cy, locked);
    const SIZE hi = MaxSizeForAspect(m_imageSize.cx, m_imageSize.cy, locked);
    // The ranges go in before the numbers, so the image's size is shown under its own limits and
    // not those of the size before.
    SetNumberRange(kWidth, lo.cx, hi.cx);
    SetNumberRange(kHeight, lo.cy, hi.cy);
    ShowSize(m_imageSize.cx, m_imageSize.cy);
}

void CSaveImageWnd::OnListChoice(int id) { OnInputChanged(id); }

void CSaveImageWnd::OnNumberChanged(int id) { OnInputChanged(id); }

void CSaveImageWnd::OnInputChanged(int id) {
    if (id == kPresets) OnPresetChosen();
    else OnSizeOrPageChanged(id);
}

void CSaveImageWnd::OnPresetChosen() {
    if (m_quiet) return;
    const int chosen = CurrentListChoice(kPresets);
    if (chosen < 0 || chosen >= static_cast<int>(m_presets.size())) return;
    const SResolutionPreset& p = m_presets[size_t(chosen)];
    const bool locked = CurrentCheck(kLock) > 0;
    m_quiet = true;
    if (!p.hasSize) {
        ResetToImageSize();
        // The row without a size can't be removed; the remove command in `OnCommand` refuses it as
        // well.
        EnableControl(kRemove, false);
    } else {
        EnableControl(kRemove, true);
        EnableControl(kAdd, false);
        if (!locked) {
            ShowSize(p.width, p.height);
        } else {
            const SIZE now = OutputSize();
            const double r = double(now.cy) / now.cx;
            const double heightMost = kLargest, widthMost = kLargest;
            // With the lock on, the aspect shown wins over the preset's, and the preset's side
            // goes to the shorter side. Shown 600 x 300 (r = 0.5), preset 512 x 512: w = 512 / 0.5
            // = 1024, giving 1024 x 512. If the computed side reaches `kLargest`, the preset
            // bounds the longer side instead, giving 512 x 256. The first branch does the same for
            // upright sizes.
            if (now.cx < now.cy) {
                const int h = static_cast<int>(p.width * r);
                if (h < heightMost) ShowSize(p.width, h);
                else ShowSize(static_cast<int>(p.height / r), p.height);
            } else {
                const int w = static_cast<int>(p.height / r);
                if (w < widthMost) ShowSize(w, p.height);
                else ShowSize(p.width, static_cast<int>(p.width * r));
            }
        }
    }
    m_quiet = false;
    Repaint();
}

// Programmatic changes stop at the first test. Fields other than page, width and height, such as
// the zoom, only need the repaint at the end.
void CSaveImageWnd::OnSizeOrPageChanged(int id) {
    if (m_quiet) return;
    if (id == kPage) {
        // The field counts from 1, the panel from 0.
        SelectImage(Rounded(CurrentNumber(kPage).value_or(1)) - 1);
        return;
    }
    if (id == kWidth || id == kHeight) {
        // A typed size is no preset.
        m_quiet = true;
        ShowListRows(kPresets, ListRows(kPresets), -1);
        EnableControl(kAdd, true);
        EnableControl(kRemove, false);
        // The other side follows from `m_ratio`, not from the fields, as one of them already holds
        // the typed value. With a ratio of 0.5, typing width 800 gives height 400, and typing
        // height 300 gives width 600. Fractions are cut off.
        if (CurrentCheck(kLock) > 0) {
            const SIZE now = OutputSize();
            if (id == kWidth) ShowNumber(kHeight, static_cast<int>(now.cx * m_ratio));
            else ShowNumber(kWidth, static_cast<int>(now.cy / m_ratio));
        }
        m_quiet = false;
    }
    Repaint();
}

void CSaveImageWnd::Browse() {
    const std::string text = CurrentText(kPath);
    const size_t slash = text.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    std::error_code error;
    // A folder that isn't there yet can't be opened in the chooser, so the default one stands in.
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        folder = DefaultFolder();
    // 5 marks an extension that is not among the known types. It is no valid row for the chooser,
    // which then starts at type 0.
    int type = 5;
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) type = FindImageFileType(std::string_view(name).substr(dot));
    SFileChooserRequest request;
    request.title = "Save image";
    request.folder = folder;
    request.name = name;
    request.types = ImageFileTypes();
    request.type = type == 5 ? 0 : type;
    SFileChooserAnswer answer;
    // Cancelling leaves the path field untouched.
    if (!GetFileChooser().ChooseFile(GetSafeHwnd(), request, &answer)) return;
    std::string chosen = answer.path;
    // A dot counts only after the last slash: in "/a.b/pic" it belongs to the folder, so the name
    // has no extension. An unknown ending is kept and the type's extension added behind it.
    const size_t chosenSlash = chosen.rfind('/'), dot = chosen.rfind('.');
    const bool known = dot != std::string::npos && (chosenSlash == std::string::npos || dot > chosenSlash) &&
                       FindImageFileType(std::string_view(chosen).substr(dot)) != 5;
    // A name without a known extension takes the chosen type's.
    if (!known) chosen += answer.type >= 0 && answer.type < 5 ? ImageFileExtension(answer.type) : ".jpg";
    ShowText(kPath, chosen);
}

void CSaveImageWnd::ShowSettings() {
    if (m_host.openSettings) m_host.openSettings(GetSafeHwnd(), "Images/Export");
    if (GetSafeHwnd()) FocusControl(kPath);
}

// Serves the window's buttons and the preview's tools alike, since both use the same ids.
void CSaveImageWnd::OnCommand(int id) {
    if (id == kBrowse) {
        Browse();
    } else if (id == kShowSettings) {
        ShowSettings();
    } else if (id == kPrevious) {
        SelectImage(CurrentImage() - 1);
    } else if (id == kNext) {
        SelectImage(CurrentImage() + 1);
    } else if (id == kDelete) {
        DeleteCurrentImage();
    } else if (id == kResetLight) {
        ResetPreviewLight();
    } else if (id == kFitTo) {
        FitPreviewToWindow();
    } else if (id == kAdd) {
        const SIZE now = OutputSize();
        const SResolutionPreset entry{true, static_cast<int>(now.cx), static_cast<int>(now.cy)};
        auto at = std::find(m_presets.begin(), m_presets.end(), entry);
        // A size already listed is selected, not added twice. When the list is full, nothing is
        // added and the buttons stay as they are.
        if (at == m_presets.end() && m_presets.size() < kMostResolutionPresets) {
            m_presets.push_back(entry);
            SortResolutionPresets(m_presets);
            // Sorting has moved the entries and `push_back` may have invalidated the iterator, so
            // the new entry is looked up again for its row.
            at = std::find(m_presets.begin(), m_presets.end(), entry);
        }
        if (at != m_presets.end()) {
            RefreshPresets(static_cast<int>(at - m_presets.begin()));
            EnableControl(kAdd, false);
            EnableControl(kRemove, true);
        }
    } else if (id == kRemove) {
        const int chosen = CurrentListChoice(kPresets);
        if (chosen > 0 && chosen < static_cast<int>(m_presets.size()) && m_presets[size_t(chosen)].hasSize) {
            m_presets.erase(m_presets.begin() + chosen);
            // The removed size stays in the width and height fields with no row selected, so "add"
            // is enabled to put it back.
            RefreshPresets(-1);
            EnableControl(kRemove, false);
            EnableControl(kAdd, true);
        }
    }
}

void CSaveImageWnd::SaveSettings() {
    SaveResolutions();
    m_settings.SetFloat("Settings/SaveImage/UIZoom", CurrentNumber(kZoom).value_or(0.0), false);
    for (int i = 0; i < 8; ++i) m_settings.SetInt(kSwitchSettings[i], CurrentCheck(kSwitches[i]) > 0 ? 1 : 0, false);
}

// The path is checked part by part, and a failed check or a refused question returns false before
// anything is stored or written.
bool CSaveImageWnd::OnOK() {
    namespace fs = std::filesystem;
    if (m_mode == kCopyToClipboard) {
        // Nothing of the window is stored on this road.
        if (!m_panel->CopyCurrentToClipboard()) {
            Ask("Could not copy image to the clipboard.", kError, kMbOk | kMbIconHand);
            return false;
        }
        // There may be no notification queue; the copy has succeeded all the same, so the result
        // is still true.
        if (INotificationQueue* queue = NotificationQueue()) {
            SNotificationMsgData record;
            record.title = LoadStringText(42847);
            record.text = LoadStringText(42848);
            record.timerMs = 3000;
            queue->PostNotification(record, 0);
            queue->RequestNotificationLayout();
        }
        return true;
    }
    const std::string text = CurrentText(kPath);
    if (text.empty()) {
        Ask("Please specify a path.", kError, kMbOk | kMbIconHand);
        return false;
    }
    // The names below are references into `parts`, so the corrections to folder, name and
    // extension carry through to the final path.
    SSavePathParts parts = SplitSavePath(text);
    std::string& folder = parts.folder;
    std::string& name = parts.name;
    std::string& extension = parts.extension;
    int& type = parts.type;
    if (folder.empty()) {
        folder = DefaultFolder();
        if (Ask("You did not specify a folder. Do you want to save the image(s) to " + folder + "?", kError,
                kMbYesNo | kMbIconQuestion) != kIdYes)
            return false;
    }
    if (type == 5) {
        if (Ask("The file extension you have specified is invalid.\nDo you want to change it to .jpg?", kError,
                kMbYesNo | kMbIconQuestion) != kIdYes)
            return false;
        extension = ".jpg", type = kImageFileJpeg;
    }
    if (name.empty()) {
        Ask("Please specify a filename.", kError, kMbOk | kMbIconHand);
        return false;
    }
    switch (CleanFileName(name)) {
    case 1: Ask("Filename can't contain only white spaces.", kError, kMbOk | kMbIconHand); return false;
    case 2: Ask("Filename can't contain only dots.", kError, kMbOk | kMbIconHand); return false;
    case 3:
        Ask("The filename you specified is invalid.\nFilenames may not contain the following characters: "
            "\\/:*?\"<>|",
            kError, kMbOk | kMbIconHand);
        return false;
    default: break;
    }
    // Without a "#" all images would go to one and the same path, so "scan" becomes "scan_#". This
    // precedes `FileNameFits`, which therefore tests the name in its final form.
    if (ImageCount() > 1 && name.find('#') == std::string::npos) name += "_#";
    // A name the file system refuses would fail at the first file.
    if (!FileNameFits(name, extension, ImageCount())) {
        Ask("The filename you specified is invalid.\nFilenames may not contain the following characters: "
            "\\/:*?\"<>|",
            kError, kMbOk | kMbIconHand);
        return false;
    }
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        if (Ask("The specified folder does not exist:\n" + folder + "\nDo you want to create it now?", "Save image",
                kMbYesNo | kMbIconQuestion) != kIdYes)
            return false;
        // Every missing level in order from the root; the levels made stay
        // when one fails.
        for (const std::string& level : FolderLevels(folder)) {
            // `create_directory` makes a single level and also returns false for one that exists,
            // so existing levels are skipped first. The overloads with an error code report a
            // failure instead of throwing.
            if (fs::is_directory(level, error)) continue;
            if (!fs::create_directory(level, error)) {
                Ask("Failed to create the folder " + folder, kError, kMbOk | kMbIconHand);
                return false;
            }
        }
    }
    const std::string path = folder + name + extension;
    ShowText(kPath, path);
    // Stored before the files are written, so the folder, type and switches are remembered even
    // when the reader cancels or a file fails.
    m_settings.SetString("Settings/SaveImage/Folder", folder, false);
    m_settings.SetInt("Settings/SaveImage/Extension", type, false);
    SaveSettings();
    if (!m_panel->SaveImages(path, type)) return false;
    int32_t openFolder = 0;
    m_settings.GetInt("Settings/SaveImage/OpenFolder", openFolder, false);
    if (openFolder != 0 && m_host.openFolder) m_host.openFolder(folder);
    return true;
}

// Without a host to run the box the answer is `kCancel`. Otherwise the host gets a function that
// makes the box once it knows the owner window; text and caption are captured by copy, so the
// function doesn't depend on these locals.
int CSaveImageWnd::AskOverwrite(const std::string& path) {
    if (!m_host.runBox) return COverwriteWarningWnd::kCancel;
    const std::string text = COverwriteWarningWnd::TextFor(path), caption(LoadStringText(40003));
    // The box takes the window's own metrics.
    return m_host.runBox(
        GetSafeHwnd(), text, caption,
        [this, text, caption](IToolbarMetrics*, HWND owner) -> std::unique_ptr<CTQMessageBox> {
            auto box = std::make_unique<COverwriteWarningWnd>(GetMetrics());
            // A box that can't be set up is given back as null rather than half made.
            if (!box->Setup(owner, text, caption)) return nullptr;
            return box;
        },
        COverwriteWarningWnd::kCancel);
}
