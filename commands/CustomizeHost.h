#pragma once
// What the customisation windows (toolbar manager, macro creator) ask of
// the application: questions and errors in its message box, the key binding
// dialog, the user's settings and storing the user's profile.

#include <cstdint>
#include <string>

class IPropertyManager;

class ICustomizeHost {
public:
    // Message-box style bits and answers the windows use.
    static constexpr unsigned kOk = 0x0, kYesNo = 0x4, kError = 0x10, kQuestion = 0x20;
    static constexpr int kYes = 6, kNo = 7;

    // A message box over the window; answers the button pressed.
    virtual int Ask(const std::string& text, const std::string& caption, unsigned style) = 0;
    // The key binding dialog: waits for one key combination. Key 0 when the
    // reader pressed none (Escape, or the dialog was closed).
    struct SKey {
        uint16_t key = 0;
        bool shift = false, ctrl = false, alt = false;
    };
    virtual SKey CaptureKey() = 0;
    // The settings the windows write into (their user layer).
    virtual IPropertyManager& Settings() = 0;
    // The user's profile changed: store it for upload.
    virtual void WriteUserProfile() = 0;

protected:
    ~ICustomizeHost() = default;
};
