/*
 * Turns the series commands into calls on ISeriesCommandServices and keeps the series-order
 * variable in step with the sort kind. A chosen order goes from the command to the variable and
 * then to the service; FollowSeriesOrder goes the other way, from a series' sort kind to the
 * variable. The two mapping functions must stay inverses of each other, or the items would show
 * another order than the one applied.
 */
#include "commands/SeriesCommands.h"

#include "commands/CommandManager.h"
#include "commands/SystemItem.h"
#include "commands/ViewerCommands.h"

using namespace Corvane;

int SeriesOrderSortKind(int order) {
    switch (order) {
        case 1: return 2;
        case 2: return 3;
        case 3: return 1;
        case 4: return 4;
        case 5: return 0;
        case 6: return 5;
        default: return 7;
    }
}

int SeriesOrderOfSortKind(int sortKind) {
    switch (sortKind) {
        case 0: return 5;
        case 1: return 3;
        case 2: return 1;
        case 3: return 2;
        case 4: return 4;
        case 5: return 6;
        default: return 0;
    }
}

void FollowSeriesOrder(CCommandManager* manager, ISeriesCommandServices* services, int sortKind) {
    CTQSystemItem* variable = manager ? manager->GetVariable(kSeriesOrderList) : nullptr;
    if (!variable) return;
    const int order = SeriesOrderOfSortKind(sortKind);
    if (variable->GetValue() == order) return;
    variable->SetValue(order);
    // Kinds 0 to 5 and 7 survive the round trip, so nothing is sorted again. Kind 9 shows as order
    // 0, which maps to 7, so the series is then ordered by 7.
    if (services && SeriesOrderSortKind(order) != sortKind) services->OrderActiveSeries(SeriesOrderSortKind(order));
}

namespace {

struct SOperationCommand {
    int32_t command;
    ESeriesOperation operation;
};
// Read both when the bodies are set and when they are taken away, so a new operation needs just a
// row here.
constexpr SOperationCommand kOperations[] = {
    {kCommandSeriesSplit, ESeriesOperation::kSplit},
    {kCommandSeriesSplitAll, ESeriesOperation::kSplitAll},
    {kCommandSeriesSort, ESeriesOperation::kSort},
    {kCommandSeriesSortAll, ESeriesOperation::kSortAll},
    {kCommandSeriesInvert, ESeriesOperation::kInvert},
    {kCommandSeriesCut, ESeriesOperation::kCut},
    {kCommandSeriesJoinForward, ESeriesOperation::kJoinForward},
    {kCommandSeriesJoinBackward, ESeriesOperation::kJoinBackward},
    {kCommandSeriesFindLocalizer, ESeriesOperation::kFindLocalizer},
    {kCommandSeriesFindAllLocalizer, ESeriesOperation::kFindAllLocalizers},
};

}  // namespace

// The bodies keep both raw pointers, so `services` and `manager` must outlive them; call again
// with null `services` before either goes.
void InstallSeriesCommands(ITQCom& registry, CCommandManager* manager, ISeriesCommandServices* services) {
    if (!services) {
        for (const SOperationCommand& row : kOperations) SetCommandBody(registry, row.command, nullptr);
        SetCommandBody(registry, kCommandSetSeriesOrder, nullptr);
        return;
    }
    for (const SOperationCommand& row : kOperations)
        SetCommandBody(registry, row.command, [services, operation = row.operation](ICommandData*) {
            services->RunSeriesOperation(operation);
            return 0;
        });
    SetCommandBody(registry, kCommandSetSeriesOrder, [services, manager](ICommandData* data) {
        int32_t order = 0;
        if (!IntArgument(data, order)) return 0;
        // The order the items show; asking for the present one does nothing.
        // A value outside the items means the modality's own order, as 0
        // does, and the items show it so.
        if (CTQSystemItem* variable = manager ? manager->GetVariable(kSeriesOrderList) : nullptr) {
            if (variable->GetValue() == order) return 0;
            variable->SetValue(order >= 0 && order <= 6 ? order : 0);
        }
        services->OrderActiveSeries(SeriesOrderSortKind(order));
        return 0;
    });
}
