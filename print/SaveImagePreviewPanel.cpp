/*
 * Shows one of the figures it owns, pages among them, and renders them to files or the clipboard.
 * The owning window supplies the picture rectangle, render options and output size, and is told
 * when the page changes. For images still downloading, the panel registers a reference-counted
 * record whose callback posts a message back to the panel, which then redraws if that figure is
 * current. These records point at the figures, so each must be withdrawn before its figure is
 * freed. Saving works through all figures in order and keeps the paths it wrote.
 */
#include "print/SaveImagePreviewPanel.h"

#include <algorithm>
#include <filesystem>

#include "dicom/DcvImage.h"

#include "platform/Graphics.h"
#include "print/OverwriteWarningWnd.h"
#include "print/SaveImageRefresh.h"
#include "print/SavePath.h"
#include "settings/AppMessages.h"
#include "print/SaveImageWnd.h"
#include "settings/NotificationMessage.h"
#include "settings/PropertyManager.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

CSaveImagePreviewPanel::CSaveImagePreviewPanel(IToolbarMetrics* metrics, CSaveImageWnd& window)
    : CPreviewPanel(metrics), m_window(window) {
    SetDescriptionText("Preview image tools");
}

// The body runs before m_figures is destroyed, which Withdraw needs because it reaches the image
// through the record's figure.
CSaveImagePreviewPanel::~CSaveImagePreviewPanel() {
    for (SSaveImagePanelRefreshingData* refresh : m_refreshes) Withdraw(refresh);
}

bool CSaveImagePreviewPanel::Create(HWND parent) {
    // A window shown again makes its panel anew.
    Trackers().RemoveAll();
    // Cleared along with the trackers so that FollowPicture does not update a removed area if
    // CreatePanel fails.
    m_area = nullptr;
    if (!CreatePanel(parent, m_window.PreviewRect())) return false;
    m_area = new PreviewMouseTracking::CSaveImageBackgroundArea(*this, GetTileRect(0));
    Trackers().AddTracker(m_area);
    // Comes after CreatePanel because each record keeps the window handle it will post to.
    WatchDownloads();
    return true;
}

void CSaveImagePreviewPanel::AddFigure(std::unique_ptr<CFigureData> figure) {
    if (figure != nullptr) m_figures.push_back(std::move(figure));
    // An image added to a panel already shown is watched at once.
    if (GetSafeHwnd() != nullptr) WatchDownloads();
}

CFigureData* CSaveImagePreviewPanel::CurrentFigure() const {
    return m_current >= 0 && m_current < static_cast<int>(m_figures.size()) ? m_figures[size_t(m_current)].get() : nullptr;
}

// Can be called again after each added figure: ready images and figures that already have a record
// are passed over, so no figure is registered twice.
void CSaveImagePreviewPanel::WatchDownloads() {
    for (const auto& owned : m_figures) {
        CFigureData* figure = owned.get();
        CDcvImage* image = figure->GetImage();
        if (image == nullptr || ImageIsReady(image)) continue;
        if (std::any_of(m_refreshes.begin(), m_refreshes.end(),
                        [figure](SSaveImagePanelRefreshingData* r) { return r->Figure() == figure; }))
            continue;
        // Posting only queues the message and returns, so the drawing happens later in the panel's
        // own message handling and not inside the image's callback.
        auto* refresh = new SSaveImagePanelRefreshingData(GetSafeHwnd(), figure, [](HWND window, CFigureData* shown) {
            if (::IsWindow(window))
                ::PostMessage(window, appmsg::kSavePreviewArrived, reinterpret_cast<WPARAM>(shown), 0);
        });
        // This reference belongs to m_refreshes and is given back by Withdraw. If the image
        // refuses the callback, it is released at once and nothing is recorded, so a later call
        // may try again.
        refresh->AddRef();
        if (image->AddPumpCallback(refresh)) m_refreshes.push_back(refresh);
        else refresh->Release();
    }
}

// Forgets first so that the record posts nothing more, then unregisters it, and gives up the
// reference last because the record is still used until then. The caller must drop the pointer
// from m_refreshes.
void CSaveImagePreviewPanel::Withdraw(SSaveImagePanelRefreshingData* refresh) {
    refresh->Forget();
    if (CDcvImage* image = refresh->Figure()->GetImage()) image->RemovePumpCallback(refresh);
    refresh->Release();
}

void CSaveImagePreviewPanel::Repaint() {
    if (GetSafeHwnd() == nullptr) return;
    // Moves the panel first, so the repaint happens at the current picture size.
    FollowPicture();
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

// An index outside the list is ignored. `force` is for when the index stays the same but the
// figure behind it has changed, as after a deletion.
void CSaveImagePreviewPanel::SelectImage(int index, bool force) {
    if (index < 0 || index >= static_cast<int>(m_figures.size())) return;
    if (index == m_current && !force) return;
    m_current = index;
    m_window.UpdatePageControls();
    Repaint();
}

// The last remaining figure is never deleted, so the panel cannot be emptied this way.
void CSaveImagePreviewPanel::DeleteCurrentImage() {
    if (m_figures.size() < 2 || CurrentFigure() == nullptr) return;
    // Its download record goes before the figure does.
    const CFigureData* gone = m_figures[size_t(m_current)].get();
    std::erase_if(m_refreshes, [this, gone](SSaveImagePanelRefreshingData* refresh) {
        if (refresh->Figure() != gone) return false;
        Withdraw(refresh);
        return true;
    });
    m_figures.erase(m_figures.begin() + m_current);
    // Deleting the last of three figures moves the index from 2 to 1; deleting the first leaves it
    // at 0, which is now the following figure.
    if (m_current >= static_cast<int>(m_figures.size())) m_current = static_cast<int>(m_figures.size()) - 1;
    SelectImage(m_current, true);
}

bool CSaveImagePreviewPanel::PageByWheel(int delta) {
    if (m_figures.empty()) return false;
    // One notch towards the user is the next image.
    SelectImage(std::clamp(m_current + delta / -120, 0, static_cast<int>(m_figures.size()) - 1), false);
    return true;
}

// On destruction the records only fall silent; they stay in m_refreshes until the destructor
// withdraws them. The figure pointer in the arrival message is compared but not followed, since
// the message may come after that figure was deleted.
LRESULT CSaveImagePreviewPanel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY)
        for (SSaveImagePanelRefreshingData* refresh : m_refreshes) refresh->Forget();  // nothing is posted to a window gone
    if (msg == appmsg::kSavePreviewArrived) {
        // Other figures are drawn when they are shown.
        if (reinterpret_cast<CFigureData*>(wParam) == CurrentFigure() && GetSafeHwnd() != nullptr) {
            InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
            UpdateWindow(GetSafeHwnd());
        }
        return 0;
    }
    return CPreviewPanel::WindowProc(msg, wParam, lParam);
}

void CSaveImagePreviewPanel::FollowPicture() {
    if (GetSafeHwnd() == nullptr) return;
    const RECT picture = m_window.PreviewRect();
    RECT now{};
    GetWindowRect(GetSafeHwnd(), &now);
    POINT topLeft{now.left, now.top};
    // GetWindowRect answers in screen coordinates, while the picture rectangle is placed in the
    // parent's client area, so the corner is converted before the two are compared.
    ScreenToClient(GetParent(GetSafeHwnd()), &topLeft);
    if (topLeft.x == picture.left && topLeft.y == picture.top && now.right - now.left == picture.right - picture.left &&
        now.bottom - now.top == picture.bottom - picture.top)
        return;
    MoveTo(picture);
    Trackers().SetClientSize(SIZE{picture.right - picture.left, picture.bottom - picture.top});
    if (m_area != nullptr) Trackers().UpdateTracker(m_area);
}

CFigureData* CSaveImagePreviewPanel::GetFigure(int tile) { return tile == 0 ? CurrentFigure() : nullptr; }

bool CSaveImagePreviewPanel::HasTileMenu(int tile) { return tile == 0; }

void CSaveImagePreviewPanel::CollectTileMenuItems(std::vector<CTQChoiceMenu::SEntry>& items) {
    m_window.FillPreviewTools(items);
}

// The panel covers exactly the picture, so its single tile has the picture's size at the origin: a
// picture from (10, 20) to (210, 170) gives 0, 0, 200, 150.
RECT CSaveImagePreviewPanel::GetTileRect(int tile) {
    if (tile != 0) return RECT{};
    const RECT picture = m_window.PreviewRect();
    return RECT{0, 0, picture.right - picture.left, picture.bottom - picture.top};
}

void CSaveImagePreviewPanel::OnTileTool(int id) { m_window.RunPreviewTool(id); }

bool CSaveImagePreviewPanel::OnPanelWheel(int delta) { return PageByWheel(delta); }

void CSaveImagePreviewPanel::PaintPanel(gfx::CGraphics& g, SIZE client) {
    const gfx::RectF area{0, 0, float(client.cx), float(client.cy)};
    CFigureData* figure = CurrentFigure();
    // A successful Render paints the whole result and ends here. Otherwise the background is
    // filled, and the text is added only when there is a current figure.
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
    // Static because the function returns a reference, which must outlive the call. A reference to
    // a real path lasts only until SaveImages clears the list.
    static const std::string kNone;
    return m_written.empty() ? kNone : m_written.front();
}

bool CSaveImagePreviewPanel::CopyCurrentToClipboard() {
    CFigureData* figure = CurrentFigure();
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

// Returns false when an image is not ready, the user cancels or a file fails. Files written before
// a cancel or failure stay on disk and in m_written. Skipped files do not count as failure, so
// true can come with an empty list.
bool CSaveImagePreviewPanel::SaveImages(const std::string& pathTemplate, int type) {
    namespace fs = std::filesystem;
    m_written.clear();
    const std::vector<std::unique_ptr<CFigureData>>& figures = m_figures;
    // Nothing is touched while an image still downloads.
    for (const auto& figure : figures)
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
    // The one parameter field means quality for JPEG and compression mode for TIFF; other types
    // get -1.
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
        // The overload with an error code does not throw; if the check itself fails, the path
        // counts as free and the write is tried. Once overwriteAll is set, the check is not made
        // at all.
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
        // Skipped files advance the bar too: three images give 33, 66 and 100.
        progress.Update(static_cast<int32_t>(n * 100 / count));
    }
    progress.Close();
    return done;
}
