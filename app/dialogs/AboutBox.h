#pragma once
// The "About" box of the viewer: the product name, its version and the
// notice lines, on the kit's message box with one "Ok" button. Opened by
// "ShowAboutBox" over the master frame. When the archive offers the
// upgrade program, a note under the text says how the viewer compares with
// the version offered, and a newer build of the same release adds the
// "Update" button.

#include <functional>
#include <string>

#include "widgets/MessageBox.h"

class IToolbarMetrics;

class CTQAboutBox final : public CTQMessageBox {
public:
    using CTQMessageBox::CTQMessageBox;
    static constexpr int kModalId = 1422;
    static constexpr int kUpdateButtonId = 42687;
    // "About <product>" and the body text of the box.
    static std::string TitleText(const std::string& product);
    static std::string BodyText(const std::string& product, const std::string& version);
    // How a version offered compares with the viewer's ("a.b.c.d"): 0 the
    // same, 1 a newer build of the same major and minor version, 2 a newer
    // major or minor version, -1 older or not a version.
    static int CompareOffer(const std::string& viewer, const std::string& offered);
    // The note for that comparison (empty for -1).
    static std::string OfferNote(int comparison, const std::string& offered);
    // Before Create: the offered version against the viewer's; a newer
    // build gives the "Update" button.
    void SetOffer(const std::string& viewer, const std::string& offered);
    // The "Update" button: answers whether the box closes for the upgrade
    // (the reader may decline); null closes it at once.
    std::function<bool()> onUpdate;
    bool UpdateChosen() const { return m_updateChosen; }
    const std::string& Note() const { return m_note; }
    bool HasUpdateButton() const { return m_updateButton; }
    // Creates the box (hidden) over the owner.
    bool Create(HWND owner, const std::string& product, const std::string& version);
    void OnButton(int buttonId) override;

private:
    std::string m_note;
    bool m_updateButton = false, m_updateChosen = false;
};
