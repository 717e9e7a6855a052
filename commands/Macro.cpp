/*
 * Holds macros as lists of command steps, runs them, stores them as XML and records them from
 * commands as they run. CMacroData keeps the steps and turns them into text and back; CCM_Macro
 * wraps one as a command, which is held while a step's command is held. CMacroContainer reads the
 * default document before the user's, drops names it already has, and registers the rest.
 * CMacroLogger receives begin and end calls around commands, and uses their nesting depth to
 * record outermost commands and indent log lines. Step commands must be registered before a macro
 * naming them is parsed, since unknown names are skipped.
 */
#include "commands/Macro.h"

#include <algorithm>
#include <vector>

#include "commands/CommandsContainer.h"
#include "commands/SystemItem.h"
#include "platform/CodePage.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

using Corvane::CMacroData;
using Corvane::ICommand;
using Corvane::ICommandData;

namespace {

// The numbers in these three tables are the tags that the OnElement methods test and the Write
// methods pass to BeginElement; change them together.
SStringTagLookUpTable& MacroListTags() {
    static SStringTagLookUpTable table{{1, "Macros"}, {2, "Macro"}};
    return table;
}
SStringTagLookUpTable& MacroCommandTags() {
    static SStringTagLookUpTable table{{1, "Name"}, {2, "Cmd"}};
    return table;
}
SStringTagLookUpTable& MacroDataTags() {
    static SStringTagLookUpTable table{{1, "Name"}, {2, "Desc"}, {3, "Cmd"}};
    return table;
}

// Text that cannot be converted is written as empty; ReadWideAsUtf8 does the same when reading.
void WriteUtf8AsWide(IDataWriter& writer, const std::string& text) {
    std::u16string wide;
    if (!Utf8ToUtf16(text, wide)) wide.clear();
    writer.WriteWideText(wide);
}

std::string ReadWideAsUtf8(IDataReader& reader) {
    std::string text;
    if (!Utf16ToUtf8(reader.ReadWideTextToken(), text)) text.clear();
    return text;
}

// Includes ";" because ParseText leaves the separator in place: after "A(1);B(2);" the second name
// arrives as ";B".
bool IsNameBlank(char c) { return c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Only its address matters: it marks a reader that is reading the default macros.
int g_defaultsMarker;

}  // namespace

// --- CMacroData --------------------------------------------------------------

namespace Corvane {

CMacroData::CMacroData() = default;

CMacroData::CMacroData(const CMacroData& other) : IParserTableHolder(), IDataReaderCallback(), IDataWriterCallback() {
    *this = other;
}

CMacroData& CMacroData::operator=(const CMacroData& other) {
    // Without this test, assigning an object to itself would remove the steps it is about to copy.
    if (this == &other) return *this;
    RemoveAllSteps();
    // Arguments are cloned, so the copy shares none with the source, and AddStep attaches the
    // copy's own watcher. The m_onStepsDropped callback is not copied.
    for (const SCommandData& step : other.m_steps) AddStep(step.command, step.data ? step.data->Clone() : nullptr);
    m_name = other.m_name;
    m_description = other.m_description;
    return *this;
}

CMacroData::~CMacroData() { RemoveAllSteps(); }

void CMacroData::AddStep(ICommand* command, ICommandData* data) {
    if (!command) {
        // Takes a reference and drops it, so an argument that nobody else holds is freed, not
        // leaked.
        CommandDataPtr drop(data);
        return;
    }
    SCommandData step;
    step.command = command;
    step.group = &command->GetDisableGroup();
    step.data = CommandDataPtr(data);
    // Attached once per step, even when a command repeats; RemoveLastStep makes the matching
    // detach. Steps should therefore leave through it or through OnGroupDestroyed.
    m_watcher.AttachTo(step.group);
    m_steps.push_back(std::move(step));
}

void CMacroData::RemoveLastStep() {
    if (m_steps.empty()) return;
    m_watcher.DetachFrom(m_steps.back().group);
    m_steps.pop_back();
}

void CMacroData::RemoveAllSteps() {
    while (!m_steps.empty()) RemoveLastStep();
}

void CMacroData::CWatcher::OnGroupDestroyed(CDisableGUI* group, bool) {
    const size_t before = m_owner.m_steps.size();
    // Compares group pointers only and does not touch the command, which is going away. All its
    // steps go at once, and the callback runs once, not per step.
    m_owner.m_steps.remove_if([group](const SCommandData& step) { return step.group == group; });
    if (m_owner.m_steps.size() != before && m_owner.m_onStepsDropped) m_owner.m_onStepsDropped();
}

void CMacroData::WriteText(std::string& out) const {
    for (const SCommandData& step : m_steps) {
        out += step.command->GetName();
        out += '(';
        // The converter appends straight to `out`, so the name and bracket must already be there.
        // A step reads like "SetGridMode( 2, 3, 1);" and a line break.
        SArgConverterData2Str converter(out);
        step.command->ConvertLabels(&converter, step.data.Get());
        out += ");\n";
    }
}

void CMacroData::ParseText(std::string_view text, ITQCom* registry) {
    // Without a registry the program's own is used; with neither, nothing is parsed.
    if (!registry) registry = GetCommands();
    if (!registry) return;
    int64_t pos = 0;
    auto skipPastSemicolon = [&] {
        NextToken(text, ";", pos);
        return pos >= 0;
    };
    for (;;) {
        // `pos` moves past each token and turns negative when the text has run out; the tests
        // below rely on that.
        std::string_view name = NextToken(text, "(", pos);
        if (pos < 0) return;
        while (!name.empty() && IsNameBlank(name.front())) name.remove_prefix(1);
        while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
        if (name.empty()) continue;
        ICommand* command = registry->FindByName(name);
        if (!command) {
            // Skips the unknown command with its arguments, so that parsing resumes at the next
            // step.
            if (!skipPastSemicolon()) return;
            continue;
        }
        SArgConverterStr2Data converter(text, pos);
        // A command without labels has no argument to read, so the converter starts out as
        // finished.
        converter.m_ended = command->GetLabels().empty();
        CommandDataPtr data(command->CreateDataWithLabels(&converter));
        if (converter.m_error) return;
        // The step takes its own reference; the one in `data` ends with this pass of the loop.
        AddStep(command, data.Get());
        if (pos < 0) return;
        // The ";" stays for the next name, where it is stripped. Anything else before the ";" is
        // skipped.
        if (static_cast<uint64_t>(pos) < text.size() && text[static_cast<size_t>(pos)] == ';') continue;
        if (!skipPastSemicolon()) return;
    }
}

ITagLookUpTableBase* CMacroData::GetTable(int) { return &MacroDataTags(); }

void CMacroData::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
    case 1: m_name = ReadWideAsUtf8(reader); break;
    case 2: m_description = ReadWideAsUtf8(reader); break;
    case 3: {
        const std::string text = reader.ReadTextToken();
        // Appends to the steps already there and looks names up in the program's registry. A
        // command not registered by now is lost from the macro.
        ParseText(text);
        break;
    }
    default: break;
    }
}

// Name and description are written as wide text and the steps as plain text; OnElement must read
// each in the same form.
void CMacroData::Write(IDataWriter& writer) {
    writer.BeginElement(1);
    WriteUtf8AsWide(writer, m_name);
    writer.EndElement();
    writer.BeginElement(2);
    WriteUtf8AsWide(writer, m_description);
    writer.EndElement();
    std::string text;
    WriteText(text);
    writer.BeginElement(3);
    writer.WriteText(text);
    writer.EndElement();
}

}  // namespace Corvane

// --- CCM_Macro ---------------------------------------------------------------

CCM_Macro::CCM_Macro() : ICommand(std::string(), -1, Corvane::kCommandRecordableLogged) {
    m_ownHold = GetDisableGroup().CreateItem();
    m_listener = std::make_unique<CStepListener>(*this);
}

CCM_Macro::CCM_Macro(std::string name, int32_t id, std::unique_ptr<CMacroData> data)
    : ICommand(std::move(name), id, Corvane::kCommandRecordableLogged) {
    // Made before any step is linked, because the listener's callbacks act on it.
    m_ownHold = GetDisableGroup().CreateItem();
    m_listener = std::make_unique<CStepListener>(*this);
    SetData(std::move(data));
}

CCM_Macro::~CCM_Macro() {
    // The listener goes first, since its callbacks use m_ownHold.
    m_listener.reset();
    m_ownHold.reset();
    m_data.reset();
}

void CCM_Macro::SetData(std::unique_ptr<CMacroData> data) {
    // The old steps are unlinked before their data is replaced, so no count from them carries over
    // to the new ones. Null data is allowed and leaves a macro that does nothing.
    UnlinkSteps();
    m_data = std::move(data);
    LinkSteps();
}

void CCM_Macro::LinkSteps() {
    if (!m_data) return;
    for (const auto& step : m_data->Steps()) m_listener->AttachTo(step.group);
}

void CCM_Macro::UnlinkSteps() {
    // A fresh listener replaces the old one instead of detaching step by step. The counts restart
    // at zero and the hold is lifted, as the old steps no longer matter.
    m_listener = std::make_unique<CStepListener>(*this);
    m_disabledSteps.store(0);
    m_enabledCount.store(0);
    if (m_ownHold) m_ownHold->Enable();
}

void CCM_Macro::CStepListener::OnDisable() {
    // fetch_add returns the count before the change, so only the first held step disables the
    // macro. With three steps held the count is 3 but the hold was set once.
    if (m_owner.m_disabledSteps.fetch_add(1) == 0 && m_owner.m_ownHold) m_owner.m_ownHold->Disable();
}

void CCM_Macro::CStepListener::OnEnable() {
    // A previous value of 1 means that the last held step has come free; earlier releases only
    // lower the count.
    if (m_owner.m_disabledSteps.fetch_sub(1) == 1 && m_owner.m_ownHold) m_owner.m_ownHold->Enable();
}

// Counts in the same way as the holds: the macro shows as on while at least one step is on.
void CCM_Macro::CStepListener::OnStateChange(bool on) {
    if (!m_owner.m_ownHold) return;
    if (on) {
        if (m_owner.m_enabledCount.fetch_add(1) == 0) m_owner.m_ownHold->SetState(true);
    } else {
        if (m_owner.m_enabledCount.fetch_sub(1) == 1) m_owner.m_ownHold->SetState(false);
    }
}

void CCM_Macro::CStepListener::OnGroupDestroyed(CDisableGUI*, bool wasHeld) {
    // A destroyed group can send no OnEnable of its own, so its hold is given back here; otherwise
    // the macro would stay held.
    if (wasHeld) OnEnable();
}

int CCM_Macro::Execute(ICommandData*) {
    if (m_running || !m_data) return 0;  // a macro never runs itself through its steps
    m_running = true;
    CommandsContainer* registry = GetCommands();
    Corvane::ICommandLogger* logger = registry ? registry->GetLogger() : nullptr;
    // Steps may go while the macro runs (a step deletes a command): run each
    // one only while it is still a step.
    std::vector<Corvane::SCommandData> steps(m_data->Steps().begin(), m_data->Steps().end());
    for (const Corvane::SCommandData& step : steps) {
        // A step may have replaced or cleared this macro's data.
        if (!m_data) break;
        const auto& live = m_data->Steps();
        // Tests the group pointer before step.command is used, because the command may have been
        // deleted by an earlier step.
        if (std::none_of(live.begin(), live.end(), [&](const Corvane::SCommandData& s) { return s.group == step.group; }))
            continue;
        // Tested just before each step, so a step can hold or release the ones after it.
        if (step.command->GetDisableCount() > 0) continue;
        if (logger) logger->OnCommandBegin(step.command, step.data.Get());
        step.command->Execute(step.data.Get());
        if (logger) logger->OnCommandEnd();
    }
    m_running = false;
    return 0;
}

ITagLookUpTableBase* CCM_Macro::GetTable(int) { return &MacroCommandTags(); }

void CCM_Macro::OnElement(IDataReader& reader, int32_t tag) {
    if (tag == 1) {
        SetName(reader.ReadTextToken());
    } else if (tag == 2) {
        auto data = std::make_unique<CMacroData>();
        reader.ReadChildren(data.get());
        // Set only once all children are read, because SetData links just the steps present at
        // that moment.
        SetData(std::move(data));
    }
}

void CCM_Macro::Write(IDataWriter& writer) {
    writer.BeginElement(1);
    writer.WriteText(GetName());
    writer.EndElement();
    writer.BeginElement(2);
    // A macro without data still writes element 2, with an empty name, description and step text.
    CMacroData empty;
    writer.WriteObject(m_data ? *m_data : empty);
    writer.EndElement();
}

// --- CMacroContainer ---------------------------------------------------------

CMacroContainer::~CMacroContainer() = default;

// Only lists the macro; it neither looks for duplicates nor registers it, which is left to
// Register.
void CMacroContainer::Add(CCM_Macro* macro) {
    if (macro) m_macros.push_back(macro);
}

bool CMacroContainer::Contains(const CCM_Macro* macro) const {
    return std::find(m_macros.begin(), m_macros.end(), macro) != m_macros.end();
}

void CMacroContainer::Remove(CCM_Macro* macro, bool deleteIt) {
    auto it = std::find(m_macros.begin(), m_macros.end(), macro);
    if (it == m_macros.end()) return;
    m_macros.erase(it);
    // The item goes first, while the macro's id can still be read: RemoveCommand may delete the
    // macro.
    if (m_registrar) m_registrar->RemoveMacroItem(macro->GetId());
    m_registry.RemoveCommand(macro, deleteIt);
}

void CMacroContainer::RemoveAll() {
    while (!m_macros.empty()) Remove(m_macros.front(), true);
}

void CMacroContainer::Register(CCM_Macro* macro, int32_t id) {
    if (m_registrar) {
        m_registrar->RegisterMacroItem(macro, id);
        return;
    }
    // Two macros with id -1 get 1000000 and 1000001. A given id is used as it is and does not move
    // the counter.
    macro->SetId(id < 0 ? m_nextId++ : id);
    m_registry.AddCommand(macro);
}

ITagLookUpTableBase* CMacroContainer::GetTable(int) { return &MacroListTags(); }

void CMacroContainer::OnElement(IDataReader& reader, int32_t tag) {
    if (tag == 1) {
        // Element 1 is the list itself, so its children come back to this method as tag 2.
        reader.ReadChildren(this);
        return;
    }
    if (tag != 2) return;
    // Owned here until release() below, so a nameless or duplicate macro is deleted on return.
    auto macro = std::make_unique<CCM_Macro>();
    reader.ReadChildren(macro.get());
    macro->m_fromDefaults = reader.HasContext() && reader.TopContext() == &g_defaultsMarker;
    if (macro->GetName().empty()) return;  // a macro needs a name to be run by
    // The first macro of a name wins. Load reads the defaults first, so a default macro stays and
    // a user macro of the same name is dropped.
    for (CCM_Macro* known : m_macros)
        if (known->GetName() == macro->GetName()) {
            const std::string line =
                "Macro is already defined: " + (macro->GetData() ? macro->GetData()->m_name : std::string());
            if (m_log) m_log(line);
            else LogPerfEvent(line.c_str());
            return;
        }
    // From here on the list holds a plain pointer; Remove leaves any deletion to the registry.
    CCM_Macro* added = macro.release();
    m_macros.push_back(added);
    Register(added, -1);
}

void CMacroContainer::Write(IDataWriter& writer) {
    writer.BeginElement(1);
    for (CCM_Macro* macro : m_macros) {
        // Defaults are left out, so the stored user document holds only other macros; Load gets
        // the defaults from their own document.
        if (macro->m_fromDefaults) continue;
        writer.BeginElement(2);
        writer.WriteObject(*macro);
        writer.EndElement();
    }
    writer.EndElement();
}

void CMacroContainer::ReadDocument(std::string_view xml, bool fromDefaults) {
    if (xml.empty()) return;
    CXMLDataReader reader(xml);
    // The mark belongs to this reader only, so it ends with the call and cannot reach the user's
    // document.
    if (fromDefaults) reader.PushContext(&g_defaultsMarker);
    reader.ReadElement(this);
}

std::string CMacroContainer::WriteDocument() {
    CXMLDataWriter writer;
    writer.WriteObject(*this);
    return writer.GetText();
}

void CMacroContainer::Save(IPropertyManager* settings) {
    if (settings) settings->SetXML("Settings/Macros", WriteDocument(), false);
}

void CMacroContainer::Load(IPropertyManager* settings) {
    // Runs before the test for settings, so loading without settings still deletes every listed
    // macro.
    RemoveAll();
    if (!settings) return;
    std::string defaults, user;
    settings->GetXML("Settings/Macros", defaults, true);
    // Without user values `user` stays empty, and ReadDocument returns at once for it.
    if (settings->HasUserValues("Settings/Macros")) settings->GetXML("Settings/Macros", user, false);
    ReadDocument(defaults, true);
    ReadDocument(user, false);
}

// --- CMacroLogger ------------------------------------------------------------

CMacroLogger::CMacroLogger() = default;
CMacroLogger::~CMacroLogger() = default;

void CMacroLogger::SetRecordingItem(std::unique_ptr<CTQSystemItem> item) { m_recordingItem = std::move(item); }

void CMacroLogger::SetRecordingValue(int value) {
    if (m_recordingItem) m_recordingItem->SetValue(value);
}

void CMacroLogger::OnCommandBegin(ICommand* command, ICommandData* data) {
    // Counted even for a null command, so that each begin has its matching OnCommandEnd.
    ++m_depth;
    if (!command) return;
    const uint32_t flags = command->GetFlags();
    // Only depth 1 is recorded. Steps that a recorded macro runs come at depth 2 or more, and
    // replaying the macro runs them again.
    if (m_depth == 1 && m_recording && (flags & Corvane::kCommandRecordable)) {
        // A command with this flag replaces its own last step: three runs in a row leave one step,
        // with the latest argument.
        if ((flags & Corvane::kCommandReplaceRepeat) && !m_recording->Steps().empty() &&
            m_recording->Steps().back().command == command)
            m_recording->RemoveLastStep();
        // Recorded as a clone, so later changes to the caller's argument do not reach the macro.
        m_recording->AddStep(command, data ? data->Clone() : nullptr);
    }
    // Only the low byte of the log mode turns the lines on. Logging and recording are independent
    // of each other.
    if ((m_logMode & 0xFF) && (flags & Corvane::kCommandLogged)) {
        m_line = "Cmd:";
        // One tab per level below the outermost, so a command at depth 3 gets two.
        m_line.append(static_cast<size_t>(m_depth - 1), '\t');
        m_line += command->GetName();
        m_line += '(';
        m_firstArgument = true;
        // Calls back into Convert, which appends the arguments to m_line.
        command->ConvertLabels(this, data);
        m_line += ");";
        if (m_sink) m_sink(m_line);
        else LogPerfEvent(m_line.c_str());
        m_line.clear();
    }
}

void CMacroLogger::OnCommandEnd() {
    if (m_depth > 0) --m_depth;
}

void CMacroLogger::Convert(const Corvane::SDataLabel& label, ICommandData* data) {
    bool written = false;
    const std::string value = Corvane::FormatLogValue(label, data, &written);
    // A label that yields no text adds no separator either, and leaves m_firstArgument as it was,
    // so no stray comma appears.
    if (!written) return;
    m_line += m_firstArgument ? " " : ", ";
    m_firstArgument = false;
    m_line += value;
}

void CMacroLogger::StartRecording() {
    // A recording still in progress is discarded.
    m_recording = std::make_unique<CMacroData>();
    SetRecordingValue(1);
}

std::unique_ptr<CMacroData> CMacroLogger::StopRecording() {
    // Taken out before the item changes, so nothing that runs because of the new value is
    // recorded. Returns null when no recording was started.
    auto recording = std::move(m_recording);
    SetRecordingValue(0);
    return recording;
}
