// The key-image menus' commands in the running viewer: the strip's
// key-image thumbnails open their menu over them, the main frames route
// 33115-33118 and 33131 to them, and they reach the layout's first cells,
// the documents' uploads and the deletion of images made here.
#include "app/program/Program.h"

#include <string>

#include "app/dialogs/Confirmations.h"
#include "app/program/CreatedImages.h"
#include "app/program/KeyImageCommands.h"
#include "app/program/ProgramGridHost.h"
#include "app/program/ViewportHosts.h"
#include "app/shell/AppReports.h"
#include "app/shell/QVApp.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "resources/StringTable.h"

// m_panelHost is dereferenced here, so it must exist before this runs. The other collaborators are
// read through this program each time a hook is called: m_reports and m_gridHost may still be null
// now and are tested at every use.
void CProgram::InstallKeyImageCommands() {
    m_keyImages = std::make_unique<CKeyImageCommands>(*m_panelHost);
    CKeyImageCommands& commands = *m_keyImages;
    commands.collaborationControl = [this] { return m_app->Confirmations().CheckCollaborationControl(false); };
    commands.askYesNo = [this](int text, int caption) {
        return m_app->Confirmations().AskYesNoById(text, caption, std::string());
    };
    // Rights fills two words and only the first is handed on. Both start at 0, so without
    // m_reports the answer is 0.
    commands.rights = [this] {
        uint32_t first = 0, second = 0;
        if (m_reports) m_reports->Rights(first, second);
        return first;
    };
    // Null unless the image's group is a CDcvGroup with a study that the thumbnails still count as
    // open. The open test comes before GetDocument, so a closed study is never asked for its
    // document.
    commands.documentOf = [this](CDcvImage& image) -> CDicomDoc* {
        auto* group = dynamic_cast<CDcvGroup*>(image.GetGroup());
        CDcvStudy* study = group ? group->study : nullptr;
        return study && m_thumbnails.StudyOpen(study) ? study->GetDocument() : nullptr;
    };
    commands.deleteImage = [this](CDcvImage& image) { return DeleteCreatedImage(*m_panelHost, image); };
    commands.studyOpen = [this](const CDcvStudy* study) { return m_thumbnails.StudyOpen(study); };
    commands.frames = [this] { return static_cast<int>(m_frames.MainFrameWindows().size()); };
    // A missing page and a page without cells both give null, so front() is never called on an
    // empty list.
    commands.firstCell = [this](int index) -> CGridCell* {
        CGridPage* page = m_frames.Collection().GetPage(index);
        return page && !page->Cells().empty() ? page->Cells().front().get() : nullptr;
    };
    commands.placeState = [this](CDcvStudy& study, CPSData& state, IPSFigure* figure, CGridCell& cell) {
        return m_thumbnails.PlaceState(study, state, figure, &cell, 0);
    };
    commands.forgetLayout = [this] {
        if (m_gridHost) m_gridHost->ApplyCurrentLayout();
    };
    commands.showStop = [this](int text, int caption) {
        m_box.Show(std::string(LoadStringText(text)), std::string(LoadStringText(caption)), IMessageBox::kOk,
                   IMessageBox::kStop);
    };
    commands.imagesChanged = [this] { m_frames.RefreshThumbnails(); };
    // The thumbnails get a plain pointer while m_keyImages keeps ownership, so this link has to be
    // cleared before the object is destroyed.
    m_thumbnails.SetKeyImageCommands(m_keyImages.get());
    // The frames hold a function instead of the pointer. It tests m_keyImages on each call, so a
    // command that arrives once the object is gone does nothing.
    m_frames.SetKeyImageCommands([this](int id) {
        if (m_keyImages) m_keyImages->Run(id);
    });
}

// Cuts both ways in, from the frames and from the thumbnails, but leaves m_keyImages alive. Its
// owner can release it afterwards without either side still pointing at it.
void CProgram::UninstallKeyImageCommands() {
    m_frames.SetKeyImageCommands(nullptr);
    m_thumbnails.SetKeyImageCommands(nullptr);
}
