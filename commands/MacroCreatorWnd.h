#pragma once
// The small modal window that turns a recording into a macro command with a
// name, a description and, for a new macro, an optional key in a chosen
// shortcut context ("Availability"); or renames an existing macro. "Ok"
// makes (or updates) the macro, binds the key, and stores "Settings/Macros"
// and "Input/Shortcuts"; "Cancel" drops the recording.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "commands/CustomizeHost.h"
#include "commands/Macro.h"
#include "commands/Watermark.h"
#include "commands/WindowCommand.h"
#include "settings/InputData.h"
#include "settings/ListDataContainer.h"
#include "widgets/FloatingWindow.h"

class CommandsContainer;

class CMacroCreatorWnd final : public CTQFloatingWindow, public IInputDataCallback {
public:
    static constexpr int kNewCaption = 1476, kEditCaption = 42655;
    static constexpr uint32_t kWatermarkIcon = 963;
    // The context a key works in unless another is chosen: the main frames.
    static constexpr int32_t kDefaultContext = 3;
    // The longest display name, in bytes of UTF-8.
    static constexpr size_t kMaxNameBytes = 256;
    static constexpr size_t kMaxDescriptionBytes = 1024;

    // edited: a macro to rename (null: a new macro from a recording).
    CMacroCreatorWnd(IToolbarMetrics* metrics, CommandsContainer& registry, ICustomizeHost& host, CCM_Macro* edited);
    ~CMacroCreatorWnd() override;

    // Takes the recording (new macro) and declares the controls; Create
    // then makes the window over the parent.
    void Prepare(std::unique_ptr<Corvane::CMacroData> recorded);
    bool Create(HWND parent);

    int CalcWidth() override;
    int CalcHeight() override;
    void OnInputDataChanged(uint32_t id) override;
    // The floating window's background with the watermark over it.
    void DrawBackground(const SBackgroundPaint& paint) override;
    const CWatermark& Watermark() const { return m_watermark; }

    // The command name a display name gives: "Macro", its ASCII letters and
    // digits, then "ID" and the first free number. Empty when another
    // macro shows that display name already (the reader must choose
    // another); the edited macro keeps its own name.
    std::string ChooseCommandName(const std::string& displayName) const;
    // Without the characters a name may not hold, cut to its longest length.
    static std::string CleanName(const std::string& text);
    static std::string CleanDescription(const std::string& text);

    SInputData<std::string>& Name() { return m_name; }
    SInputData<std::string>& Description() { return m_description; }
    SInputData<std::string>& ShortcutText() { return m_shortcutText; }
    CTQListDataContainer& Availability() { return m_availability; }
    const ICustomizeHost::SKey& Key() const { return m_key; }
    const Corvane::CMacroData* Recorded() const { return m_recorded.get(); }
    CCFW_Button<CMacroCreatorWnd>* FindButtonCommand(const std::string& name) const;

    // The commands.
    void OnOk();
    void OnAddShortcut();
    void OnCancel();
    void Close() override;

private:
    void AddCommand(const std::string& name, void (CMacroCreatorWnd::*handler)());
    // The shortcut table of the chosen context.
    int32_t TargetContext() const;
    void SaveMacrosAndShortcuts();
    void Finish(int result);

    CommandsContainer& m_registry;
    ICustomizeHost& m_host;
    CCM_Macro* m_edited;
    SInputData<std::string> m_name{1001};
    SInputData<std::string> m_description{1003};
    SInputData<std::string> m_shortcutText{1005};
    SDataInputHolder<std::string> m_nameWatch{this};
    SDataInputHolder<std::string> m_descriptionWatch{this};
    CTQListDataContainer m_availability{1001, 1002};
    ICustomizeHost::SKey m_key;
    float m_layoutWidth = 12.25f, m_layoutHeight = 5.59375f;
    std::unique_ptr<Corvane::CMacroData> m_recorded;
    std::map<std::string, std::unique_ptr<CCFW_Button<CMacroCreatorWnd>>> m_commands;
    bool m_cleaning = false;
    CWatermark m_watermark;
};

// Opens the window for a recording over the frame and runs it modally; the
// recording is the new macro's or is dropped. Answers the modal result.
int ShowMacroCreator(CommandsContainer& registry, ICustomizeHost& host, IToolbarMetrics* metrics, HWND frame,
                     std::unique_ptr<Corvane::CMacroData> recorded);
