#pragma once
// The thumbnail panels' view of the open document: its studies grouped by
// patient in the document's order, each series' picture from its image's
// thumbnail (or, before one came, its pixels), and the placing of a series
// into a grid cell by its panel state line.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "layout/ThumbnailTree.h"

class CDcvStudy;
class CDocumentHanging;
class CKeyImageCommands;
class CQVApp;
class CShellFrames;
class CTileImg;
template <class T>
class SInputData;

class CProgramThumbnails final : public IThumbnailSource {
public:
    // Null while no hanging exists (before start-up and after shutdown).
    void SetHanging(CDocumentHanging* hanging) { m_hanging = hanging; }
    void SetApp(CQVApp* app) { m_app = app; }
    void SetFrames(CShellFrames* frames) { m_frames = frames; }
    // The key-image menus' commands (null: the menus offer none of them).
    void SetKeyImageCommands(CKeyImageCommands* commands) { m_keyImages = commands; }

    // The study closes: it is left out from now on (until it has left the
    // document, after which its address may come back as another study).
    void ForgetStudy(CDcvStudy* study) { m_closing.insert(study); }

    std::vector<SThumbnailPatientEntry> Patients() override;
    SThumbnailSettings Settings() override;
    bool RenderPicture(CDcvImage& image, gfx::CBitmap& into) override;
    bool PictureMayBeReady(CDcvImage& image) override;
    std::string GroupHeader(CDcvGroup& group, CDcvImage* image) override;
    std::vector<std::string> StudyHeader(CDcvStudy& study) override;
    bool PlaceGroup(CDcvGroup& group, CGridCell* cell, int flags) override;
    // The temporary panel comes from the group's state line through the
    // cell's page factory, as a placed series would.
    bool HandGroupToPluginCell(CDcvGroup& group, CGridCell& cell) override;
    bool ShowImageInCell(CDcvImage& image, CGridCell* cell) override;
    CGridCell* CellAtScreenPoint(POINT screen) override;
    // The series line and the image's place in the series.
    std::string GroupTooltip(CDcvGroup& group, CDcvImage& image) override;
    void ClearPendingRightClick() override;
    void ShowContextMenu(HWND window, POINT screen) override;
    // A state's figure through the figure's own rendering.
    bool RenderFigure(IPSFigure& figure, gfx::CBitmap& into) override;
    // The state's images (or the figure's) stacked into the cell, shown
    // as the state shows them.
    bool PlaceState(CDcvStudy& study, CPSData& state, IPSFigure* figure, CGridCell* cell, int flags) override;
    // The state's images stacked into a panel made for the drop, shown as
    // the state shows them.
    bool HandStateToPluginCell(CDcvStudy& study, CPSData& state, IPSFigure* figure, CGridCell& cell) override;
    void ShowStudyObjects(CDcvStudy& study, int stackMode, const std::string& page) override;
    void ShowStudyObjectsInCell(CDcvStudy& study, int stackMode, CGridCell* cell) override;
    void SendState(CDcvStudy& study, CPSData& state) override;
    bool StudyOpen(const CDcvStudy* study) override;
    bool AskYesNo(int textId, int captionId, const std::string& key) override;
    // A state on its way to the archive (queued or sending) stays: its
    // upload still reads it.
    bool DeleteState(CDcvStudy& study, CPSData& state) override;
    bool KeyImagesEditable(CDcvStudy& study) override;
    bool RemoveKeyImage(CDcvStudy& study, IPSFigure* figure) override;
    void ReloadThumbnails() override;
    int ImageUploadState(CDcvImage& image) override;
    // A panel of a shown page, in its normal display, holds a view of the image.
    bool ImageDisplayed(CDcvImage& image) override;
    // The application's collaboration session is joined and does not give
    // this viewer control.
    bool PeerHoldsControl() override;
    // Only to a signed-in archive, and only images not already on their way.
    bool SendMadeImages(CDcvGroup* group, CDcvImage* image) override;
    // Through `deleteCreatedImage`, one image after the other.
    bool DeleteMadeImages(CDcvGroup* group, CDcvImage* image) override;
    void KeyImageMenuOpened(CDcvStudy& study, CPSData& state, IPSFigure* figure) override;
    // The current tile the strips follow (null before the viewer's inputs
    // exist and after they went).
    void SetSelectedTile(SInputData<CTileImg*>* tile) { m_selectedTile = tile; }
    SInputData<CTileImg*>* SelectedTileValue() override { return m_selectedTile; }
    // The study downloads running now: the study key each fetches, the
    // objects expected (0 until the archive announced them) and received.
    struct SStudyDownload {
        std::string studyKey;
        int64_t expected = 0, received = 0;
    };
    std::function<std::vector<SStudyDownload>()> runningDownloads;
    // The study header's text, lines parted by "\n" (set by the program).
    std::function<std::string(CDcvStudy& study)> studyHeaderText;
    // The downloads of a study-list record among them (its first part under
    // its load key, a second part under its study key), summed; false when
    // none runs.
    static bool DownloadOf(const SStudyListStudyData& record, const std::vector<SStudyDownload>& downloads,
                           int64_t& expected, int64_t& received);
    bool IsAppCommandEnabled(int command) override;
    void RunAppCommand(int command) override;

    // The program's stacking of a study's states by a stack mode (modes
    // 13-24), on a new page first when `page` is not empty.
    std::function<void(CDcvStudy& study, int stackMode, const std::string& page)> stackStudyObjects;
    // The same into one cell.
    std::function<void(CDcvStudy& study, int stackMode, CGridCell& cell)> stackStudyObjectsInCell;
    // The study's report may change now (no lock of another reader, not
    // read only); without it, key images stay.
    std::function<bool(CDcvStudy& study)> reportEditable;
    // The figures of a study's report changed: what marks attached images shows it.
    std::function<void(CDcvStudy& study)> reportFiguresChanged;
    // Deletes one image made here from its study (false: it was not).
    std::function<bool(CDcvImage& image)> deleteCreatedImage;
    // The plug-in host's answer for a made image's creator (null: no
    // plug-in is loaded, so no creator icon shows).
    std::function<bool(const std::string& pluginId, std::shared_ptr<const gfx::CBitmap>& icon)> creatorIcon;
    bool CreatorIcon(const std::string& pluginId, std::shared_ptr<const gfx::CBitmap>& icon) override {
        icon.reset();
        return creatorIcon && creatorIcon(pluginId, icon);
    }

private:
    // The study while the open document still holds it, else null.
    CDcvStudy* LiveStudy(CDcvStudy& study) const;
    CDocumentHanging* m_hanging = nullptr;
    CQVApp* m_app = nullptr;
    CShellFrames* m_frames = nullptr;
    CKeyImageCommands* m_keyImages = nullptr;
    SInputData<CTileImg*>* m_selectedTile = nullptr;
    // One stable key per patient name, for the panels' patient items.
    std::map<std::string, std::unique_ptr<char>> m_patientKeys;
    std::set<const CDcvStudy*> m_closing;
};
