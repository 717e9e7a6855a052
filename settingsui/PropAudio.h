#pragma once
// The "Dictation" page of the options sheet: the dictation microphone's
// type (among the types of the devices found), its control mode, its
// sounds, whether it stays active in pause, the rewind and fast forward of
// playback (continuous at a speed, or in steps, and the hold time before a
// jump to the start or end), and the microphone control's installation
// from the archive. The page writes the record at OK only.

#include <functional>
#include <string>
#include <vector>

#include "settingsui/PropSheet.h"

struct SCustomizeDictation;

class CPropAudio final : public CPropPage {
public:
    static constexpr int kTemplateId = 712;
    static constexpr uint32_t kBit = 0x1000;
    enum EControl : int {
        kType = 5112, kMode = 5111, kClick = 5101, kPauseTick = 5102, kRecordTick = 5104, kKeepActive = 5103,
        kInstall = 5421, kStepMode = 5140, kStepTime = 5143, kHoldTime = 5144, kSpeed = 5142,
    };
    // The device types, by index.
    static const char* const kTypeNames[3];
    // The engine kind with which a control mode 2 becomes 1.
    static constexpr int kModeOneEngine = 4;

    struct SServices {
        // The kinds of the devices connected (bit 0 push buttons, bit 1 a
        // 4-position switch), asked once per sheet.
        std::function<unsigned()> connectedTypes;
        // The installation questions (true: the reader went on) and the download.
        std::function<void(const std::string& text, const std::string& caption)> tell;
        std::function<bool(const std::string& text, const std::string& caption)> askContinue;
        std::function<bool()> startDownload;
    };

    // The type index of a name, whatever its case; 1 for an unknown one.
    static int TypeOfName(const std::string& name);
    // The name a stored type shows as (3 and more: "Push buttons").
    static std::string NameOfType(int type);
    // The types listed for the devices found: "None" always.
    static std::vector<std::string> ListedTypes(unsigned connected);
    // Whether the pause tick can be used: the click on, not a 4-position
    // switch, and control mode 2 (the only mode that plays it).
    static bool PauseTickUsable(bool click, const std::string& type, int mode);
    // A stored mode as the page works with it: above 2 is 0; with the
    // engine kind 4 a mode 2 becomes 1.
    static int WorkingMode(int stored, int engineKind);

    CPropAudio(SServices services, bool fullAccess);

    void OnAdded() override;
    void OnInitPage() override;
    void OnSetActive() override;
    bool StoreValues() override;
    void OnResetAll() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;
    void OnCheckClicked(int id) override;

private:
    void ShowRows(int id, std::vector<std::string> rows, int choice);
    void FillTypeList(const std::string& choice);
    void UpdateTypeControls();
    void UpdateTickControls(bool enabled);
    std::string SelectedType() const;

    SServices m_services;
    bool m_showing = false;
    bool m_fullAccess;
    unsigned m_connected = 0;
    int m_storedMode = 0, m_storedPauseTick = 1, m_engineKind = -1;
};
