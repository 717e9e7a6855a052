/*
 * Checks the records that carry data along with posted messages, and the lookup of built-in XML
 * texts. The compression cases compare ratio, overlay text and display flag after one update, the
 * plug-in list is checked by reference counts, and the lookup by return value and opening tag.
 */
#include "app/shell/AppRecords.h"

#include <gtest/gtest.h>

namespace {

// The record only keeps the image pointer; it never follows it.
CDcvImage* SomeImage() {
    // Static, so the address stays valid after the return; it serves only as a pointer that is not
    // null.
    alignas(16) static char storage[16];
    return reinterpret_cast<CDcvImage*>(storage);
}

TEST(PumpMessageData, CompressionTexts) {
    struct SCase {
        int kind, received;
        int64_t full;
        bool withImage;
        double ratio;
        const char* text;
        int showRatioAfter;
    } cases[] = {
        {2, 1014, 25000, true, 25.0, "Wavelet R = 25 : 1", 1},
        {1, 4000, 30000, true, 7.5, "Jpeg R = 7.5 : 1", 1},
        {2, 14, 25000, true, -1.0, "Empty", 1},
        {2, 10, 25000, true, -1.0, "Empty", 1},
        {0, 30000, 30000, true, 1.0, "Uncompressed R = 100 %", 0},  // complete: the ratio is no longer shown
        {0, 29700, 30000, true, 30000.0 / 29700.0, "Uncompressed R = 99 %", 1},
        {1, 4000, 30000, false, -1.0, "Empty", 1},  // no image: nothing to compare with
        {1, 1000, 0, true, -1.0, "Empty", 1},
    };
    for (const auto& c : cases) {
        CPumpMessageData record(3, c.withImage ? SomeImage() : nullptr, 0, c.full);
        record.SetCompressionInfo(c.kind, c.received, 7, 1, false);
        EXPECT_DOUBLE_EQ(record.ratio, c.ratio) << c.text;
        EXPECT_EQ(record.overlayText, c.text);
        EXPECT_EQ(record.showRatio, c.showRatioAfter) << c.text;
        EXPECT_EQ(record.thirdCount, 7);
        EXPECT_EQ(record.lockHeld, 0);
    }
    // With the last argument true the ratio is still worked out, but no overlay text is made.
    CPumpMessageData quiet(3, SomeImage(), 0, 25000);
    quiet.SetCompressionInfo(2, 1014, 0, 1, true);
    EXPECT_DOUBLE_EQ(quiet.ratio, 25.0);
    EXPECT_TRUE(quiet.overlayText.empty());
}

TEST(PluginListMessageData, ReleasesExactlyTheReferencesItTook) {
    struct CTool : CReferenceCounted {};
    CRefPtr<CTool> a(new CTool), b(new CTool);
    {
        // The list names a twice and takes a reference for each entry, 1 + 2 = 3; the null entry
        // is skipped.
        CAppMessageRecord* record = new CPluginListMessageData({a.Get(), nullptr, b.Get(), a.Get()}, 0);
        EXPECT_EQ(a->GetRefCount(), 3);
        EXPECT_EQ(b->GetRefCount(), 2);
        delete record;  // through the base, as the handlers do
    }
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 1);
}

}  // namespace

#include "app/settings/XmlsResources.h"

namespace {

TEST(XmlsResources, TheDefaultProfileAndTheSettingsDefinitionAreCarried) {
    std::string text = "untouched";
    // An unknown number must fail without touching the output string.
    for (int id : {5434, 5435, 0}) EXPECT_FALSE(LoadXmlsResource(id, text)) << id;
    EXPECT_EQ(text, "untouched");
    ASSERT_TRUE(LoadXmlsResource(kXmlsDefaultProfile, text));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("<user>", 0), 0u);
    // Each edition its own copy of the definition under one number.
    std::string station, disc;
    ASSERT_TRUE(LoadXmlsResource(kXmlsSettingsDefinition, station));
    ASSERT_TRUE(LoadXmlsResource(kXmlsSettingsDefinition, disc, true));
    EXPECT_EQ(station.rfind("<Settings>", 0), 0u);
    EXPECT_EQ(disc.rfind("<Settings>", 0), 0u);
    EXPECT_NE(station, disc);
}

}  // namespace
