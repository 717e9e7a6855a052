/*
 * Answers what the session bookmarks ask of the program by passing each question on to the
 * document manager, the server connection, the application or the message box, which it holds by
 * reference. The study questions go through FirstLoadedImage, so a document whose first study has
 * no loaded image counts as having no study, even when a later study has one. Nothing is cached:
 * each call looks at the current document or connection anew.
 */
#include "app/program/BookmarkHost.h"

#include "app/shell/QVApp.h"
#include "collaboration/StudyState.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "resources/StringTable.h"
#include "server/ServerConnection.h"
#include "settings/DisplayFormats.h"

namespace {

// The first loaded image of the document's first study.
CDcvImage* FirstLoadedImage(CDicomDoc* document) {
    if (!document || document->Studies().empty()) return nullptr;
    CDcvStudy* first = document->Studies().front();
    CDcvImage* found = nullptr;
    ForEachDocumentImage(document, [&](CDcvImage* image) {
        // The walk cannot be stopped from here, so once an image is found the later ones fall
        // through and the first match in walk order stays.
        if (found || !image || !image->GetLoaded()) return;
        auto* group = dynamic_cast<CDcvGroup*>(image->GetGroup());
        if (group && group->study == first) found = image;
    });
    return found;
}

}  // namespace

bool CProgramBookmarkHost::HasLoadedStudy() { return FirstLoadedImage(m_documents.CurrentDocument()) != nullptr; }

std::string CProgramBookmarkHost::FirstImageTag(uint32_t tagKey) {
    CDcvImage* image = FirstLoadedImage(m_documents.CurrentDocument());
    return image ? image->GetTagText(tagKey, std::string()) : std::string();
}

// Any answer other than IDYES counts as no.
bool CProgramBookmarkHost::AskYesNo(const std::string& text, const std::string& caption, bool) {
    return m_box.Show(text, caption, IMessageBox::kYesNo, IMessageBox::kWarning) == IMessageBox::IDYES;
}

void CProgramBookmarkHost::Message(int stringId) {
    m_box.Show(std::string(LoadStringText(stringId)), "Bookmark", IMessageBox::kOk, IMessageBox::kInformation);
}

void CProgramBookmarkHost::StopDocumentWork() {
    if (CDicomDoc* document = m_documents.CurrentDocument()) m_documents.StopPumpsAndTasks(7, true, document->Id());
}

void CProgramBookmarkHost::CloseDocument() { m_documents.CloseDicomDoc(true); }

bool CProgramBookmarkHost::IsStandby() { return m_app.IsStandby(); }

void CProgramBookmarkHost::SetStandby(bool on) { m_app.SetStandby(on); }

std::string CProgramBookmarkHost::ServerKey() {
    const SServerAddress address = m_connection.Connected();
    // An empty host means no connection and gives an empty key. Otherwise host "pacs" with port
    // 104 gives "pacs:104".
    if (address.host.empty()) return {};
    return address.host + ":" + std::to_string(address.port);
}

std::string CProgramBookmarkHost::UserName() { return m_connection.UserName(); }

std::filesystem::path CProgramBookmarkHost::ChooseBookmark(CSessionBookmarkList& list) {
    CSaveRestoreDialog dialog(list, *this, const_cast<IToolbarMetrics*>(&m_app.DialogMetrics(m_app.MasterFrame())),
                              m_app.MasterFrame());
    // Any result but 1 gives an empty path, which the caller must take as nothing chosen.
    if (m_app.Modal().RunModalDialog(dialog, nullptr) != 1) return {};
    return dialog.Chosen();
}

std::string CProgramBookmarkHost::FormatDateTime(const std::string& date, const std::string& time) {
    const CDisplayFormats& formats = m_app.DisplayFormats();
    // Date and time fall back separately: a date that cannot be formatted appears as it came,
    // beside a formatted time.
    const auto d = formats.FormatDicomDate(date);
    const auto t = formats.FormatDicomTime(time);
    return d.value_or(date) + " " + t.value_or(time);
}
