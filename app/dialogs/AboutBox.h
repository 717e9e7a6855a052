#pragma once
// The "About" box of the viewer: the product name, its version and the
// notice lines, on the kit's message box with one "Ok" button. Opened by
// "ShowAboutBox" over the master frame.

#include <string>

#include "widgets/MessageBox.h"

class IToolbarMetrics;

class CTQAboutBox final : public CTQMessageBox {
public:
    using CTQMessageBox::CTQMessageBox;
    static constexpr int kModalId = 1422;
    // "About <product>" and the body text of the box.
    static std::string TitleText(const std::string& product);
    static std::string BodyText(const std::string& product, const std::string& version);
    // Creates the box (hidden) over the owner.
    bool Create(HWND owner, const std::string& product, const std::string& version);
};
