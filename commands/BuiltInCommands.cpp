/*
 * Creates the command objects, adds them to the registry and describes their arguments. Each
 * command type lists labels that tie an argument name and a type code to one member of its data
 * record, and NewData creates the matching empty record to be filled through them. The work itself
 * is done by a body installed later with SetBody; the one for RecordMacro is installed here, once
 * all table commands exist.
 */
#include "commands/BuiltInCommands.h"

#include <utility>

#include "commands/CommandsContainer.h"
#include "commands/Macro.h"

#include "settings/SecretText.h"

using namespace Corvane;

// The destructor body runs before the members are destroyed, so both strings still hold their text
// when they are wiped. A further secret member would need its own line here.
LoginURLData::~LoginURLData() {
    WipeSecret(password);
    WipeSecret(sessionId);
}

// Says only that a password was given, never what it is, and leaves the session id out altogether.
// Any field added to this text ends up wherever the caller logs it.
std::string LoginURLData::Describe() const {
    std::string text = "login " + userName + " at " + scheme + "://" + serverName;
    // The port is kept in a signed 16-bit field, so port 40000 is stored as -25536; the cast to
    // uint16_t brings back 40000. The value -1 stands for no port, so 65535 cannot be told apart
    // from it and is not printed.
    if (serverPort != -1) text += ":" + std::to_string(static_cast<uint16_t>(serverPort));
    if (!password.empty()) text += " (password given)";
    return text;
}

namespace {

// Declares no labels and no NewData of its own, for commands that take no argument.
struct CNoArgCommand : CBuiltInCommand {
    using CBuiltInCommand::CBuiltInCommand;
};

// The label code is a parameter beside T because the type alone does not decide it: text and wide
// text are both held in a std::string. The two must still agree, since the label pairs the code
// with the address of a T.
template <class T, int32_t Code>
struct COneArgCommand : CBuiltInCommand {
    COneArgCommand(std::string name, int32_t id, uint32_t flags, const char* label) : CBuiltInCommand(std::move(name), id, flags) {
        AddDataLabel(MakeLabel<CCD_Data<T>>(label, Code, [](CCD_Data<T>& d) { return &d.value; }));
    }
    // Must create the same record type that the labels were made for, because their accessors take
    // a CCD_Data<T>&. The same holds for every NewData below: change the record type in both
    // places.
    ICommandData* NewData() override { return new CCD_Data<T>(); }
};
using CIntArgCommand = COneArgCommand<int32_t, kLabelInt32>;
using CDoubleArgCommand = COneArgCommand<double, kLabelDouble>;
using CTextArgCommand = COneArgCommand<std::string, kLabelText>;
using CWideTextArgCommand = COneArgCommand<std::string, kLabelWideText>;

// Both arguments have the same type, so only the label names and their order tell them apart;
// first and second are named by the caller for each command.
struct CIntPairArgCommand : CBuiltInCommand {
    CIntPairArgCommand(std::string name, int32_t id, uint32_t flags, const char* first, const char* second)
        : CBuiltInCommand(std::move(name), id, flags) {
        using D = CCD_Data2<int32_t, int32_t>;
        AddDataLabel(MakeLabel<D>(first, kLabelInt32, [](D& d) { return &d.first; }));
        AddDataLabel(MakeLabel<D>(second, kLabelInt32, [](D& d) { return &d.second; }));
    }
    ICommandData* NewData() override { return new CCD_Data2<int32_t, int32_t>(); }
};

// Exposes the two members of one CSize as separate integers, X for cx and Y for cy, while the body
// receives them as a single value.
struct CSizeArgCommand : CBuiltInCommand {
    CSizeArgCommand(std::string name, int32_t id, uint32_t flags) : CBuiltInCommand(std::move(name), id, flags) {
        using D = CCD_Data<CSize>;
        AddDataLabel(MakeLabel<D>("X", kLabelInt32, [](D& d) { return &d.value.cx; }));
        AddDataLabel(MakeLabel<D>("Y", kLabelInt32, [](D& d) { return &d.value.cy; }));
    }
    ICommandData* NewData() override { return new CCD_Data<CSize>(); }
};

// Like the size command, but the record carries a mode beside the two numbers, so a body has to
// expect CCD_Data<SGridModeData>.
struct CGridModeArgCommand : CBuiltInCommand {
    CGridModeArgCommand(std::string name, int32_t id, uint32_t flags) : CBuiltInCommand(std::move(name), id, flags) {
        using D = CCD_Data<SGridModeData>;
        AddDataLabel(MakeLabel<D>("X", kLabelInt32, [](D& d) { return &d.value.x; }));
        AddDataLabel(MakeLabel<D>("Y", kLabelInt32, [](D& d) { return &d.value.y; }));
        AddDataLabel(MakeLabel<D>("Mode", kLabelInt32, [](D& d) { return &d.value.mode; }));
    }
    ICommandData* NewData() override { return new CCD_Data<SGridModeData>(); }
};

// D must be the concrete record type and not URLData, since the accessors are given the record as
// D&. Called first in each constructor, it puts the server labels ahead of the command's own.
template <class D>
void AddUrlLabels(ICommand& c) {
    c.AddDataLabel(MakeLabel<D>("ServerHTTP", kLabelText, [](D& d) { return &d.scheme; }));
    c.AddDataLabel(MakeLabel<D>("ServerName", kLabelText, [](D& d) { return &d.serverName; }));
    // The 16-bit code follows the int16_t member; a wider code would not match the storage behind
    // the pointer.
    c.AddDataLabel(MakeLabel<D>("ServerPort", kLabelInt16, [](D& d) { return &d.serverPort; }));
}

struct CCM_Login final : CBuiltInCommand {
    CCM_Login() : CBuiltInCommand("Login", kCommandLogin, 3) {
        using D = LoginURLData;
        AddUrlLabels<D>(*this);
        AddDataLabel(MakeLabel<D>("UserName", kLabelText, [](D& d) { return &d.userName; }));
        // The session id and the password carry the secret code instead of the text code, which
        // sets them apart from ordinary text for code that handles labels. They are also the two
        // members that the record's destructor wipes.
        AddDataLabel(MakeLabel<D>("SessionID", kLabelSecret, [](D& d) { return &d.sessionId; }));
        AddDataLabel(MakeLabel<D>("UserPassword", kLabelSecret, [](D& d) { return &d.password; }));
    }
    ICommandData* NewData() override { return new LoginURLData(); }
};

// Opening and appending take the same arguments, so the two commands derived from this one differ
// only in name and number. A label added here appears in both.
struct CStudyURLCommand : CBuiltInCommand {
    CStudyURLCommand(std::string name, int32_t id) : CBuiltInCommand(std::move(name), id, 3) {
        using D = StudyURLData;
        AddUrlLabels<D>(*this);
        AddDataLabel(MakeLabel<D>("StudyUID", kLabelText, [](D& d) { return &d.studyUids; }));
        AddDataLabel(MakeLabel<D>("AccessionNumber", kLabelText, [](D& d) { return &d.accessionNumber; }));
        AddDataLabel(MakeLabel<D>("PatientID", kLabelText, [](D& d) { return &d.patientId; }));
        AddDataLabel(MakeLabel<D>("StudyContextID", kLabelText, [](D& d) { return &d.studyContextId; }));
        AddDataLabel(MakeLabel<D>("ShowStudyOpenInfo", kLabelBool, [](D& d) { return &d.showStudyOpenInfo; }));
    }
    ICommandData* NewData() override { return new StudyURLData(); }
};
struct CCM_OpenStudy final : CStudyURLCommand {
    CCM_OpenStudy() : CStudyURLCommand("OpenStudy", kCommandOpenStudy) {}
};
struct CCM_AppendStudy final : CStudyURLCommand {
    CCM_AppendStudy() : CStudyURLCommand("AppendStudy", kCommandAppendStudy) {}
};

// Uses a record without server fields, as closing names only studies already at hand; a body must
// not expect a StudyURLData.
struct CCM_CloseStudy final : CBuiltInCommand {
    CCM_CloseStudy() : CBuiltInCommand("CloseStudy", kCommandCloseStudy, 3) {
        using D = StudyListData;
        AddDataLabel(MakeLabel<D>("StudyUID", kLabelText, [](D& d) { return &d.studyUids; }));
        AddDataLabel(MakeLabel<D>("AccessionNumber", kLabelText, [](D& d) { return &d.accessionNumbers; }));
        AddDataLabel(MakeLabel<D>("PatientID", kLabelText, [](D& d) { return &d.patientId; }));
    }
    ICommandData* NewData() override { return new StudyListData(); }
};

struct CCM_ParseCorvaneURL final : CBuiltInCommand {
    CCM_ParseCorvaneURL() : CBuiltInCommand("ParseCorvaneURLCommand", kCommandParseURL, 3) {
        AddDataLabel(MakeLabel<strCommandData>("CommandString", kLabelText, [](strCommandData& d) { return &d.text; }));
    }
    ICommandData* NewData() override { return new strCommandData(); }
};

// The window is passed as a bare pointer that the record does not own, so it has to stay valid
// until the command has run.
struct CCM_PutReportIntoCell final : CBuiltInCommand {
    CCM_PutReportIntoCell() : CBuiltInCommand("PutReportIntoCell", kCommandPutReportIntoCell, 3) {
        using D = WindowCommandData;
        AddDataLabel(MakeLabel<D>("CommandString", kLabelText, [](D& d) { return &d.text; }));
        AddDataLabel(MakeLabel<D>("WindowPointer", kLabelPointer, [](D& d) { return &d.window; }));
    }
    ICommandData* NewData() override { return new WindowCommandData(); }
};

#include "commands/BuiltInCommandClasses.inc"

// Only an int argument of exactly 1 starts a recording. Any other number, null data or a record of
// another type makes value null or unequal to 1 and stops it.
int RecordMacro(ITQCom& registry, ICommandData* data) {
    auto* value = dynamic_cast<CCD_Data<int32_t>*>(data);
    CMacroLogger* logger = registry.GetMacroLogger();
    if (!logger) return 0;
    if (value && value->value == 1) {
        logger->StartRecording();
    } else {
        // StopRecording can return null, in which case nobody is told. A finished recording moves
        // to the callback; with no callback set, the unique_ptr frees it at the end of this block.
        std::unique_ptr<CMacroData> recorded = logger->StopRecording();
        if (recorded && registry.m_onMacroRecorded) registry.m_onMacroRecorded(std::move(recorded));
    }
    return 0;
}

}  // namespace

// The included row list decides both the order of creation and the order of the result. The
// returned pointers are the same objects that the registry was given, so callers must not treat
// them as copies.
std::vector<ICommand*> BuildBuiltInCommands(ITQCom& registry) {
    std::vector<ICommand*> commands;
    commands.reserve(192);
// The braces give each row its own scope, so the name command can be used again in every
// expansion.
#define QV_ROW(cls)                        \
    {                                      \
        ICommand* command = new cls();     \
        commands.push_back(command);       \
        registry.AddCommand(command);      \
    }
#include "commands/BuiltInCommandRows.inc"
#undef QV_ROW
    // Runs after the rows because it looks for the finished command by name. The cast requires
    // RecordMacro to be a CBuiltInCommand, and the body keeps a reference to the registry, which
    // must therefore outlive any run of the command.
    for (ICommand* command : commands)
        if (command->GetName() == "RecordMacro")
            static_cast<CBuiltInCommand*>(command)->SetBody([&registry](ICommandData* d) { return RecordMacro(registry, d); });
    return commands;
}

// These commands get no body here, so until one is installed with SetBody, running them returns 0
// and does nothing. Each call creates and registers a new set of objects.
std::vector<ICommand*> BuildFrameMenuCommands(ITQCom& registry) {
    static const std::pair<const char*, int32_t> kRows[] = {
        {"SignOff", kCommandSignOff}, {"SendLogFiles", kCommandSendLogFiles}, {"SendSessionLogs", kCommandSendSessionLogs},
        {"Collaboration", kCommandCollaboration},
        {"SpeechMyCommands", 33410}, {"SpeechTrainWords", 33411}, {"SpeechGeneralTraining", 33412},
        {"SpeechOpenUser", 33413}, {"SpeechCloseUser", 33414}, {"SpeechAccuracyCenter", 33415},
        {"SpeechNewUser", 33416}, {"SpeechRoamingUserOptions", 33417}, {"SpeechManageUsers", 33418},
        {"SpeechVocabularyEditor", 33419}, {"SpeechOptions", 33420}, {"SpeechRecognitionHistory", 33421},
        {"SpeechAudioSetupWizard", 33422}};
    std::vector<ICommand*> commands;
    for (const auto& [name, id] : kRows) {
        ICommand* command = new CBuiltInCommand(name, id, 3);
        commands.push_back(command);
        registry.AddCommand(command);
    }
    return commands;
}
