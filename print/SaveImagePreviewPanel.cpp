#include "print/SaveImagePreviewPanel.h"

#include <filesystem>

#include "platform/Graphics.h"
#include "print/OverwriteWarningWnd.h"
#include "print/SavePath.h"
#include "print/SaveImageWnd.h"
#include "settings/NotificationMessage.h"
#include "settings/PropertyManager.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

CSaveImagePreviewPanel::CSaveImagePreviewPanel(IToolbarMetrics* metrics, CSaveImageWnd& window)
    : CPreviewPanel(metrics), m_window(window) {
    SetDescriptionText("Preview image tools");
}

bool CSaveImagePreviewPanel::Create(HWND parent) {
    // A window shown again makes its panel anew.
    Trackers().RemoveAll();
    m_area = nullptr;
    if (!CreatePanel(parent, m_window.PreviewRect())) return false;
    m_area = new PreviewMouseTracking::CSaveImageBackgroundArea(*this, GetTileRect(0));
    Trackers().AddTracker(m_area);
    return true;
}

void CSaveImagePreviewPanel::FollowPicture() {
    if (GetSafeHwnd() == nullptr) return;
    const RECT picture = m_window.PreviewRect();
    RECT now{};
    GetWindowRect(GetSafeHwnd(), &now);
    POINT topLeft{now.left, now.top};
    ScreenToClient(GetParent(GetSafeHwnd()), &topLeft);
    if (topLeft.x == picture.left && topLeft.y == picture.top && now.right - now.left == picture.right - picture.left &&
        now.bottom - now.top == picture.bottom - picture.top)
        return;
    MoveTo(picture);
    Trackers().SetClientSize(SIZE{picture.right - picture.left, picture.bottom - picture.top});
    if (m_area != nullptr) Trackers().UpdateTracker(m_area);
}

CFigureData* CSaveImagePreviewPanel::GetFigure(int tile) { return tile == 0 ? m_window.CurrentFigure() : nullptr; }

bool CSaveImagePreviewPanel::HasTileMenu(int tile) { return tile == 0; }

void CSaveImagePreviewPanel::CollectTileMenuItems(std::vector<CTQChoiceMenu::SEntry>& items) {
    m_window.FillPreviewTools(items);
}

RECT CSaveImagePreviewPanel::GetTileRect(int tile) {
    if (tile != 0) return RECT{};
    const RECT picture = m_window.PreviewRect();
    return RECT{0, 0, picture.right - picture.left, picture.bottom - picture.top};
}

void CSaveImagePreviewPanel::OnTileTool(int id) { m_window.RunPreviewTool(id); }

bool CSaveImagePreviewPanel::OnPanelWheel(int delta) { return m_window.PageByWheel(delta); }

void CSaveImagePreviewPanel::PaintPanel(gfx::CGraphics& g, SIZE client) {
    const gfx::RectF area{0, 0, float(client.cx), float(client.cy)};
    CFigureData* figure = m_window.CurrentFigure();
    if (figure != nullptr && ImageIsReady(figure->GetImage()) &&
        figure->Render(RECT{0, 0, client.cx, client.cy}, m_window.MetricsSizeFor(client), g, m_window.Options()))
        return;
    g.FillRectangle(KitColor(*Metrics(), kToolbarBackgroundDarkColor), area);
    if (figure == nullptr) return;
    gfx::StringFormat format;
    format.align = gfx::StringAlignment::Center;
    format.lineAlign = gfx::StringAlignment::Center;
    g.DrawString("Downloading...", Metrics()->GetFont(), area, format, KitColor(*Metrics(), kToolbarTextColor));
}

const std::string& CSaveImagePreviewPanel::WrittenPath() const {
    static const std::string kNone;
    return m_written.empty() ? kNone : m_written.front();
}

bool CSaveImagePreviewPanel::CopyCurrentToClipboard() {
    CFigureData* figure = m_window.CurrentFigure();
    if (figure == nullptr) return false;
    const SIZE size = m_window.OutputSize();
    return figure->RenderToClipboard(size, m_window.MetricsSizeFor(size), m_window.Options());
}

bool CSaveImagePreviewPanel::RenderImageToFile(CFigureData& figure, const RECT& rect,
                                               const SFigureRenderOptions& options, const SImageFileRequest& target) {
    const SIZE size{rect.right - rect.left, rect.bottom - rect.top};
    // The figure tells the reader itself when the file cannot be written.
    return figure.RenderToFile(size, m_window.MetricsSizeFor(size), options, target);
}

bool CSaveImagePreviewPanel::SaveImages(const std::string& pathTemplate, int type) {
    namespace fs = std::filesystem;
    m_written.clear();
    const std::vector<CFigureData*>& figures = m_window.m_figures;
    // Nothing is touched while an image still downloads.
    for (CFigureData* figure : figures)
        if (!ImageIsReady(figure->GetImage())) {
            m_window.Ask("Save images request cannot be completed because not all images have finished downloading.",
                         "Save images error", kMbOk | kMbIconHand);
            return false;
        }
    SImageFileRequest request;
    request.type = type;
    int32_t quality = 100, compression = kTiffNone;
    m_window.m_settings.GetInt("Settings/SaveImage/JPEGQuality", quality, false);
    m_window.m_settings.GetInt("Settings/SaveImage/TIFFCompressionMode", compression, false);
    request.parameter = type == kImageFileJpeg ? quality : type == kImageFileTiff ? compression : -1;
    const SIZE size = m_window.OutputSize();
    const RECT output{0, 0, size.cx, size.cy};
    const SFigureRenderOptions options = m_window.Options();
    CNotificationMessage progress("Saving image(s)", "Saving image(s). Please wait.", "Image(s) saved.",
                                  CNotificationMessage::kProgressBar, true);
    bool overwriteAll = false, skipAll = false, done = true;
    const size_t count = figures.size();
    for (size_t n = 1; n <= count; ++n) {
        const std::string path = ImageFilePath(pathTemplate, n);
        std::error_code error;
        bool skip = false;
        if (!overwriteAll && fs::exists(path, error)) {
            if (skipAll) {
                skip = true;
            } else {
                const int answer = m_window.AskOverwrite(path);
                if (answer == COverwriteWarningWnd::kOverwriteAll) overwriteAll = true;
                else if (answer == COverwriteWarningWnd::kSkip) skip = true;
                else if (answer == COverwriteWarningWnd::kSkipAll) skipAll = skip = true;
                else if (answer != COverwriteWarningWnd::kOverwrite) {
                    progress.SetFinalText("Cancelled.");
                    done = false;
                    break;
                }
            }
        }
        if (!skip) {
            request.path = path;
            if (!RenderImageToFile(*figures[n - 1], output, options, request)) {
                progress.SetFinalText("Error");
                done = false;
                break;
            }
            m_written.push_back(path);
        }
        progress.Update(static_cast<int32_t>(n * 100 / count));
    }
    progress.Close();
    return done;
}
