/*
 * Builds the box's texts from string resources and decides what an offered version means for the
 * reader. SetOffer turns the comparison into a note and a button flag, which Create then reads, so
 * an offer set after Create does not show. A press on the update button goes through onUpdate,
 * while other buttons are left to the message box.
 */
#include "app/dialogs/AboutBox.h"

#include <initializer_list>

#include "StringTable.h"
#include "server/PluginTools.h"

namespace {

// The template with each "%s" replaced by the next value in turn; the
// values are taken as they are (never read as templates themselves).
std::string Fill(std::string_view pattern, std::initializer_list<const std::string*> values) {
    std::string out;
    auto next = values.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Only "%s" is a placeholder; a lone '%' or another sequence is copied as it stands. A
        // placeholder with no value left disappears from the text, and surplus values are ignored.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            if (next != values.end()) out += **next++;
            ++i;
            continue;
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace

std::string CTQAboutBox::TitleText(const std::string& product) { return Fill(LoadStringText(1422), {&product}); }

std::string CTQAboutBox::BodyText(const std::string& product, const std::string& version) {
    return Fill(LoadStringText(1423), {&product, &version});
}

namespace {

// The major and minor parts of a version text ("8.1" of "8.1.2.3").
std::string_view Release(std::string_view version) {
    const size_t first = version.find('.');
    if (first == std::string_view::npos) return version;
    return version.substr(0, version.find('.', first + 1));
}

}  // namespace

int CTQAboutBox::CompareOffer(const std::string& viewer, const std::string& offered) {
    if (!IsVersionText(viewer) || !IsVersionText(offered)) return -1;
    const int newer = CompareVersions(offered, viewer);
    if (newer < 0) return -1;
    if (newer == 0) return 0;
    return CompareVersions(Release(offered), Release(viewer)) > 0 ? 2 : 1;
}

std::string CTQAboutBox::OfferNote(int comparison, const std::string& offered) {
    switch (comparison) {
        case 0: return std::string(LoadStringText(42692));
        case 1: return std::string(LoadStringText(42688)) + ": " + offered;
        case 2: return std::string(LoadStringText(42689)) + ": " + offered;
        default: return {};
    }
}

void CTQAboutBox::SetOffer(const std::string& viewer, const std::string& offered) {
    const int comparison = CompareOffer(viewer, offered);
    m_note = OfferNote(comparison, offered);
    // Only a newer build of the same release gets the button; a newer release gets the note alone.
    m_updateButton = comparison == 1;
}

void CTQAboutBox::OnButton(int buttonId) {
    if (buttonId != kUpdateButtonId) {
        CTQMessageBox::OnButton(buttonId);
        return;
    }
    // Declined: the box stays as it was.
    if (onUpdate && !onUpdate()) return;
    // The box ends with the same result as its "Ok" button, so the caller has to ask UpdateChosen
    // to tell the two apart.
    m_updateChosen = true;
    EndModalLoop(kMbIdOk);
}

bool CTQAboutBox::Create(HWND owner, const std::string& product, const std::string& version) {
    m_text = BodyText(product, version);
    // The note becomes part of the body text, so the text has to be complete before the window is
    // created and laid out.
    if (!m_note.empty()) m_text += "\n\n" + m_note;
    m_minimumWidth = 14.0f;
    SetTitle(TitleText(product));
    SetWindowId(kModalId);
    m_owner = owner;
    // The product's watermark.
    m_pictureId = 1200;
    if (!CTQFloatingWindow::Create(owner, kMovable)) return false;
    LoadPicture();
    AddButtonById(1430, kMbIdOk, kButtonWidth);
    if (m_updateButton) AddButtonById(42687, kUpdateButtonId, kButtonWidth);
    // Laid out after the picture and the optional second button are in place, so that both get
    // their room.
    Layout();
    return true;
}
