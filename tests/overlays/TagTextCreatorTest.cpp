// The template set: built-in defaults, inheritance, both stored forms and
// the checks on stored input.
#include <gtest/gtest.h>

#include "overlays/TagTextCreator.h"
#include "settings/ModalityTable.h"

namespace {

// Turns the out-parameter of WriteLegacyText into a return value, so that a whole template can be
// compared as one string, spaces included.
std::string LegacyOf(const CTagTextCreator& t) {
    std::string out;
    t.WriteLegacyText(out);
    return out;
}

// Gives the tag kinds in order, each followed by a comma, the last one too: kinds 20, 1 and 19
// give "20,1,19,". A comparison with part of the result has to count those commas.
std::string Kinds(const CTagTextCreator& t) {
    std::string out;
    for (const auto& tag : t.Tags()) out += std::to_string(tag->Kind()) + ",";
    return out;
}

TEST(OverlayTemplates, BuiltInTextsParseAndWriteBackByteForByte) {
    // A fatal check: if the table changes size the test ends here, before the loop runs over a
    // different set of entries.
    ASSERT_EQ(kBuiltInTemplateCount, 22u);
    CTagTextCreatorSet set;
    for (size_t i = 0; i < kBuiltInTemplateCount; ++i) {
        const SBuiltInTemplate& b = kBuiltInTemplates[i];
        SCOPED_TRACE(b.text);
        // GetTemplate gives null for a row or slot out of range, so each table entry must name an
        // existing place before it is dereferenced here.
        CTagTextCreator& t = *set.GetTemplate(b.row, b.slot);
        EXPECT_TRUE(t.ParseLegacyText(b.text));
        EXPECT_EQ(LegacyOf(t), b.text);
    }
}

TEST(OverlayTemplates, DefaultsInheritOutsideTheirOwnRows) {
    CTagTextCreatorSet set;
    set.LoadDefaults();
    const CTagTextCreator& defaultTopLeft = *set.GetTemplate(0, 0);
    // Patient name, line break, "ACC: " …, "Im: " and the image index.
    EXPECT_EQ(Kinds(defaultTopLeft).substr(0, 12), "20,1,19,20,1");
    EXPECT_TRUE(set.GetTemplate(kModalityCR, 0)->Inherits());
    // Compares addresses, not contents: an inheriting template resolves to the Default row's own
    // object in the same slot, so a copy would fail here.
    EXPECT_EQ(&set.GetTemplate(kModalityCR, 0)->Effective(), &defaultTopLeft);
    // Inheritance is decided per slot, not per row: CT has its own Top-Left but takes its
    // Bottom-Right from Default.
    EXPECT_FALSE(set.GetTemplate(kModalityCT, 0)->Inherits());
    EXPECT_TRUE(set.GetTemplate(kModalityCT, 3)->Inherits());
    // The Default Bottom-Right shows window, level and zoom.
    const CTagTextCreator& cr = *set.GetTemplate(kModalityCR, 3);
    // The question goes to the CR entry while the tags belong to Default, so HasDependency has to
    // follow the inheritance.
    EXPECT_TRUE(cr.HasDependency(kDependencyWindow));
    EXPECT_TRUE(cr.HasDependency(kDependencyLevel));
    EXPECT_TRUE(cr.HasDependency(kDependencyZoom));
    EXPECT_FALSE(cr.HasDependency(kDependencyRenderer));
}

TEST(OverlayTemplates, LookUpByIndexAndName) {
    CTagTextCreatorSet set;
    // The two ends of the row range differ: a negative row means the Default row, while a row past
    // the end gives null.
    EXPECT_EQ(set.GetTemplate(-1, 2), set.GetTemplate(0, 2));
    EXPECT_EQ(set.GetTemplate(55, 0), nullptr);
    EXPECT_EQ(set.GetTemplate(0, 12), nullptr);
    // An unknown modality name falls back to the Default row, but an unknown slot name gives null.
    // Both names match without regard to case.
    EXPECT_EQ(set.GetTemplateByNames("NoSuchModality", "Top-Left"), set.GetTemplate(0, 0));
    EXPECT_EQ(set.GetTemplateByNames("ct", "bottom-right"), set.GetTemplate(kModalityCT, 3));
    EXPECT_EQ(set.GetTemplateByNames("CT", "Nowhere"), nullptr);
    EXPECT_EQ(CTagTextCreatorSet::RowIndexByName("SC DI"), kModalitySC_DI);
}

TEST(OverlayTemplates, InheritNumberInTheNumericText) {
    CTagTextCreatorSet set;
    set.LoadDefaults();
    CTagTextCreator& row5 = *set.GetTemplate(5, 0);
    // Inheritance is switched off before each parse, so that a true result afterwards can only
    // come from the leading 1 in the text.
    row5.SetInherit(false);
    EXPECT_TRUE(row5.ParseLegacyText("1"));
    EXPECT_TRUE(row5.Inherits());
    row5.SetInherit(false);
    // A failed parse is not undone: the call returns false, yet the leading 1 has already taken
    // effect.
    EXPECT_FALSE(row5.ParseLegacyText("1 100 3 "));
    EXPECT_TRUE(row5.Inherits());
    // An own, empty template shows nothing even though Default has text.
    EXPECT_TRUE(row5.ParseLegacyText("0 100 "));
    EXPECT_FALSE(row5.Inherits());
    EXPECT_FALSE(row5.HasTags());
}

TEST(OverlayTemplates, SetNumericTextRoundTripsAndSkipsUnknownNames) {
    CTagTextCreatorSet set;
    set.LoadDefaults();
    // The 13 counts bytes, not characters: two Japanese characters of 3 bytes each plus the 7
    // bytes of " 1 2 3 ". The digits inside the text must not be read as further fields.
    ASSERT_TRUE(set.GetTemplate(kModalitySC_DI, 1)->ParseLegacyText("0 90 2 13 \xE6\x82\xA3\xE8\x80\x85 1 2 3 "));
    std::string text;
    set.WriteLegacyText(text);
    EXPECT_NE(text.find("5 SC DI"), std::string::npos);
    // Each field is its length, one space, then that many bytes: "XYZ", "Top-Left" and the 6 bytes
    // "0 100 ". The unknown row must be stepped over by its lengths without failing the read.
    const std::string withUnknown = text + "3 XYZ8 Top-Left6 0 100 ";
    CTagTextCreatorSet other;
    EXPECT_TRUE(other.ReadLegacyText(withUnknown));
    std::string again;
    other.WriteLegacyText(again);
    EXPECT_EQ(again, text);
    const auto& tags = other.GetTemplate(kModalitySC_DI, 1)->Tags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(static_cast<const CConstTag&>(*tags[0]).Text(), "\xE6\x82\xA3\xE8\x80\x85 1 2 3 ");
    // A field longer than the text stops the read.
    EXPECT_FALSE(other.ReadLegacyText("7 Default8 Top-Left99 0 100 "));
}

TEST(OverlayTemplates, XmlRoundTripOfEveryKind) {
    CTagTextCreatorSet set;
    set.LoadDefaults();
    std::vector<std::unique_ptr<CTagString>> tags;
    // Kinds start at 1, so both bounds are included. The tags added after the loop carry explicit
    // values, which the round trip has to keep as well.
    for (int k = 1; k <= kTagKindCount; ++k) tags.push_back(CreateTagOfKind(k));
    // Holds markup characters next to Greek and Japanese, so the writer has to escape the text and
    // the reader has to restore it.
    tags.push_back(std::make_unique<CConstTag>("\xCE\xB1\xCE\xB2 & <\xE6\x97\xA5\xE6\x9C\xAC>"));
    tags.push_back(std::make_unique<CFontSizeStartTag>(1.5f));
    tags.push_back(std::make_unique<CFontColorStartTag>(0x123456));
    tags.push_back(std::make_unique<CFontTranspStartTag>(77));
    tags.push_back(std::make_unique<CFontTypeStartTag>("DejaVu Serif"));
    tags.push_back(std::make_unique<CDicomTag>(0x0018, 0x1152));
    CTagTextCreator& mr = *set.GetTemplate(kModalityMR, 3);
    mr.SetTags(std::move(tags));
    set.SetPrecision(kModalityMR, 3);
    const std::string xml = set.WriteXml(true);
    EXPECT_NE(xml.find("SizeBeg"), std::string::npos);
    EXPECT_NE(xml.find("SizeEnd"), std::string::npos);

    CTagTextCreatorSet read;
    read.LoadLayers(xml, "");
    const CTagTextCreator& back = *read.GetTemplate(kModalityMR, 3);
    EXPECT_EQ(Kinds(back), Kinds(mr));
    EXPECT_EQ(LegacyOf(back), LegacyOf(mr));
    EXPECT_EQ(read.GetPrecision(kModalityMR), 3);
    // Writing what was read must give the same XML again, which also covers the rows and slots not
    // compared one by one above.
    EXPECT_EQ(read.WriteXml(true), xml);
}

TEST(OverlayTemplates, ChangesOnlyAfterStartHoldRowZeroPrecisionAlone) {
    CTagTextCreatorSet set;
    set.LoadDefaults();
    const std::string defaults = set.WriteXml(true);
    set.LoadLayers(defaults, "");
    // With nothing changed since the defaults layer, the short form still writes the precision of
    // row 0, and nothing else.
    EXPECT_EQ(set.WriteXml(false), "<TCS><Prec>0</Prec></TCS>");
    // A user layer's template stays changed; the rest comes from the defaults.
    CTagTextCreatorSet user;
    user.LoadLayers(defaults, "");
    user.GetTemplate(kModalityCT, 3)->SetTags({});
    user.GetTemplate(kModalityCT, 3)->ParseLegacyText("0 100 2 2 hi");
    const std::string changes = user.WriteXml(false);
    EXPECT_NE(changes.find("<CT>"), std::string::npos);
    CTagTextCreatorSet later;
    later.LoadLayers(defaults, changes);
    EXPECT_EQ(LegacyOf(*later.GetTemplate(kModalityCT, 3)), "0 100 2 2 hi");
    // The origin is kept per slot: the edited Bottom-Right counts as the user's, while Top-Left in
    // the same row still counts as a default.
    EXPECT_FALSE(later.GetTemplate(kModalityCT, 3)->FromDefaults());
    EXPECT_TRUE(later.GetTemplate(kModalityCT, 0)->FromDefaults());
    EXPECT_EQ(later.WriteXml(false), changes);
}

TEST(OverlayTemplates, UserLayerWithGreekAndJapaneseTextComesBackUnchanged) {
    const std::string user = "<TCS><Prec>2</Prec><CT><Prec>0</Prec><Top-Left><Const>\xCE\x91\xCE\xB2 "
                             "\xE6\x96\x87</Const></Top-Left></CT></TCS>";
    CTagTextCreatorSet set;
    set.LoadLayers(BuiltInTemplateXml(), user);
    EXPECT_EQ(set.WriteXml(false), user);
    // Row 8 is CT's row, given as a plain number: the text stored under <CT> is read back through
    // it.
    const auto& tags = set.GetTemplate(8, 0)->Tags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(static_cast<const CConstTag&>(*tags[0]).Text(), "\xCE\x91\xCE\xB2 \xE6\x96\x87");
}

TEST(OverlayTemplates, HostileXmlIsRefusedAndTheDefaultsStay) {
    CTagTextCreatorSet set;
    set.LoadDefaults();
    const std::string defaults = set.WriteXml(true);
    std::string many = "<TCS><Top-Left>";
    for (int i = 0; i < 1001; ++i) many += "<EOL/>";
    many += "</Top-Left></TCS>";
    const char* refused[] = {
        "<TCS><Top-Left><SizeBeg>25</SizeBeg></Top-Left></TCS>",
        "<TCS><Top-Left><SizeBeg>nan</SizeBeg></Top-Left></TCS>",
        "<TCS><Top-Left><TransBeg>300</TransBeg></Top-Left></TCS>",
        "<TCS><Prec>9</Prec></TCS>",
        "<TCS><Top-Left><Dicom><Key><Group>70000</Group><Element>1</Element></Key></Dicom></Top-Left></TCS>",
    };
    std::vector<std::string> inputs(std::begin(refused), std::end(refused));
    inputs.push_back(many);
    for (const std::string& xml : inputs) {
        SCOPED_TRACE(xml.substr(0, 80));
        // A fresh set for each input, so that nothing left by one case can hide the outcome of the
        // next.
        CTagTextCreatorSet read;
        read.LoadLayers(defaults, xml);
        // LoadLayers is not asked for a result here; refusal shows in the Default Top-Left still
        // having its built-in text.
        EXPECT_EQ(LegacyOf(*read.GetTemplate(0, 0)), kBuiltInTemplates[0].text);
    }
}

}  // namespace
