#pragma once
// The question before a saved picture replaces a file: "<name> already
// exists." with five answers (Overwrite, Overwrite all, Skip, Skip all,
// Cancel), wide enough for its five buttons and its text, the warning
// picture behind it. It has no switch to stop asking. User-interface thread.

#include <string>

#include "widgets/MessageBox.h"

class COverwriteWarningWnd final : public CTQMessageBox {
public:
    enum EAnswer { kOverwrite, kOverwriteAll, kSkip, kSkipAll, kCancel };
    static constexpr int kModalId = 42859;
    static constexpr float kLeastWidth = 21.125f;
    static constexpr uint32_t kPicture = 1424;

    using CTQMessageBox::CTQMessageBox;
    // Stores the text and caption (empty: the application's title), sizes
    // the box to the text, creates it over the owner and adds the buttons.
    bool Setup(HWND owner, const std::string& text, const std::string& caption);
    // The answer; closed without one, Cancel.
    int DoModal() override;
    void OnButton(int buttonId) override;

    // The width the box takes for a text this wide (units): the text and 4
    // more, within the least width and the larger of that and the kit's
    // widest box.
    static float WidthFor(float textWidth);
    // "<name> already exists.\nDo you want to replace it?" for the file name
    // of the path (after its last "/"; the whole path without one).
    static std::string TextFor(const std::string& path);

private:
    int m_answer = kCancel;
};
