/*
 * Supplies the thumbnails with the open document's studies, pictures and texts, and carries out
 * what is done on them: hanging series and states into cells, sending, deleting, running commands.
 * The document is reached through m_hanging's source, and without it the calls that need it return
 * empty, null or false. Calls that act on a study first ask LiveStudy, which turns away one that
 * has left the document or is listed in m_closing. Work that belongs elsewhere goes through
 * callbacks, and an unset one means that nothing is done.
 */
#include "app/program/ProgramThumbnails.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "annotations/FigureData.h"
#include "imaging/DicomImagePixels.h"
#include "app/dialogs/Confirmations.h"
#include "app/frames/MainFrame.h"
#include "app/program/KeyImageCommands.h"
#include "app/program/ShellFrames.h"
#include "app/shell/QVApp.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/ImageCreators.h"
#include "dicom/PSData.h"
#include "dicom/ReportFigures.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/ThumbnailMetrics.h"
#include "settings/TextCase.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

// The fallback is returned without an application or when GetInt reports no value, whatever it may
// have left in the variable.
int SettingOf(CQVApp* app, const char* path, int fallback) {
    int32_t value = fallback;
    return app && app->Settings().GetInt(path, value, false) ? value : fallback;
}

// A series put into a cell by its panel state line; the cell's activity
// stays with it, or the cell becomes the active one.
bool HangInto(CGridCell& cell, const std::string& stateLine) {
    if (stateLine.empty()) return false;
    // Read before CreateContent replaces what the cell holds. A failed creation returns before the
    // cell's activity, layout or frame is touched here.
    const bool active = cell.IsActive();
    if (!cell.CreateContent("image", stateLine, false) || !cell.GetContent()) return false;
    if (active) {
        // The mark is taken off first so that Activate meets a cell not marked active, now with
        // its new content in place.
        cell.SetActiveMark(false);
        cell.Activate(false);
    } else {
        cell.Activate(true);
    }
    cell.Layout();
    cell.InvalidateFrame();
    return true;
}

}  // namespace

// Walks the document's studies in their order and gathers them under one entry per patient name.
// Studies named A, B, A give two entries, the first holding two studies.
std::vector<SThumbnailPatientEntry> CProgramThumbnails::Patients() {
    std::vector<SThumbnailPatientEntry> out;
    if (!m_hanging || !m_hanging->Source().HasDocument()) {
        // The set holds bare addresses: one left behind could hide a later study that happens to
        // be created at the same address.
        m_closing.clear();
        return out;
    }
    // The study list names each study's patient as the launch gave it, and
    // its record tells how far the study's download is.
    struct SListed {
        std::string name;
        SStudyListStudyData* record = nullptr;
        bool downloading = false;
        int64_t expected = 0, received = 0;
    };
    std::map<const CDcvStudy*, SListed> listed;
    // Read before the study list's lock: the pumps' list has a lock of its own.
    const std::vector<SStudyDownload> downloads = runningDownloads ? runningDownloads() : std::vector<SStudyDownload>{};
    if (CDicomDoc* document = m_hanging->Source().GetDocument()) {
        std::shared_lock lock(document->StudyList().Lock());
        document->StudyList().ForEachRecord([&](SStudyListStudyData& record) {
            if (!record.study) return;
            SListed entry{record.patientName, &record};
            entry.downloading = DownloadOf(record, downloads, entry.expected, entry.received);
            // With two records for one study the first one stays, as emplace does not overwrite.
            listed.emplace(record.study, std::move(entry));
        });
    }
    const std::vector<CDcvStudy*> studies = m_hanging->Source().GetStudies();
    // A closing study that has left the document is no longer left out.
    std::erase_if(m_closing, [&](const CDcvStudy* s) { return std::find(studies.begin(), studies.end(), s) == studies.end(); });
    for (CDcvStudy* study : studies) {
        if (!study || m_closing.count(study)) continue;
        auto named = listed.find(study);
        const SListed* record = named != listed.end() ? &named->second : nullptr;
        // The launch's name has precedence; the study's own is used when the study has no record
        // or the record's name is empty.
        const std::string name = record && !record->name.empty() ? record->name : study->GetPatientName();
        // The heap byte serves only by its address, which is the patient's key. It is kept in
        // m_patientKeys under the name, so a later call gives the same patient the same key
        // although the entries are built anew.
        std::unique_ptr<char>& key = m_patientKeys[name];
        if (!key) key = std::make_unique<char>('\0');
        auto patient = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.key == key.get(); });
        if (patient == out.end()) {
            out.push_back(SThumbnailPatientEntry{key.get(), {}});
            // The push may have moved the vector's storage, so the iterator is taken again instead
            // of reusing the old end.
            patient = out.end() - 1;
        }
        SThumbnailStudyEntry entry;
        entry.key = study;
        entry.study = study;
        entry.title = name;
        if (record) {
            entry.record = record->record;
            entry.downloading = record->downloading;
            entry.expected = record->expected;
            entry.received = record->received;
        }
        patient->studies.push_back(std::move(entry));
    }
    return out;
}

// Adds up the downloads whose key equals either key of the record, ignoring case. Negative amounts
// count as 0: two downloads expecting 10 and -1 with 4 and 2 received give 10 and 6. The result is
// true once a download matches, even if both sums are 0.
bool CProgramThumbnails::DownloadOf(const SStudyListStudyData& record, const std::vector<SStudyDownload>& downloads,
                                    int64_t& expected, int64_t& received) {
    bool running = false;
    expected = received = 0;
    for (const SStudyDownload& d : downloads) {
        // An empty key is passed over first, since it would equal the empty key of a record that
        // lacks one.
        if (d.studyKey.empty() || (!EqualNoCase(d.studyKey, record.secondKey) && !EqualNoCase(d.studyKey, record.key)))
            continue;
        running = true;
        expected += std::max<int64_t>(0, d.expected);
        received += std::max<int64_t>(0, d.received);
    }
    return running;
}

SThumbnailSettings CProgramThumbnails::Settings() {
    SThumbnailSettings s;
    s.parallelImages = ClampParallelImages(SettingOf(m_app, "Frame/Thumbnail/ParallelImageNum", 1));
    s.showHeader = SettingOf(m_app, "Frame/Thumbnail/ShowHeader", 1) != 0;
    s.showFooter = SettingOf(m_app, "Frame/Thumbnail/ShowFooter", 0) != 0;
    s.showTopInfo = SettingOf(m_app, "Frame/Thumbnail/ShowTopInfo", 0) != 0;
    s.showBottomInfo = SettingOf(m_app, "Frame/Thumbnail/ShowBottomInfo", 0) != 0;
    return s;
}

bool CProgramThumbnails::RenderPicture(CDcvImage& image, gfx::CBitmap& into) {
    // The image as a figure of its own at its first display state.
    CFigureData figure(&image);
    figure.InitFromImage();
    gfx::CGraphics g(into);
    if (!g.Ok()) return false;
    const RECT dest{0, 0, into.Width(), into.Height()};
    // The scale follows the bitmap's height, so the drawing keeps its proportions at other
    // thumbnail sizes: 96 pixels give 32.0, 240 give 80.0. RenderFigure uses the same rule.
    return figure.Render(dest, into.Height() * 32.0 / 96.0, g, SFigureRenderOptions{});
}

bool CProgramThumbnails::PictureMayBeReady(CDcvImage& image) {
    // The picture is the image's figure: without pixels it cannot be made.
    const CDicomImage* pixels = CDicomImagePixels::ImageOf(image.GetPixelObject());
    return pixels != nullptr && pixels->GetWidth() > 0 && pixels->GetHeight() > 0;
}

// A described series of 24 images reads like "Head (24)", one without description just "24". The
// hanging source's description is preferred to the group's own.
std::string CProgramThumbnails::GroupHeader(CDcvGroup& group, CDcvImage*) {
    std::string description = m_hanging ? m_hanging->Source().GetSeriesDescription(group) : group.GetSeriesDescription();
    const std::string count = std::to_string(group.GetImageCount());
    return description.empty() ? count : description + " (" + count + ")";
}

std::vector<std::string> CProgramThumbnails::StudyHeader(CDcvStudy& study) {
    std::vector<std::string> lines;
    if (!studyHeaderText) return lines;
    const std::string text = studyHeaderText(study);
    size_t start = 0;
    // The last line sets end to the text's size and start one past it, which ends the loop.
    // "A\r\n\nB" gives "A" and "B": the carriage return is cut off and the empty line dropped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool CProgramThumbnails::PlaceGroup(CDcvGroup& group, CGridCell* cell, int flags) {
    (void)flags;
    if (!m_hanging) return false;
    if (!cell && m_frames) {
        // No cell named: the active cell of the master frame's page.
        if (CQVMainFrm* frame = CQVMainFrm::FromWindow(m_frames->MasterFrameWindow())) cell = frame->ActiveCell();
    }
    if (!cell) return false;
    // The group is looked up by address in the current listing, which also supplies the study and
    // series for the state line. A group no longer listed changes nothing and gives false.
    for (const SDocumentSeries& s : m_hanging->Source().ListSeries()) {
        if (s.group != &group || !s.study) continue;
        if (!HangInto(*cell, m_hanging->Source().StateLineFor(*s.study, s.series, 0))) return false;
        // The cells linked to the cell show the series continued.
        SyncLinkedCellPanels();
        return true;
    }
    return false;
}

// Builds a panel for the series with the page's own factory but never puts it into the cell. The
// panel is destroyed on return, so the cell's plug-in can use it only during OfferImagePanel.
bool CProgramThumbnails::HandGroupToPluginCell(CDcvGroup& group, CGridCell& cell) {
    CGridPage* page = cell.GetPage();
    ICellPanelFactory* factory = page ? page->GetFactory() : nullptr;
    if (!m_hanging || !factory || !cell.HoldsPluginCell()) return false;
    for (const SDocumentSeries& s : m_hanging->Source().ListSeries()) {
        if (s.group != &group || !s.study) continue;
        const std::string line = m_hanging->Source().StateLineFor(*s.study, s.series, 0);
        // Hidden on the cell's page while the plug-in looks at it, then gone.
        std::unique_ptr<ICellPanel> made = line.empty() ? nullptr : factory->MakePanel(*page, "image", line, nullptr);
        auto* panel = dynamic_cast<CImageCellPanel*>(made.get());
        const bool taken = panel && cell.OfferImagePanel(panel->Panel());
        // Activated only after the plug-in took the panel: a refusal leaves the active cell as it
        // was.
        if (taken && !cell.IsActive()) cell.Activate(true);
        return taken;
    }
    return false;
}

bool CProgramThumbnails::ShowImageInCell(CDcvImage& image, CGridCell* cell) {
    // The image becomes the scout inset of the cell's image panel, in the
    // bottom left corner; an empty cell gets nothing.
    auto* content = cell != nullptr ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
    if (content == nullptr) return false;
    CImagePanel& panel = content->Panel();
    CTileHostBatch batch;
    panel.SetPipImage(&image, panel.m_fPipSize, 2);
    panel.Refresh(false);
    cell->Activate(true);
    // Success is read from the panel afterwards: the cell has become active even when no inset
    // tile came of it and the answer is false.
    return panel.GetPipView() != nullptr && panel.GetPipView()->GetTile() != nullptr;
}

CGridCell* CProgramThumbnails::CellAtScreenPoint(POINT screen) { return CQVMainFrm::CellAtScreenPoint(screen); }

// The place counts from 1 in the group's image order: the image at index 2 of 20 reads "Image 3 of
// 20". An image that is not in the group gets no tooltip.
std::string CProgramThumbnails::GroupTooltip(CDcvGroup& group, CDcvImage& image) {
    const std::vector<CDcvImage*> images = group.GetImages();
    const auto at = std::find(images.begin(), images.end(), &image);
    if (at == images.end()) return {};
    std::string description = m_hanging ? m_hanging->Source().GetSeriesDescription(group) : group.GetSeriesDescription();
    const std::string place = "Image " + std::to_string(at - images.begin() + 1) + " of " + std::to_string(images.size());
    return description.empty() ? place : description + " - " + place;
}

void CProgramThumbnails::ClearPendingRightClick() {
    if (m_frames) m_frames->FrameHost().SetPendingRightClick(false);
}

void CProgramThumbnails::ShowContextMenu(HWND window, POINT screen) {
    if (m_frames) m_frames->FrameHost().ShowContextMenu(window, screen);
}

// Compares addresses and reads nothing from the given study, so it must come before any use of a
// study that may have gone. A study in m_closing counts as gone although the document still lists
// it.
CDcvStudy* CProgramThumbnails::LiveStudy(CDcvStudy& study) const {
    if (!m_hanging || !m_hanging->Source().HasDocument()) return nullptr;
    for (CDcvStudy* s : m_hanging->Source().GetStudies())
        if (s == &study && !m_closing.count(s)) return s;
    return nullptr;
}

// Draws the figure as it stands, where RenderPicture makes a fresh one from the image. A figure of
// another class, or one without an image, gives false and leaves the bitmap untouched.
bool CProgramThumbnails::RenderFigure(IPSFigure& figure, gfx::CBitmap& into) {
    auto* data = dynamic_cast<CFigureData*>(&figure);
    if (!data || !data->GetImage()) return false;
    gfx::CGraphics g(into);
    if (!g.Ok()) return false;
    const RECT dest{0, 0, into.Width(), into.Height()};
    return data->Render(dest, into.Height() * 32.0 / 96.0, g, SFigureRenderOptions{});
}

namespace {

// The images a state thumbnail shows: the figure's, or all the state's.
std::vector<CDcvImage*> StateImages(CPSData& state, IPSFigure* figure) {
    // No figure means the whole state. A figure without an image gives an empty list, not the
    // whole state, and the callers then refuse.
    if (!figure) return state.ShownImages();
    if (figure->GetImage()) return {figure->GetImage()};
    return {};
}

// Key images stack by mode 22, presentation states by 19.
int StackModeOf(const CPSData& state) { return state.kind == CPSData::kReportKeyImages ? 22 : 19; }

}  // namespace

bool CProgramThumbnails::PlaceState(CDcvStudy& study, CPSData& state, IPSFigure* figure, CGridCell* cell, int flags) {
    (void)flags;
    if (!m_hanging || !LiveStudy(study)) return false;
    if (!cell && m_frames)
        if (CQVMainFrm* frame = CQVMainFrm::FromWindow(m_frames->MasterFrameWindow())) cell = frame->ActiveCell();
    if (!cell) return false;
    const std::vector<CDcvImage*> images = StateImages(state, figure);
    // Modes 19 and 22 both mean one panel for the given study in StateModeOf: they pick entries 6
    // and 9 of its table, each EStudies::Given, and open is false above 18.
    if (images.empty() || !m_hanging->StackInCell(*cell, {SDocumentSeries{&study, {}, 0, nullptr, images}}, StackModeOf(state)))
        return false;
    // The content is fetched after the stacking, because the state has to go onto the panel that
    // now shows the images.
    if (auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent()))
        content->Panel().ApplyPSData(&state, figure, 1, false, false);
    return true;
}

bool CProgramThumbnails::HandStateToPluginCell(CDcvStudy& study, CPSData& state, IPSFigure* figure, CGridCell& cell) {
    if (!m_hanging || !LiveStudy(study) || !cell.HoldsPluginCell() || !cell.GetPage()) return false;
    const std::vector<CDcvImage*> images = StateImages(state, figure);
    std::unique_ptr<CImageCellPanel> made =
        images.empty() ? nullptr
                       : m_hanging->MakeStackPanel(*cell.GetPage(), {SDocumentSeries{&study, {}, 0, nullptr, images}},
                                                   StackModeOf(state));
    if (!made) return false;
    // The state is applied before the offer, so the plug-in sees the panel as the state displays
    // it. As with a series, the panel lasts only until the return.
    made->Panel().ApplyPSData(&state, figure, 1, false, false);
    const bool taken = cell.OfferImagePanel(made->Panel());
    if (taken && !cell.IsActive()) cell.Activate(true);
    return taken;
}

void CProgramThumbnails::ShowStudyObjects(CDcvStudy& study, int stackMode, const std::string& page) {
    if (LiveStudy(study) && stackStudyObjects) stackStudyObjects(study, stackMode, page);
}

void CProgramThumbnails::ShowStudyObjectsInCell(CDcvStudy& study, int stackMode, CGridCell* cell) {
    if (cell && LiveStudy(study) && stackStudyObjectsInCell) stackStudyObjectsInCell(study, stackMode, *cell);
}

void CProgramThumbnails::SendState(CDcvStudy& study, CPSData& state) {
    if (!m_hanging || !LiveStudy(study)) return;
    if (CDicomDoc* document = m_hanging->Source().GetDocument()) document->SendPresentationStates({&state});
}

bool CProgramThumbnails::StudyOpen(const CDcvStudy* study) {
    // The cast is harmless to the study, as LiveStudy only compares its address. Null is ruled out
    // before the dereference.
    return study != nullptr && LiveStudy(*const_cast<CDcvStudy*>(study)) != nullptr;
}

bool CProgramThumbnails::AskYesNo(int textId, int captionId, const std::string& key) {
    return m_app != nullptr && m_app->Confirmations().AskYesNoById(textId, captionId, key);
}

bool CProgramThumbnails::DeleteState(CDcvStudy& study, CPSData& state) {
    if (!LiveStudy(study)) return false;
    // The state is looked for by address among the study's own before any of its fields is read,
    // so one already removed is refused without being touched.
    const std::vector<CPSData*> states = study.PresentationStates();
    if (std::find(states.begin(), states.end(), &state) == states.end()) return false;
    if (!state.IsComplete() || state.kind == CPSData::kReportKeyImages) return false;
    // Loaded once, so that both comparisons judge the same value even if a send changes it
    // meanwhile. At 16 or 17 the state is not deleted.
    const int upload = state.uploadState.load();
    if (upload == 16 || upload == 17) return false;
    // The state goes with the group that shows it.
    CDcvGroup* shownBy = nullptr;
    // Matched by label among the virtual groups only; the loop does not stop at a match, so the
    // last one with the label is taken. Without one nothing is deleted.
    for (CDcvGroup* group : study.Groups())
        if (group && group->IsVirtual() && group->label == state.label) shownBy = group;
    if (!shownBy) return false;
    // Collected before the removal, since the state goes with its group and must not be asked
    // afterwards. The views are invalidated last, when they can redraw without it.
    const std::vector<CDcvImage*> images = state.ShownImages();
    study.RemoveVirtualGroup(shownBy);
    for (CDcvImage* image : images) image->InvalidateViews(0);
    return true;
}

bool CProgramThumbnails::KeyImagesEditable(CDcvStudy& study) {
    // Without the reportEditable callback the answer is no, which also keeps RemoveKeyImage from
    // changing anything.
    return LiveStudy(study) && reportEditable && reportEditable(study);
}

bool CProgramThumbnails::RemoveKeyImage(CDcvStudy& study, IPSFigure* figure) {
    if (!figure || !KeyImagesEditable(study)) return false;
    if (!RemoveReportFigure(study, figure)) return false;
    // Told only after a figure was really removed; the removal counts even if nobody listens.
    if (reportFiguresChanged) reportFiguresChanged(study);
    return true;
}

void CProgramThumbnails::ReloadThumbnails() {
    if (m_frames) m_frames->RefreshThumbnails();
}

int CProgramThumbnails::ImageUploadState(CDcvImage& image) {
    CDicomDoc* document = m_hanging && m_hanging->Source().HasDocument() ? m_hanging->Source().GetDocument() : nullptr;
    // 0 also stands for having no document, so a caller cannot tell the two apart by this value.
    return document ? document->GetImageUploadState(&image) : 0;
}

bool CProgramThumbnails::SendMadeImages(CDcvGroup* group, CDcvImage* image) {
    if (!m_hanging || !group) return false;
    // The group is reached only while an open study holds it; the wait for
    // each send runs the message loop, so it is checked before every image.
    auto document = [this, group]() -> CDicomDoc* {
        CDicomDoc* doc = m_hanging && m_hanging->Source().HasDocument() ? m_hanging->Source().GetDocument() : nullptr;
        if (!doc || !doc->hasServer()) return nullptr;
        for (const SDocumentSeries& s : m_hanging->Source().ListSeries())
            if (s.group == group && s.study && LiveStudy(*s.study)) return doc;
        return nullptr;
    };
    // Checked before the group is first read, as the pointer may belong to a series that has since
    // left.
    if (!document()) return false;
    // A copy of the list: the loop goes on over it while the sends' message handling may change
    // the group's own.
    std::vector<CDcvImage*> images = group->GetImages();
    if (image) {
        if (std::find(images.begin(), images.end(), image) == images.end()) return false;
        images = {image};
    }
    int sent = 0;
    for (CDcvImage* each : images) {
        CDicomDoc* doc = document();
        // A group or document that is gone ends the loop, while an image that merely left the
        // group is skipped below.
        if (!doc) break;
        const std::vector<CDcvImage*> held = group->GetImages();
        if (std::find(held.begin(), held.end(), each) == held.end()) continue;
        const int state = doc->GetImageUploadState(each);
        // Images without a creator are passed over, as are those at upload state 16 or 18. Three
        // created images at 0, 16 and 18 thus lead to one send, and the result is true.
        if (!ImageCreator(each) || state == 16 || state == 18) continue;
        // One after the other, each waited for.
        doc->SendImage(each);
        doc->WaitForPendingSends();
        ++sent;
    }
    // True says that at least one image was handed to the document for sending, not that its
    // upload succeeded.
    return sent > 0;
}

bool CProgramThumbnails::DeleteMadeImages(CDcvGroup* group, CDcvImage* image) {
    if (!m_hanging || !group || !deleteCreatedImage) return false;
    // Only a group an open study still holds; each deletion may take the
    // group itself, so it is looked for again before every image.
    auto held = [this, group]() -> std::vector<CDcvImage*> {
        for (const SDocumentSeries& s : m_hanging->Source().ListSeries())
            if (s.group == group && s.study && LiveStudy(*s.study)) return group->GetImages();
        return {};
    };
    // An empty list comes back when the group is no longer held. The group is read only inside the
    // lambda, after the listing has confirmed it.
    std::vector<CDcvImage*> images = held();
    if (image) {
        if (std::find(images.begin(), images.end(), image) == images.end()) return false;
        images = {image};
    }
    int deleted = 0;
    for (CDcvImage* each : images) {
        const std::vector<CDcvImage*> now = held();
        // The order of the tests matters: the image is found by address in the fresh list before
        // ImageCreator reads it, as an earlier deletion may have taken it along. Once the group is
        // gone the list is empty and the remaining images are skipped.
        if (std::find(now.begin(), now.end(), each) == now.end() || !ImageCreator(each)) continue;
        if (deleteCreatedImage(*each)) ++deleted;
    }
    return deleted > 0;
}

bool CProgramThumbnails::PeerHoldsControl() {
    ICollaborationSession* session = m_app ? m_app->Collaboration() : nullptr;
    // True only in a joined session whose control lies elsewhere; without an application, a
    // session or a completed join nobody else is in control.
    return session && session->State() == ICollaborationSession::kJoined && !session->HoldsControl();
}

void CProgramThumbnails::KeyImageMenuOpened(CDcvStudy& study, CPSData& state, IPSFigure* figure) {
    if (m_keyImages && LiveStudy(study)) m_keyImages->NoteKeyImageMenu(study, state, figure);
}

bool CProgramThumbnails::IsAppCommandEnabled(int command) { return m_keyImages && m_keyImages->IsEnabled(command); }

void CProgramThumbnails::RunAppCommand(int command) {
    if (m_keyImages) m_keyImages->Run(command);
}

bool CProgramThumbnails::ImageDisplayed(CDcvImage& image) {
    if (!m_frames) return false;
    bool shown = false;
    m_frames->Collection().ForEachShownCell([&](CGridCell& cell) {
        // A return leaves only this callback, not the walk over the cells, so after a match the
        // remaining cells get a null content and drop out at once.
        auto* content = shown ? nullptr : dynamic_cast<CImageCellPanel*>(cell.GetContent());
        // Tiles count only on a panel whose display state is 3; at another state the image is not
        // taken as shown, even if a tile already holds it.
        if (!content || content->Panel().m_nDisplayState != 3) return;
        for (CTileImg* tile : content->Panel().GetTiles())
            if (tile && tile->GetImage() == &image) {
                shown = true;
                return;
            }
    });
    return shown;
}
