#pragma once
// The built-in commands: 192 named commands with fixed numbers, flags and
// argument labels, built once in a fixed order. Their actions belong to the
// parts of the viewer that own what they change; such a part installs the
// body with SetBody. Until then a command runs and returns 0.

#include <functional>
#include <string>
#include <vector>

#include "commands/Command.h"
#include "commands/CommandData.h"

class ITQCom;

class CBuiltInCommand : public Corvane::ICommand {
public:
    using Body = std::function<int(Corvane::ICommandData*)>;
    CBuiltInCommand(std::string name, int32_t id, uint32_t flags) : ICommand(std::move(name), id, flags) {}
    int Execute(Corvane::ICommandData* data) override {
        // The body reads the data under its own counted reference.
        const Corvane::CommandDataPtr hold(data);
        return m_body ? m_body(data) : 0;
    }
    void SetBody(Body body) { m_body = std::move(body); }
    bool HasBody() const { return static_cast<bool>(m_body); }

private:
    Body m_body;
};

// Argument objects of the commands that carry outside requests. Their texts
// are narrow; they cannot be copied.
struct URLData : Corvane::ICommandData {
    Corvane::ICommandData* Clone() const override { return nullptr; }
    std::string scheme;
    std::string serverName;
    int16_t serverPort = -1;  // 0xFFFF: none
};
struct LoginURLData final : URLData {
    LoginURLData() = default;
    // The secrets live only here: wiped when the record goes.
    ~LoginURLData() override;
    std::string userName;
    std::string sessionId;
    std::string password;
    // For logs: everything but the secrets.
    std::string Describe() const;
};
struct StudyURLData final : URLData {
    std::string studyUids;  // several, separated by ";"
    std::string accessionNumber;
    std::string patientId;
    std::string studyContextId;
    bool showStudyOpenInfo = false;
};
struct StudyListData final : Corvane::ICommandData {
    Corvane::ICommandData* Clone() const override { return nullptr; }
    std::string studyUids;
    std::string accessionNumbers;
    std::string patientId;
};
struct strCommandData final : Corvane::ICommandData {
    Corvane::ICommandData* Clone() const override { return nullptr; }
    std::string text;
};
struct WindowCommandData final : Corvane::ICommandData {
    Corvane::ICommandData* Clone() const override { return nullptr; }
    void* window = nullptr;  // not owned
    std::string text;
};

// Constructs the table in row order, adds each command to the registry and
// returns them in that order.
std::vector<Corvane::ICommand*> BuildBuiltInCommands(ITQCom& registry);
// The menu commands of the frames that stand outside the table: the reader's
// own sign-off and the uploads of the log files on demand. Their numbers are
// those of the frame commands they stand for; each is added to the registry.
inline constexpr int32_t kCommandSignOff = 40005, kCommandSendLogFiles = 33113, kCommandSendSessionLogs = 33114;
// The collaboration window (Session > "Collaboration...").
inline constexpr int32_t kCommandCollaboration = 33140;
// The main frame's speech engine menu: its entries open the in-process
// engine's dialogs (33410-33422, the frame commands they stand for).
inline constexpr int32_t kCommandSpeechEngineFirst = 33410, kCommandSpeechEngineLast = 33422;
std::vector<Corvane::ICommand*> BuildFrameMenuCommands(ITQCom& registry);
// The four-letter numbers of the outside-request commands.
inline constexpr int32_t kCommandLogin = 0x6C6F6769, kCommandOpenStudy = 0x6F707374, kCommandAppendStudy = 0x61707374,
                         kCommandCloseStudy = 0x736C7374, kCommandParseURL = 1885697394,
                         kCommandPutReportIntoCell = 0x70726963;
// The view-mode commands of a reading session.
inline constexpr int32_t kCommandSetPermanentRecordSel = 1278, kCommandSmartFit = 1364,
                         kCommandSetVisibleVirtualHP = 1406, kCommandSetVisibleVirtualMonitor = 1407,
                         kCommandStepVisibleVirtualHP = 1408, kCommandStepVisibleVirtualMonitor = 1409,
                         kCommandSetCineReverse = 1334;
