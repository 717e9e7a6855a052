/*
 * Ties the report commands of a registry to IReportCommandServices. Each body that takes an
 * argument checks its type, and names also go through ReadReportField or ReadTextFormat; an
 * argument that fails is dropped without a call to the services, and the command still returns 0.
 * The bodies hold the bare services pointer, so the services must outlive them or be uninstalled
 * first by running InstallReportCommands with null.
 */
#include "commands/ReportCommands.h"

#include "commands/BuiltInCommands.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "commands/ViewerCommands.h"
#include "settings/TextCase.h"

using namespace Corvane;

namespace {

constexpr struct {
    const char* name;
    EReportField field;
} kFields[] = {{"Notes", EReportField::kNotes},
               {"Addendum", EReportField::kAddendum},
               {"Observation", EReportField::kObservation},
               {"Impression", EReportField::kImpression}};

constexpr const char* kFormats[] = {"Bold", "Italic", "Underline"};

// The cast gives null both for a command run without data and for data of another type; text then
// keeps its old value.
bool TextArgument(ICommandData* data, std::string& text) {
    auto* d = dynamic_cast<CCD_Data<std::string>*>(data);
    if (!d) return false;
    text = d->value;
    return true;
}

}  // namespace

// On false the field is left untouched, so callers must test the result before using it.
bool ReadReportField(std::string_view name, EReportField& field) {
    for (const auto& row : kFields)
        if (EqualNoCase(name, row.name)) {
            field = row.field;
            return true;
        }
    return false;
}

// Returns the table's spelling, not the caller's: "bold" comes back as "Bold". An unknown name
// gives an empty string.
std::string ReadTextFormat(std::string_view name) {
    for (const char* format : kFormats)
        if (EqualNoCase(name, format)) return format;
    return {};
}

void RegisterReportFrameCommands(ITQCom& registry) {
    constexpr struct {
        const char* name;
        int32_t id;
    } kOwn[] = {{"ReportSpellCheck", kCommandReportSpellCheck},
                {"ReportSelectAll", kCommandReportSelectAll},
                {"ReportPrint", kCommandReportPrint},
                {"ReportSendAndPrint", kCommandReportSendAndPrint}};
    // An id already in the registry is skipped, so running this again adds no second command.
    for (const auto& own : kOwn)
        if (!registry.FindById(own.id)) registry.AddCommand(new CBuiltInCommand(own.name, own.id, 2));
}

void InstallReportCommands(ITQCom& registry, IReportCommandServices* services) {
    // Stands before the null check, so this command gets its empty body with or without services.
    SetCommandBody(registry, kCommandSetPrefetchList, [](ICommandData*) { return 0; });
    if (!services) {
        // Replacing these bodies drops their copies of the services pointer.
        for (int32_t id : {kCommandSetCurrentReportState, kCommandCurrentReportFocusTo,
                           kCommandCurrentReportSetTextFormat, kCommandCurrentReportFieldJumpToBeginning,
                           kCommandCurrentReportFieldJumpToEnd})
            SetCommandBody(registry, id, nullptr);
        return;
    }
    // The state code belongs to the report panel, which checks it.
    SetCommandBody(registry, kCommandSetCurrentReportState, [services](ICommandData* data) {
        int32_t state = 0;
        if (IntArgument(data, state)) services->SetCurrentReportState(state);
        return 0;
    });
    SetCommandBody(registry, kCommandCurrentReportFocusTo, [services](ICommandData* data) {
        std::string name;
        EReportField field{};
        if (TextArgument(data, name) && ReadReportField(name, field)) services->FocusCurrentReportField(field);
        return 0;
    });
    SetCommandBody(registry, kCommandCurrentReportSetTextFormat, [services](ICommandData* data) {
        std::string name;
        if (!TextArgument(data, name)) return 0;
        const std::string format = ReadTextFormat(name);
        if (format.empty()) return 0;
        // Asked for only once the format is known; with no field named, nothing runs.
        const std::string field = services->CurrentReportFocusedField();
        if (!field.empty()) services->RunCurrentReportTextCommand(field, format);
        return 0;
    });
    SetCommandBody(registry, kCommandCurrentReportFieldJumpToBeginning, [services](ICommandData*) {
        services->JumpInCurrentReportField(false);
        return 0;
    });
    SetCommandBody(registry, kCommandCurrentReportFieldJumpToEnd, [services](ICommandData*) {
        services->JumpInCurrentReportField(true);
        return 0;
    });
}
