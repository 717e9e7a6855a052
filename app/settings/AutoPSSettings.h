#pragma once
// Whether finishing an annotation makes the viewer create a presentation
// state or a key image by itself, and which annotation tools do: the
// application owns one (the tiles ask it), the options sheet's record
// carries a copy. Stored under "Settings/PresentationState/":
// "AutoPresentation" (0 none, 1 a presentation state, 2 a key image) and a
// 0/1 switch per tool, named after the tool ("AnnToolRuler" ...).

#include <map>
#include <string>

class IPropertyManager;

struct SAutoPSTool {
    std::string name;
    int tool = 0;
    int flag = 0;
    bool operator==(const SAutoPSTool&) const = default;
};

struct SAutoPSSettings {
    // The annotation tools by number.
    enum : int { kRuler = 2, kAngle = 4, kCobbAngle = 6, kLight = 7, kArea = 8, kFree = 9, kPointer = 10, kText = 11 };
    static constexpr const char* kModePath = "Settings/PresentationState/AutoPresentation";

    int mode = 0;
    std::map<int, SAutoPSTool> tools;

    // Mode 0, the eight tools off.
    SAutoPSSettings();
    bool operator==(const SAutoPSSettings&) const = default;

    // Mode 0, every tool on.
    void Reset();
    // The built-in values into the default layer: mode 0, every tool on.
    static void WriteDefaults(IPropertyManager& tree);
    // The user's values: a mode outside 0-2 is 0, a tool's value other than
    // 0 and 1 is 0, a missing one leaves the tool as it is; the Cobb angle
    // follows the angle.
    void Load(IPropertyManager& tree);
    // Into the user layer: what differs from the stored values (a missing
    // tool value counts as different).
    void Save(IPropertyManager& tree) const;
    // Whether an annotation of the tool makes a state (absent: no).
    bool ToolOn(int tool) const;
    // A tool's switch path, "" for a tool that is not one of the eight.
    std::string PathOf(int tool) const;
};
