/*
 * Decides which key-image and made-image commands are on offer and carries them out on the active
 * panel. Facts gathers the state of panel, images and rights, and IsKeyImageCommandEnabled judges
 * it without touching any object, so the rules stay separate from the viewer. Run passes a command
 * on to sending, deleting or opening. Questions and upload waits run the message loop, so panels
 * and images may change meanwhile and are looked up again or left alone afterwards.
 */
#include "app/program/KeyImageCommands.h"

#include <algorithm>
#include <vector>

#include "app/program/ViewportHosts.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/ImageCreators.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "platform/Window.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

constexpr int kSendImage = 33115, kSendSeries = 33116, kDeleteImage = 33117, kDeleteSeries = 33118, kOpen = 33131;
// "Delete selected image?", "Delete selected series?", "Images created by viewer".
constexpr int kAskDeleteImage = 41198, kAskDeleteSeries = 41200, kMadeImagesCaption = 41199;
// "No appropriate window in layout", "View image".
constexpr int kNoCell = 40335, kViewImage = 40334;
// Upload states that leave an image alone: queued, sent.
constexpr int kQueued = 16, kSent = 18;

}  // namespace

bool IsKeyImageCommandEnabled(int command, const SMadeImageFacts& f) {
    switch (command) {
        case kSendImage: return f.window && f.currentMadeHere && f.currentSendable && f.mayUpload;
        // Every tile has to count: with 4 tiles of which 3 show a sendable image, 3 == 4 fails and
        // the series is not offered.
        case kSendSeries: return f.panel && f.mayUpload && f.tilesSendable == f.tiles;
        case kDeleteImage: return f.window && f.currentMadeHere;
        case kDeleteSeries: return f.panel && f.tilesMadeHere == f.tiles;
        case kOpen: return f.keyImageUnderMenu;
        default: return false;
    }
}

void CKeyImageCommands::NoteKeyImageMenu(CDcvStudy& study, CPSData& state, IPSFigure* figure) {
    // Only addresses are noted, nothing is kept alive; KeyImageLive must confirm them before they
    // are used.
    m_menuStudy = &study;
    m_menuState = &state;
    m_menuFigure = figure;
}

// The study is checked first by address through studyOpen, and only then followed to its states.
// The state must still be in the study's list, and the figure, if one was noted, in one of the
// state's figure lists.
bool CKeyImageCommands::KeyImageLive() const {
    if (!m_menuStudy || !m_menuState || !studyOpen || !studyOpen(m_menuStudy)) return false;
    for (CPSData* held : m_menuStudy->PresentationStates()) {
        if (held != m_menuState) continue;
        // Without a figure the menu stood for the whole state, so finding the state is enough.
        if (!m_menuFigure) return true;
        // The figure lists are read under the state's own lock, held until the search returns.
        std::lock_guard<std::recursive_mutex> hold(held->Lock());
        for (const auto& list : held->FigureLists())
            if (std::find(list.begin(), list.end(), m_menuFigure) != list.end()) return true;
        return false;
    }
    return false;
}

// Used both to choose the image and, after a question, to see whether it is still the current one.
CDcvImage* CKeyImageCommands::CurrentMadeImage() const {
    CImagePanel* panel = m_panels.GetActivePanel();
    CTileView* view = panel ? panel->GetFirstView() : nullptr;
    if (!view || !view->GetSafeHwnd()) return nullptr;
    CDcvImage* image = panel->GetCurrentImage();
    return image && ImageCreator(image) ? image : nullptr;
}

SMadeImageFacts CKeyImageCommands::Facts() const {
    SMadeImageFacts f;
    f.keyImageUnderMenu = KeyImageLive();
    const uint32_t word = rights ? rights() : 0;
    // Either bit is enough: a word of 0x201 leaves 0x200 and allows the upload, while 0x001 leaves
    // 0. Without the rights hook the word is 0 and nothing may be sent.
    f.mayUpload = (word & 0x300) != 0;
    auto sendable = [this](CDcvImage* image) {
        CDicomDoc* document = documentOf ? documentOf(*image) : nullptr;
        // An image whose document is not open or has no server has nowhere to go.
        if (!document || !document->hasServer()) return false;
        const int state = document->GetImageUploadState(image);
        return state != kQueued && state != kSent;
    };
    CImagePanel* panel = m_panels.GetActivePanel();
    // The key-image and rights facts are already filled in; the panel facts keep their false and
    // zero defaults.
    if (!panel) return f;
    f.panel = true;
    CTileView* view = panel->GetFirstView();
    f.window = view && view->GetSafeHwnd();
    CDcvImage* current = panel->GetCurrentImage();
    f.currentMadeHere = current && ImageCreator(current);
    f.currentSendable = f.currentMadeHere && sendable(current);
    for (CTileImg* tile : panel->GetTiles()) {
        ++f.tiles;
        CDcvImage* image = tile->GetImage();
        // Empty tiles and foreign images still count in `tiles`, which is what makes the series
        // rules fail for a mixed panel.
        if (!image || !ImageCreator(image)) continue;
        ++f.tilesMadeHere;
        // The bool adds 1 or 0. Tiles are counted, not images, so an image shown twice counts
        // twice.
        f.tilesSendable += sendable(image);
    }
    return f;
}

// The return value says that the id belongs here, not that anything was done: a command refused by
// the collaboration check or by its own conditions also gives true.
bool CKeyImageCommands::Run(int command) {
    switch (command) {
        case kOpen: OpenKeyImageInLayout(); return true;
        case kSendImage:
        case kSendSeries:
            // 33116 has no collaboration check of its own.
            if (command == kSendImage && collaborationControl && !collaborationControl()) return true;
            SendCurrent(command == kSendSeries);
            return true;
        case kDeleteImage:
        case kDeleteSeries:
            if (collaborationControl && !collaborationControl()) return true;
            DeleteCurrent(command == kDeleteSeries);
            return true;
        default: return false;
    }
}

void CKeyImageCommands::SendCurrent(bool wholeSeries) {
    // The rule is asked again because the state may have changed since the menu was drawn.
    if (!IsEnabled(wholeSeries ? kSendSeries : kSendImage)) return;
    CDcvImage* image = CurrentMadeImage();
    CDicomDoc* document = image && documentOf ? documentOf(*image) : nullptr;
    if (!image || !document || !document->hasServer()) return;
    std::vector<CDcvImage*> images{image};
    // The series is wider than the panel: it takes the current image's whole group, including
    // images no tile shows, but only those made here.
    if (wholeSeries) {
        auto* group = dynamic_cast<CDcvGroup*>(image->GetGroup());
        images.clear();
        if (group)
            for (CDcvImage* each : group->GetImages())
                if (ImageCreator(each)) images.push_back(each);
    }
    int sent = 0;
    for (CDcvImage* each : images) {
        const int state = document->GetImageUploadState(each);
        // The enabling rule looked at the panel's tiles only, so other images of the group may
        // already be queued or sent; they are passed over here.
        if (state == kQueued || state == kSent) continue;
        document->SendImage(each);
        ++sent;
    }
    // With nothing new queued there is nothing to wait for and no list to refresh.
    if (sent == 0) return;
    // The wait runs the message loop: nothing read before it is used after.
    document->WaitForPendingSends();
    if (imagesChanged) imagesChanged();
}

void CKeyImageCommands::DeleteCurrent(bool wholePanel) {
    CDcvImage* image = CurrentMadeImage();
    // Without the deleting hook no question is put to the user.
    if (!image || !deleteImage) return;
    if (!wholePanel) {
        // A missing question hook counts as a no, so nothing is deleted unasked.
        const bool yes = askYesNo && askYesNo(kAskDeleteImage, kMadeImagesCaption);
        // The question ran the message loop: the image is looked for again.
        if (yes && CurrentMadeImage() == image) deleteImage(*image);
        m_panels.SetActivePanel(nullptr);
        if (yes && imagesChanged) imagesChanged();
        return;
    }
    if (!askYesNo || !askYesNo(kAskDeleteSeries, kMadeImagesCaption)) return;
    CImagePanel* panel = m_panels.GetActivePanel();
    // Panel and image are both read after the question; if the current image is another one by
    // now, the answer no longer fits and nothing is deleted.
    if (!panel || CurrentMadeImage() != image) return;
    std::vector<CDcvImage*> images;
    // The images are gathered before the first deletion, each once: two tiles showing the same
    // image must not have it deleted twice.
    for (CTileImg* tile : panel->GetTiles())
        if (CDcvImage* each = tile->GetImage(); each && std::find(images.begin(), images.end(), each) == images.end())
            images.push_back(each);
    {
        // One repaint for the whole panel's images.
        CTileHostBatch batch;
        for (CDcvImage* each : images) deleteImage(*each);
    }
    m_panels.SetActivePanel(nullptr);
    if (imagesChanged) imagesChanged();
}

// Goes through the frames in order and uses the first that offers a cell. The stop message appears
// only when none does; a missing key image or hook returns null silently.
CImagePanel* CKeyImageCommands::OpenKeyImageInLayout() {
    if (!KeyImageLive() || !placeState || !firstCell) return nullptr;
    // Safe to dereference only after KeyImageLive has found the study and state again. Copies are
    // taken so the rest works on the same key image even if another menu is noted meanwhile.
    CDcvStudy& study = *m_menuStudy;
    CPSData& state = *m_menuState;
    IPSFigure* figure = m_menuFigure;
    const int count = frames ? frames() : 0;
    for (int i = 0; i < count; ++i) {
        CGridCell* cell = firstCell(i);
        // A frame without a cell is passed over, not taken as the end of the search.
        if (!cell) continue;
        CImagePanel* opened = nullptr;
        {
            // Placing, activating and choosing the panel share one batch, which closes before the
            // focus is set below.
            CTileHostBatch batch;
            // A failed placement ends the command; later frames are not tried.
            if (!placeState(study, state, figure, *cell)) return nullptr;
            if (forgetLayout) forgetLayout();
            cell->Activate(true);
            if (auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent())) opened = &content->Panel();
            // Set only if activating the cell has not already made this panel the active one.
            if (opened && m_panels.GetActivePanel() != opened) m_panels.SetActivePanel(opened);
        }
        // The active panel is asked for again, and focus goes to its first view only if that has a
        // window.
        if (CImagePanel* active = m_panels.GetActivePanel())
            if (CTileView* view = active->GetFirstView(); view && view->GetSafeHwnd()) SetFocus(view->GetSafeHwnd());
        // Null here means that the cell's content is no image panel, although the state was
        // placed.
        return opened;
    }
    if (showStop) showStop(kNoCell, kViewImage);
    return nullptr;
}
