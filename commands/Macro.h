#pragma once
// Macros: named lists of command steps that run as one command, their text
// form (name "(" arguments ");" per step), their stored form under
// "Settings/Macros", and the command logger that records macros and writes
// the "Cmd:" lines of the log.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "commands/Command.h"
#include "settings/DataStream.h"
#include "settings/TagLookUpTable.h"

class ITQCom;
class IPropertyManager;
class CTQSystemItem;

namespace Corvane {

// One step: a command and a counted reference on its argument object.
struct SCommandData {
    ICommand* command = nullptr;
    CDisableGUI* group = nullptr;  // the command's group, to recognise it when it goes
    CommandDataPtr data;
};

class CMacroData : public IDataReaderCallback, public IDataWriterCallback {
public:
    CMacroData();
    CMacroData(const CMacroData& other);
    CMacroData& operator=(const CMacroData& other);
    virtual ~CMacroData();

    void AddStep(ICommand* command, ICommandData* data);
    void RemoveLastStep();
    void RemoveAllSteps();
    const std::list<SCommandData>& Steps() const { return m_steps; }

    // Appends the text form of all steps.
    void WriteText(std::string& out) const;
    // Appends the steps parsed from text; steps before a malformed argument
    // list stay, the rest is dropped. Unknown commands are skipped.
    void ParseText(std::string_view text, ITQCom* registry = nullptr);

    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    std::string m_name;         // display name (UTF-8)
    std::string m_description;  // UTF-8

private:
    // Drops the steps of a command that is being deleted.
    class CWatcher : public IDisableCommandCallback {
    public:
        explicit CWatcher(CMacroData& owner) : m_owner(owner) {}
        void OnGroupDestroyed(CDisableGUI* group, bool wasHeld) override;

    private:
        CMacroData& m_owner;
    };
    friend class CWatcher;

    std::list<SCommandData> m_steps;
    CWatcher m_watcher{*this};

public:
    // Told after steps of a deleted command were dropped (the macro relinks).
    std::function<void()> m_onStepsDropped;
};

}  // namespace Corvane

// The macro command.
class CCM_Macro final : public Corvane::ICommand, public IDataReaderCallback, public IDataWriterCallback {
public:
    // For reading from the settings: empty name, automatic id, no data.
    CCM_Macro();
    // Takes the data over and links its steps.
    CCM_Macro(std::string name, int32_t id, std::unique_ptr<Corvane::CMacroData> data);
    ~CCM_Macro() override;

    // Runs every step that is not held; a macro never runs itself again
    // through its own steps. Returns 0.
    int Execute(Corvane::ICommandData* data) override;

    Corvane::CMacroData* GetData() const { return m_data.get(); }
    void SetData(std::unique_ptr<Corvane::CMacroData> data);
    bool m_fromDefaults = false;
    int32_t DisabledSteps() const { return m_disabledSteps.load(); }

    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

private:
    // Counts the held step commands and holds the macro while any is.
    class CStepListener : public IDisableCommandCallback {
    public:
        explicit CStepListener(CCM_Macro& owner) : m_owner(owner) {}
        void OnEnable() override;
        void OnDisable() override;
        void OnStateChange(bool on) override;
        void OnGroupDestroyed(CDisableGUI* group, bool wasHeld) override;

    private:
        CCM_Macro& m_owner;
    };

    void LinkSteps();
    void UnlinkSteps();

    std::unique_ptr<Corvane::CMacroData> m_data;
    std::unique_ptr<CDisableGUIItem> m_ownHold;
    std::atomic<int32_t> m_disabledSteps{0};
    std::atomic<int32_t> m_enabledCount{0};
    bool m_running = false;
    std::unique_ptr<CStepListener> m_listener;
};

// How the macro list reaches the command manager: registering a macro gives
// it its id, adds it to the registry and makes its item; removing takes the
// item away. Without one, macros get ids of their own from 1000000 upward.
class IMacroItemRegistrar {
public:
    // id -1: the next dynamic id.
    virtual void RegisterMacroItem(CCM_Macro* macro, int32_t id) = 0;
    virtual void RemoveMacroItem(int32_t id) = 0;

protected:
    ~IMacroItemRegistrar() = default;
};

class CMacroContainer : public IDataReaderCallback, public IDataWriterCallback {
public:
    explicit CMacroContainer(ITQCom& registry) : m_registry(registry) {}
    ~CMacroContainer();

    void Add(CCM_Macro* macro);
    void Remove(CCM_Macro* macro, bool deleteIt);
    void RemoveAll();
    void Save(IPropertyManager* settings);
    void Load(IPropertyManager* settings);
    // Reads one stored "Macros" document; fromDefaults marks what it reads.
    void ReadDocument(std::string_view xml, bool fromDefaults);
    std::string WriteDocument();

    bool Contains(const CCM_Macro* macro) const;
    const std::list<CCM_Macro*>& Macros() const { return m_macros; }
    void SetRegistrar(IMacroItemRegistrar* registrar) { m_registrar = registrar; }
    std::function<void(const std::string&)> m_log;  // default: the log file

    // Gives the macro its id (-1: a new one), enters it in the registry and
    // has its item made.
    void Register(CCM_Macro* macro, int32_t id);

    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

private:
    ITQCom& m_registry;
    std::list<CCM_Macro*> m_macros;
    IMacroItemRegistrar* m_registrar = nullptr;
    int32_t m_nextId = 1000000;
};

class CMacroLogger final : public Corvane::ICommandLogger, public Corvane::IDataConverter {
public:
    CMacroLogger();
    ~CMacroLogger() override;

    // The "RecordMacro" on/off value; the logger owns it.
    void SetRecordingItem(std::unique_ptr<CTQSystemItem> item);
    CTQSystemItem* GetRecordingItem() const { return m_recordingItem.get(); }
    void OnCommandBegin(Corvane::ICommand* command, Corvane::ICommandData* data) override;
    void OnCommandEnd() override;
    void StartRecording() override;
    std::unique_ptr<Corvane::CMacroData> StopRecording() override;
    void SetLogMode(int mode) override { m_logMode = mode; }
    int GetLogMode() const override { return m_logMode; }
    void Convert(const Corvane::SDataLabel& label, Corvane::ICommandData* data) override;

    int32_t GetDepth() const { return m_depth; }
    const Corvane::CMacroData* Recording() const { return m_recording.get(); }
    // Where "Cmd:" lines go; the log file by default.
    std::function<void(const std::string&)> m_sink;

private:
    void SetRecordingValue(int value);
    int32_t m_depth = 0;
    int m_logMode = 0;
    std::string m_line;
    bool m_firstArgument = true;
    std::unique_ptr<Corvane::CMacroData> m_recording;
    std::unique_ptr<CTQSystemItem> m_recordingItem;
};
