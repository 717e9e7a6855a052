#include "app/dialogs/AboutBox.h"

#include <initializer_list>

#include "StringTable.h"

namespace {

// The template with each "%s" replaced by the next value in turn; the
// values are taken as they are (never read as templates themselves).
std::string Fill(std::string_view pattern, std::initializer_list<const std::string*> values) {
    std::string out;
    auto next = values.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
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

// Four numbers of a version text (missing ones 0); false for anything else.
bool VersionParts(const std::string& text, long parts[4]) {
    int count = 0;
    size_t at = 0;
    while (count < 4) {
        size_t digits = 0;
        long value = 0;
        while (at + digits < text.size() && text[at + digits] >= '0' && text[at + digits] <= '9' && digits < 6)
            value = value * 10 + (text[at + digits++] - '0');
        if (digits == 0) return false;
        parts[count++] = value;
        at += digits;
        if (at == text.size()) break;
        if (text[at] != '.') return false;
        ++at;
        if (at == text.size()) return false;
    }
    if (at != text.size()) return false;
    for (int i = count; i < 4; ++i) parts[i] = 0;
    return true;
}

}  // namespace

int CTQAboutBox::CompareOffer(const std::string& viewer, const std::string& offered) {
    long own[4], other[4];
    if (!VersionParts(viewer, own) || !VersionParts(offered, other)) return -1;
    for (int i = 0; i < 4; ++i) {
        if (other[i] == own[i]) continue;
        if (other[i] < own[i]) return -1;
        return i < 2 ? 2 : 1;
    }
    return 0;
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
    m_updateButton = comparison == 1;
}

void CTQAboutBox::OnButton(int buttonId) {
    if (buttonId != kUpdateButtonId) {
        CTQMessageBox::OnButton(buttonId);
        return;
    }
    // Declined: the box stays as it was.
    if (onUpdate && !onUpdate()) return;
    m_updateChosen = true;
    EndModalLoop(kMbIdOk);
}

bool CTQAboutBox::Create(HWND owner, const std::string& product, const std::string& version) {
    m_text = BodyText(product, version);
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
    Layout();
    return true;
}
