/*
 * Parses preset lists from XML text and merges a user's list into the defaults. Both tests turn
 * the resulting list into one line of text, so that order, names and values are compared at once.
 */
#include "dicom/LightSettingList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Names(const std::vector<CLightSetting>& list) {
    std::string out;
    for (const CLightSetting& s : list) {
        char values[64];
        // %g writes whole numbers without decimals, so a preset reads "Lung 1500/-600", width
        // before centre.
        std::snprintf(values, sizeof values, " %g/%g", s.width, s.centre);
        out += (out.empty() ? "" : ", ") + s.name + values;
    }
    return out;
}

TEST(LightSettingList, StoredPresetsAreReadInOrderAndDamageKeepsWhatCameBefore) {
    struct Case {
        const char* text;
        const char* presets;
    };
    // The window must be a number above 0, while the level may be missing. Text that ends inside
    // an entry loses that entry but keeps the finished ones before it, and a root element other
    // than LSs gives no presets.
    const Case cases[] = {
        {"<LSs><LS><Name>Lung</Name><Window>1500</Window><Level>-600</Level></LS>"
         "<LS><Name>Bone</Name><Window>2500</Window><Level>500</Level></LS></LSs>",
         "Lung 1500/-600, Bone 2500/500"},
        // Unknown elements are passed over; a missing level stays 0.
        {"<LSs><LS><Name>Brain</Name><Curve>x</Curve><Window>80</Window></LS></LSs>", "Brain 80/0"},
        // An entry without a name, or without a window, is no preset.
        {"<LSs><LS><Window>80</Window><Level>40</Level></LS></LSs>", ""},
        {"<LSs><LS><Name>Liver</Name><Window>abc</Window><Level>75</Level></LS></LSs>", ""},
        {"<LSs><LS><Name>Flat</Name><Window>-5</Window><Level>75</Level></LS></LSs>", ""},
        {"<LSs><LS><Name>Base</Name><Window>250</Window><Level>45</Level></LS><LS><Name>Cut", "Base 250/45"},
        {"", ""},
        {"<Other><LS><Name>X</Name></LS></Other>", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Names(ReadLightSettingList(c.text)), c.presets) << c.text;
}

TEST(LightSettingList, AUserPresetReplacesTheDefaultOfTheSameNameInItsPlace) {
    std::vector<CLightSetting> list = ReadLightSettingList(
        "<LSs><LS><Name>Lung</Name><Window>1500</Window><Level>-600</Level></LS>"
        "<LS><Name>Bone</Name><Window>2500</Window><Level>500</Level></LS></LSs>");
    // Names match without regard to case. The user's spelling and values take over the default's
    // position, and a name not found in the list goes to the end.
    MergeLightSettings(list, ReadLightSettingList("<LSs><LS><Name>LUNG</Name><Window>1200</Window><Level>-500</Level>"
                                                  "</LS><LS><Name>Mine</Name><Window>10</Window><Level>5</Level></LS></LSs>"));
    EXPECT_EQ(Names(list), "LUNG 1200/-500, Bone 2500/500, Mine 10/5");
}

}  // namespace
