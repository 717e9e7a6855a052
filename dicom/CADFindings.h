#pragma once
// Values the presentation-state and CAD readers use while they turn a
// mammography CAD report or a presentation state into figure data: one CAD
// mark, the CAD results of a figure, a per-image tally of marks by kind, and
// the process-wide serial number that new figure objects take.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CMammoCADFinding {
public:
    CMammoCADFinding(float x, float y, std::string label) : x(x), y(y), label(std::move(label)) {}
    float x;
    float y;
    std::string label;
};

// The CAD results of one figure; the figure creates it on first use and owns it.
class CCADResults {
public:
    std::vector<int32_t> values;
    std::vector<std::unique_ptr<CMammoCADFinding>> marksKind1;
    std::vector<std::unique_ptr<CMammoCADFinding>> marksKind2;
    std::string name;  // "n/a" when the reader finds none
    std::string secondName;
};

// Marks per image (keyed by SOP instance UID, compared exactly), for one pass.
struct SMarkTallyEntry {
    std::string key;
    int32_t kind1 = 0;
    int32_t kind2 = 0;
};
using MarkTally = std::list<SMarkTallyEntry>;

void CountMarkKind1(MarkTally& tally, std::string_view key);
void CountMarkKind2(MarkTally& tally, std::string_view key);
void FreeMarkTally(MarkTally& tally);

// 1 on the first call, then one more each time; unique across threads.
int32_t GetNextObjectSerial();

// The part of a figure (annotation data of an image) this layer may set.
class IFigureLabel {
public:
    virtual ~IFigureLabel() = default;
    virtual void SetPresentationLabel(std::string label) = 0;
};
void SetFigurePresentationLabel(IFigureLabel& figure, std::string_view text);
