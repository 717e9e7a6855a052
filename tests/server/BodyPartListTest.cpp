// The profile's body-part list: reading it into the two tables, looking words
// up in any case, writing it back, and the profile setting that carries it.
#include <gtest/gtest.h>

#include <string>

#include "server/BodyPartList.h"
#include "settings/PropertyManager.h"

namespace {

// The words go in unescaped, so a name holding < or & would change the XML itself. An empty part
// still gives <Part></Part>, the form the writer uses for a class without a name.
std::string Entry(const std::string& name, const std::string& part) {
    return "<Data><Name>" + name + "</Name><Part>" + part + "</Part></Data>";
}

// An empty argument leaves its section out altogether, as the writer does, so the result can be
// compared with WriteText() directly.
std::string List(const std::string& parts, const std::string& descriptions) {
    std::string text = "<BodyPartList>";
    if (!parts.empty()) text += "<BodyParts>" + parts + "</BodyParts>";
    if (!descriptions.empty()) text += "<BodyPartDescriptions>" + descriptions + "</BodyPartDescriptions>";
    return text + "</BodyPartList>";
}

}  // namespace

TEST(BodyPartList, WordsOfEitherTableAreFoundInAnyCase) {
    CBodyPartLists lists;
    // The part names are matched in any case as well: "HEAD" and "head" give the same class. "leg"
    // names no known class, so Knee is in the table but has no part to give.
    ASSERT_TRUE(lists.LoadText(List(Entry("Chest", "Body") + Entry("schädel", "HEAD") + Entry("ΚΕΦΑΛΗ", "head") +
                                        Entry("Knee", "leg"),
                                    Entry("Mammo", "breast") + Entry("misc", "Other"))));
    // An empty text gives None and a word without a usable class gives Unknown, whether it is
    // listed ("knee") or not ("ABDOMEN"). The rows for "chest" as a description and "mammo" as a
    // part hold the two tables apart: a word in one is not found through the other.
    const struct {
        const char* text;
        bool description;
        int32_t id;
    } cases[] = {
        {"chest", false, kBodyPartBody},   {"CHEST", false, kBodyPartBody},  {"Chest", false, kBodyPartBody},
        {"SCHÄDEL", false, kBodyPartHead}, {"κεφαλη", false, kBodyPartHead}, {"knee", false, kBodyPartUnknown},
        {"ABDOMEN", false, kBodyPartUnknown}, {"", false, kBodyPartNone},   {"mammo", true, kBodyPartBreast},
        {"MISC", true, kBodyPartOther},    {"chest", true, kBodyPartUnknown}, {"mammo", false, kBodyPartUnknown},
        {"", true, kBodyPartNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.description ? " (description)" : ""));
        EXPECT_EQ(c.description ? lists.BodyPartFromDescription(c.text) : lists.BodyPartFromText(c.text), c.id);
    }
}

TEST(BodyPartList, ALaterListAddsToTheTablesAndReplacesTheWordsItNames) {
    CBodyPartLists lists;
    ASSERT_TRUE(lists.LoadText(List(Entry("chest", "body") + Entry("head", "head"), "")));
    // "CHEST" and "chest" are one key, so the second list changes the class from body to breast
    // and adds no second entry.
    ASSERT_TRUE(lists.LoadText(List(Entry("CHEST", "breast"), Entry("brain", "head"))));
    EXPECT_EQ(lists.BodyPartFromText("chest"), kBodyPartBreast);
    EXPECT_EQ(lists.BodyPartFromText("head"), kBodyPartHead) << "an entry the second list does not name stays";
    EXPECT_EQ(lists.BodyPartFromDescription("Brain"), kBodyPartHead);
    ASSERT_TRUE(lists.LoadText(""));
    EXPECT_EQ(lists.BodyPartFromText("head"), kBodyPartHead) << "an empty list changes nothing";
}

TEST(BodyPartList, AnUnreadableListKeepsWhatCameBeforeTheFault) {
    CBodyPartLists lists;
    ASSERT_TRUE(lists.LoadText(List(Entry("spine", "body"), "")));
    // The text breaks off inside the entry for arm. Entries are stored as they are read, so the
    // load reports failure but pelvis, closed before the break, is in the table, beside spine from
    // the earlier load.
    EXPECT_FALSE(lists.LoadText("<BodyPartList><BodyParts>" + Entry("pelvis", "body") + "<Data><Name>arm"));
    EXPECT_EQ(lists.BodyPartFromText("spine"), kBodyPartBody);
    EXPECT_EQ(lists.BodyPartFromText("pelvis"), kBodyPartBody);
    EXPECT_EQ(lists.BodyPartFromText("arm"), kBodyPartUnknown);
    // An entry outside both sections, or without a word, has nowhere to go.
    ASSERT_TRUE(lists.LoadText("<BodyPartList>" + Entry("leg", "body") + "<BodyParts>" + Entry("", "head") +
                               "<Data><Part>head</Part></Data></BodyParts></BodyPartList>"));
    // The leg entry stands directly under the root, where no section says which table it belongs
    // to.
    EXPECT_EQ(lists.BodyPartFromText("leg"), kBodyPartUnknown);
    EXPECT_EQ(lists.WriteText().find("<Name></Name>"), std::string::npos);
}

TEST(BodyPartList, TheWriterWritesOnlyTheSectionsThatHoldEntries) {
    CBodyPartLists empty;
    EXPECT_EQ(empty.WriteText(), "<BodyPartList></BodyPartList>");
    CBodyPartLists descriptions;
    ASSERT_TRUE(descriptions.LoadText(List("", Entry("thorax", "body"))));
    EXPECT_EQ(descriptions.WriteText(),
              "<BodyPartList><BodyPartDescriptions>" + Entry("THORAX", "body") + "</BodyPartDescriptions></BodyPartList>");
    CBodyPartLists both;
    // "limb" is no known class, so LEG comes back with an empty part, and ABDOMEN is written first
    // although it was read second.
    ASSERT_TRUE(both.LoadText(List(Entry("leg", "limb") + Entry("Abdomen", "body"), Entry("x", "other"))));
    // Byte order of the upper-case words; a class without a name writes none.
    EXPECT_EQ(both.WriteText(), List(Entry("ABDOMEN", "body") + Entry("LEG", ""), Entry("X", "other")));
    CBodyPartLists again;
    // What the writer gives must read back to the same tables, the entry with the empty part
    // included.
    ASSERT_TRUE(again.LoadText(both.WriteText()));
    EXPECT_EQ(again.WriteText(), both.WriteText());
}

TEST(BodyPartList, TheProfileSettingFeedsTheTablesAsTextOrAsXml) {
    for (const bool asXml : {false, true}) {
        SCOPED_TRACE(asXml ? "XML value" : "text value");
        CPropertyManager tree;
        CBodyPartLists lists;
        // Profiles need not carry the setting: the load then returns true and adds nothing.
        EXPECT_TRUE(lists.Load(tree)) << "a missing setting is no fault";
        const std::string text = List(Entry("Hand", "other"), "");
        if (asXml) tree.SetXML(kBodyPartsSetting, text, false);
        else tree.SetString(kBodyPartsSetting, text, false);
        ASSERT_TRUE(lists.Load(tree));
        EXPECT_EQ(lists.BodyPartFromText("hand"), kBodyPartOther);
    }
}
