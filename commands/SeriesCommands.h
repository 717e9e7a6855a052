#pragma once
// The series commands: "SeriesSplit", "SeriesSplitAll", "SeriesSort", "SeriesSortAll",
// "SeriesInvert", "SeriesCut", "SeriesJoinForward", "SeriesJoinBackward",
// "SeriesFindLocalizer", "SeriesFindAllLocalizer" and "SetSeriesOrder". They
// only pick the operation and its argument; the study model does the work
// through ISeriesCommandServices, which the program installs. Every one
// returns 0 and reports nothing.

#include <cstdint>

class ITQCom;
class CCommandManager;

enum class ESeriesOperation {
    kSplit,              // the active series into the stacks it holds
    kSplitAll,           // every unnamed series of the document into its stacks
    kSort,               // the active series in its plain order (instance numbers)
    kSortAll,            // the same for every unnamed series of the document
    kInvert,             // the active series' order reversed
    kCut,                // the active series cut before the active image
    kJoinForward,        // the active series with the split-off part after it
    kJoinBackward,       // ... and before it
    kFindLocalizer,      // localizers among the active image's series
    kFindAllLocalizers,  // ... among every series of the document
};

class ISeriesCommandServices {
public:
    virtual ~ISeriesCommandServices() = default;
    // Runs the operation; nothing without a current document (or, for the
    // active series' operations, without an active series).
    virtual void RunSeriesOperation(ESeriesOperation operation) = 0;
    // The active series takes the sort kind (0-5, 7) and is sorted again by
    // it when its kind changed; every shown cell draws again.
    virtual void OrderActiveSeries(int sortKind) = 0;
};

// Gives the commands their bodies over `services` and the series-order
// variable of `manager` (either may be null; a null `services` takes the
// bodies away again).
void InstallSeriesCommands(ITQCom& registry, CCommandManager* manager, ISeriesCommandServices* services);

// The sort kind of a "SetSeriesOrder" value: 1 left to right → 2, 2 right
// to left → 3, 3 anterior to posterior → 1, 4 posterior to anterior → 4,
// 5 head to foot → 0, 6 foot to head → 5; 0 and every other value → 7
// (the modality's own order).
int SeriesOrderSortKind(int order);
// The "Series ordering" value that shows a sort kind: 0 → 5, 1 → 3, 2 → 1,
// 3 → 2, 4 → 4, 5 → 6; any other kind → 0.
int SeriesOrderOfSortKind(int sortKind);
// The current series, of sort kind `sortKind`, changed: the items show its
// order. A kind no item shows gives 0, and the series takes the modality's
// own order (7) when it is not in it. Nothing when the items already show it.
void FollowSeriesOrder(CCommandManager* manager, ISeriesCommandServices* services, int sortKind);

inline constexpr int32_t kCommandSeriesFindLocalizer = 1319, kCommandSeriesFindAllLocalizer = 1320,
                         kCommandSeriesSplit = 1321,
                         kCommandSeriesSplitAll = 1322, kCommandSeriesSortAll = 1323, kCommandSeriesSort = 1324,
                         kCommandSeriesInvert = 1325, kCommandSeriesCut = 1326, kCommandSeriesJoinForward = 1327,
                         kCommandSeriesJoinBackward = 1328, kCommandSetSeriesOrder = 1680;
// The variable of the series-order radio items (1682-1688).
inline constexpr int32_t kSeriesOrderList = 1681;
