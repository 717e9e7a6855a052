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

bool CTQAboutBox::Create(HWND owner, const std::string& product, const std::string& version) {
    m_text = BodyText(product, version);
    m_minimumWidth = 14.0f;
    SetTitle(TitleText(product));
    SetWindowId(kModalId);
    m_owner = owner;
    // The product's watermark.
    m_pictureId = 1200;
    if (!CTQFloatingWindow::Create(owner, kMovable)) return false;
    LoadPicture();
    AddButtonById(1430, kMbIdOk, kButtonWidth);
    Layout();
    return true;
}
