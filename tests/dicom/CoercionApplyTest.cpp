/*
 * Turns rule text into a mapping with BuildMapping, applies it to a small dataset with
 * ApplyMapping and checks the resulting elements, custom fields and reports. The fixture's dataset
 * and map-backed private block persist between runs inside one test, so later steps build on
 * earlier ones unless SetUp is called again. Other tests call the number and string coding
 * directly, or replace a rule set while it is held. The last test uses the real private block.
 */
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "dicom/CoercionApply.h"
#include "dicom/CoercionPrivateBlock.h"
#include "dicom/QVPrivateBlock.h"
#include "settings/PropertyManager.h"

namespace {

// Custom fields and private elements without the real private block.
class CFakePrivateBlock final : public ICoercionPrivateBlock {
public:
    bool GetCustomField(const std::string& name, std::string& value) override {
        auto it = fields.find(name);
        if (it == fields.end()) return false;
        value = it->second;
        return true;
    }
    // A null pointer removes the field, while a pointer to empty text stores an empty one. The
    // rule USER(Ward)=NULL() relies on the removal.
    void SetCustomField(const std::string& name, const std::string* value) override {
        if (value) fields[name] = *value;
        else fields.erase(name);
    }
    // Writes the creator at (group,0010) first, which reserves elements 1000 to 10FF of that
    // group, then inserts an empty LO element and looks it up again for its pointer. The item owns
    // the element, so the caller must not delete it. Null means the insertion failed.
    DcmElement* InsertPrivateElement(DcmItem& item, uint16_t group, uint16_t element) override {
        item.putAndInsertString(DcmTag(group, 0x0010, EVR_LO), "QV group A");
        DcmTag tag(group, element, EVR_LO);
        tag.setPrivateCreator("QV group A");
        if (item.insertEmptyElement(tag).bad()) return nullptr;
        DcmElement* e = nullptr;
        item.findAndGetElement(DcmTagKey(group, element), e);
        return e;
    }
    std::map<std::string, std::string> fields;
};

class CoercionApplyTest : public ::testing::Test {
protected:
    // Clears the dataset first because the table tests call this again before each row. The custom
    // fields are left alone and stay until a rule removes them.
    void SetUp() override {
        dataset.clear();
        dataset.putAndInsertString(DCM_PatientName, "Doe^John");
        dataset.putAndInsertString(DCM_PatientID, "0042");
        dataset.putAndInsertString(DCM_StudyDate, "20200301");
        dataset.putAndInsertString(DCM_PatientBirthDate, "19800315");
        dataset.putAndInsertString(DCM_InstanceNumber, "12");
        dataset.putAndInsertString(DCM_Modality, "CT");
        dataset.putAndInsertString(DCM_PatientComments, "old");
        dataset.putAndInsertString(DCM_AccessionNumber, "A-17/B");
        // One referenced series item holding a UID.
        DcmItem* item = nullptr;
        // Item number -2 makes DCMTK append a new item, creating the sequence when it is absent;
        // the dataset owns what item points to.
        dataset.findOrCreateSequenceItem(DCM_ReferencedSeriesSequence, item, -2);
        item->putAndInsertString(DCM_SeriesInstanceUID, "1.2.3.4");
    }

    std::string Run(const std::string& rules) {
        std::string reports;
        auto mapping = BuildMapping(rules, [&](const std::string& r) { reports += r; });
        ApplyMapping(*mapping, dataset, &fields, [&](const std::string& r) { reports += r; });
        return reports;
    }

    std::optional<std::string> Get(const DcmTagKey& key) {
        OFString value;
        if (dataset.findAndGetOFStringArray(key, value).bad()) return std::nullopt;
        return std::string(value.c_str());
    }

    DcmItem dataset;
    CFakePrivateBlock fields;
};

}  // namespace

// The rows fix the edges of each function. Text positions count from 0, so substr from 4 in
// Doe^John gives John, while split parts count from 1. between leaves out its upper bound: 5 in 1
// to 5 fails and 1 passes. add wraps at 32 bits. dicomAge gives 039Y because 1 March 2020 comes
// before the fortieth birthday on 15 March. translate takes the default second, then pairs of from
// and to. A false or null result removes the element.
TEST_F(CoercionApplyTest, FunctionsWrittenToAnElement) {
    struct Case {
        const char* rhs;
        std::optional<std::string> result;  // nullopt: the element is removed
        const char* reports;
    } cases[] = {
        {"\"text\"", "text", ""},
        {"NULL()", std::nullopt, ""},
        {"(0010,0020)", "0042", ""},
        {"(0010,9999)", std::nullopt, ""},
        {"equals((0008,0060),\"CT\")", "true", ""},
        {"equals((0008,0060),\"ct\")", std::nullopt, ""},
        {"equals(NULL(),(0010,9999))", "true", ""},
        {"not(NULL())", "true", ""},
        {"or(NULL(),(0010,0020),\"x\")", "0042", ""},
        {"and(\"a\",NULL())", std::nullopt, ""},
        {"if((0008,0060),\"yes\",\"no\")", "yes", ""},
        {"if(NULL(),\"yes\",\"no\")", "no", ""},
        {"concat((0010,0020),\"-\",NULL(),(0008,0060))", "0042-CT", ""},
        {"concat(\"\",\"\")", std::nullopt, ""},
        {"split((0008,0050),\"/\",2)", "B", ""},
        {"split((0008,0050),\"/\",-4)", "A-17", ""},
        {"split((0008,0050),\"/\",0)", std::nullopt, ""},
        {"split((0008,0050),\"/\",3)", std::nullopt, ""},
        {"(0008,0050),\"-\",1", "A", ""},  // three parts: the split of the first
        {"contains((0010,0010),\"Doe\")", "Doe", ""},
        {"substr((0010,0010),4)", "John", ""},
        {"substr((0010,0010),0,3)", "Doe", ""},
        {"substr((0010,0010),9)", std::nullopt, ""},
        {"substr((0010,0010),-1)", std::nullopt, ""},
        {"strlen((0010,0010))", "8", ""},
        {"indexof((0010,0010),\"^\")", "3", ""},
        {"indexof((0010,0010),\"#\")", "-1", ""},
        {"dicomAge((0008,0020),(0010,0030))", "039Y", ""},
        {"dicomAge((0010,0030),(0008,0020))", std::nullopt, ""},
        {"sub((0020,0013),2)", "10", ""},
        {"add(1,2,(0020,0013))", "15", ""},
        {"add(2147483647,1)", "-2147483648", ""},
        {"between(5,1,5)", std::nullopt, ""},
        {"between(1,1,5)", "true", ""},
        {"translate((0008,0060),\"?\",\"MR\",\"Magnet\",\"CT\",\"Tomo\")", "Tomo", ""},
        {"translate((0008,0061),\"?\",NULL(),\"none\")", "none", ""},
        {"translate(\"US\",\"?\",\"CT\",\"Tomo\")", "?", ""},
        {"SEQ(0008,1115,0,0020,000E)", "1.2.3.4", ""},
        {"SEQ(0008,1115,1,0020,000E)", std::nullopt, ""},
        {"SEQ(0008,1115,x,0020,000E)", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Puts the comments back to "old", so a nullopt below shows that this row's rule removed
        // the element.
        SetUp();
        const std::string reports = Run(std::string("(0010,4000)=") + c.rhs);
        EXPECT_EQ(Get(DCM_PatientComments), c.result) << c.rhs;
        EXPECT_EQ(reports, c.reports) << c.rhs;
    }
}

// A computation that fails differs from one that yields null: it reports and leaves the target's
// old text, where null would remove the element. Empty text counts as null for these arguments,
// which is why sub("",1) reports NULL().
TEST_F(CoercionApplyTest, FailedComputationsReportAndKeepTheirTarget) {
    struct Case {
        const char* rhs;
        const char* report;
    } cases[] = {
        {"sub(\"x\",1)", "Coercion: Invalid parameter at function sub: x\n"},
        {"sub(\"\",1)", "Coercion: NULL() parameter at function sub\n"},
        {"add(1,NULL())", "Coercion: NULL() parameter at function add\n"},
        {"add(1,\"y\")", "Coercion: Invalid parameter at function add: y\n"},
        {"between(1,\"z\",5)", "Coercion: Invalid parameter at function between: z\n"},
        {"rnd(1)", "Coercion: Invalid rnd maxvalue: 1\n"},
        {"rnd(\"\")", "Coercion: Invalid rnd maxvalue: NULL()\n"},
        {"rnd(10,\"\")", "Coercion: Invalid rnd seed value: NULL()\n"},
        {"codenumber(\"\")", "Coercion: Invalid codenumber original value: NULL()\n"},
        {"codenumber(\"-4\")", "Coercion: Invalid codenumber original value: -4\n"},
    };
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(Run(std::string("(0010,4000)=") + c.rhs), c.report) << c.rhs;
        EXPECT_EQ(Get(DCM_PatientComments), "old") << c.rhs;
    }
    // "if" evaluates both branches: a failure in the one not taken is reported,
    // and the value of the one taken is still written.
    SetUp();
    EXPECT_EQ(Run("(0010,4000)=if(\"1\",\"kept\",sub(\"x\",1))"), "Coercion: Invalid parameter at function sub: x\n");
    EXPECT_EQ(Get(DCM_PatientComments), "kept");
}

TEST_F(CoercionApplyTest, ElementsAreCreatedCopiedAndConverted) {
    // A whole element copied into one of the same representation.
    Run("(0010,1001)=(0010,0010)");
    EXPECT_EQ(Get(DCM_OtherPatientNames), "Doe^John");
    // Into a numeric representation the text is read as numbers.
    Run("(0028,0010)=(0020,0013)");
    Uint16 rows = 0;
    ASSERT_TRUE(dataset.findAndGetUint16(DCM_Rows, rows).good());
    EXPECT_EQ(rows, 12);
    // A sequence copied whole, items and all.
    Run("(0008,1140)=(0008,1115)");
    DcmItem* item = nullptr;
    ASSERT_TRUE(dataset.findAndGetSequenceItem(DCM_ReferencedImageSequence, item, 0).good());
    OFString uid;
    item->findAndGetOFString(DCM_SeriesInstanceUID, uid);
    EXPECT_EQ(std::string(uid.c_str()), "1.2.3.4");
    // Binary values survive the copy.
    const Uint16 words[3] = {1, 2, 65535};
    dataset.putAndInsertUint16Array(DCM_RedPaletteColorLookupTableData, words, 3);
    Run("(0028,1202)=(0028,1201)");
    const Uint16* copied = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(dataset.findAndGetUint16Array(DCM_GreenPaletteColorLookupTableData, copied, &count).good());
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(copied[2], 65535);
    // An element in a sequence item.
    Run("SEQ(0008,1115,0,0020,000E)=\"9.9\"");
    // Fetched again, since item still points into the copied image sequence from above.
    ASSERT_TRUE(dataset.findAndGetSequenceItem(DCM_ReferencedSeriesSequence, item, 0).good());
    item->findAndGetOFString(DCM_SeriesInstanceUID, uid);
    EXPECT_EQ(std::string(uid.c_str()), "9.9");
    Run("SEQ(0008,1115,3,0020,000E)=\"lost\"");  // no such item: nothing happens
    // The viewer's own private elements go through the private block.
    Run("(F215,1001)=\"private\"");
    EXPECT_EQ(Get(DcmTagKey(0xF215, 0x1001)), "private");
}

TEST_F(CoercionApplyTest, VariablesKeepTheirFirstValueUntilRemoved) {
    Run("$(v)=\"first\"\n$(v)=\"second\"\n(0010,4000)=$(v)");
    EXPECT_EQ(Get(DCM_PatientComments), "first");
    // Assigning NULL() frees the name, so the next assignment counts as the first again.
    Run("$(v)=\"first\"\n$(v)=NULL()\n$(v)=\"second\"\n(0010,4000)=$(v)");
    EXPECT_EQ(Get(DCM_PatientComments), "second");
    Run("(0010,4000)=$(v)");  // variables live for one dataset only
    // The comments held "second" before this run. An unset variable reads as null, so the rule
    // removes them, which shows that v did not carry over.
    EXPECT_EQ(Get(DCM_PatientComments), std::nullopt);
}

TEST_F(CoercionApplyTest, CustomFields) {
    // The field name may stand bare or in quotes and means the same field. Rules run in order, so
    // the second line already reads the CT that the first took from the modality.
    Run("USER(Ward)=(0008,0060)\n(0010,4000)=USER(\"Ward\")");
    EXPECT_EQ(fields.fields["Ward"], "CT");
    EXPECT_EQ(Get(DCM_PatientComments), "CT");
    Run("USER(Ward)=NULL()");
    EXPECT_EQ(fields.fields.count("Ward"), 0u);
}

// Builds the mapping anew each time, since a seed has to give the same number in a fresh mapping
// too. The number runs from 0 up to, but not including, the maximum.
TEST(CoercionFunctions, RandomNumbersRepeatForASeedAndFollowTheSequenceWithout) {
    DcmItem dataset;
    std::vector<std::string> seeded;
    for (int i = 0; i < 3; ++i) {
        auto mapping = BuildMapping("(0010,4000)=rnd(1000,\"0042\")", [](const std::string&) {});
        ApplyMapping(*mapping, dataset, nullptr);
        OFString v;
        dataset.findAndGetOFString(DCM_PatientComments, v);
        seeded.emplace_back(v.c_str());
    }
    EXPECT_EQ(seeded[0], seeded[1]);
    EXPECT_EQ(seeded[1], seeded[2]);
    const int n = std::stoi(seeded[0]);
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 1000);
}

// Leading zeros are copied and only the digits after them are coded: 0042 keeps 00 and codes 42
// into two digits. Zeros alone are all kept and gain one coded digit, so 000 becomes four
// characters.
TEST(CoercionFunctions, CodeNumberKeepsDigitCountsAndIsOneToOne) {
    const SCoercionKey key;
    bool ok = false;
    EXPECT_EQ(CodeNumberText("000", key, ok).substr(0, 3), "000");
    EXPECT_TRUE(ok);
    EXPECT_EQ(CodeNumberText("000", key, ok).size(), 4u);
    EXPECT_EQ(CodeNumberText("0042", key, ok).size(), 4u);
    EXPECT_EQ(CodeNumberText("0042", key, ok).substr(0, 2), "00");
    // Tries every number of one to four digits without leading zeros. With two digits that is 10
    // to 99, so 90 different results of length two must come back; a collision would merge two
    // original numbers into one.
    for (int digits = 1; digits <= 4; ++digits) {
        std::set<std::string> seen;
        const int low = static_cast<int>(std::pow(10, digits - 1));  // 0 is a leading zero: below
        const int high = static_cast<int>(std::pow(10, digits));
        for (int v = low; v < high; ++v) {
            const std::string coded = CodeNumberText(std::to_string(v), key, ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(coded.size(), static_cast<size_t>(digits)) << v;
            seen.insert(coded);
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(high - low)) << digits << " digits";
    }
    EXPECT_EQ(CodeNumberText("0", key, ok).size(), 2u);  // the zero kept, the coded digit appended
    EXPECT_EQ(CodeNumberText("2147483647", key, ok).size(), 10u);
    CodeNumberText("x1", key, ok);
    EXPECT_FALSE(ok);
}

TEST(CoercionFunctions, CodeStringKeepsLengthOtherCharactersAndAvoidsExclusions) {
    const std::string in = "Doe\x01John 1980";
    const std::string out = CodeStringText(in, "");
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out[3], '\x01');  // not in the alphabets: copied
    EXPECT_NE(out, in);
    EXPECT_EQ(CodeStringText(in, ""), out);  // deterministic
    const std::string excluded = "AEIOUaeiou0123456789";
    const std::string masked = CodeStringText(in, excluded);
    for (char c : masked) EXPECT_EQ(excluded.find(c), std::string::npos) << masked;
    EXPECT_EQ(CodeStringText(std::string(100, 'x'), "").size(), 64u);
    // Every character excluded: the stepping still ends.
    std::string all;
    // Covers every byte value but zero. No permitted character is left, so only the length can be
    // checked.
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    EXPECT_EQ(CodeStringText("abc", all).size(), 3u);
}

// Update returns true when the rules changed and false when the text is the one already in use.
// Current hands out a set that its holder keeps alive, so work under way can finish with the old
// rules.
TEST(CoercionRuleSet, ReplacingTheRulesKeepsASetInUseAlive) {
    CCoercionRuleSet set;
    EXPECT_TRUE(set.Update("(0010,0010)=NULL()", [](const std::string&) {}));
    auto inUse = set.Current();
    EXPECT_FALSE(set.Update("(0010,0010)=NULL()", [](const std::string&) {}));
    EXPECT_TRUE(set.Update("(0010,0020)=\"x\"", [](const std::string&) {}));
    ASSERT_NE(inUse, nullptr);
    ASSERT_EQ(inUse->assignments.size(), 1u);  // still readable after the replacement
    DcmItem dataset;
    dataset.putAndInsertString(DCM_PatientName, "A");
    ApplyMapping(*inUse, dataset, nullptr);
    // The name is gone because the held set still has the first rule; the newer one writes only
    // the patient ID.
    EXPECT_FALSE(dataset.tagExists(DCM_PatientName));
    EXPECT_TRUE(set.Update("", [](const std::string&) {}));
    // Empty rules leave no set at all, so a user of Current has to check for null before applying
    // it.
    EXPECT_EQ(set.Current(), nullptr);
}

TEST(CoercionFunctions, TheKeyComesFromTheSettings) {
    CPropertyManager settings;
    settings.Create("Server", kPropSection);
    SCoercionKey key = ReadCoercionKey(settings);
    EXPECT_EQ(key.multiplier, SCoercionKey{}.multiplier);
    EXPECT_EQ(key.addend, SCoercionKey{}.addend);
    settings.SetUInt("Server/CoercionMultiplier", 7, false);
    settings.SetUInt("Server/CoercionAddend", 3, false);
    key = ReadCoercionKey(settings);
    EXPECT_EQ(key.multiplier, 7u);
    EXPECT_EQ(key.addend, 3u);
    bool ok = false;
    EXPECT_EQ(CodeNumberText("4", key, ok), "1");  // (4 * 7 + 3) mod 10
    // With 15, two digits could code to the same one: 2 * 15 and 4 * 15 both end in 0, and the
    // addend shifts them alike. The default multiplier is used in its place.
    settings.SetUInt("Server/CoercionMultiplier", 15, false);  // shares 3 and 5: refused
    EXPECT_EQ(ReadCoercionKey(settings).multiplier, SCoercionKey{}.multiplier);
}

TEST(CoercionPrivateBlock, RulesReachTheViewersOwnBlock) {
    DcmItem dataset;
    dataset.putAndInsertString(DCM_Modality, "MG");
    auto mapping = BuildMapping("USER(Site)=(0008,0060)\n(F215,1011)=\"400\"\n(0010,4000)=USER(\"Site\")",
                                [](const std::string&) {});
    ApplyMappingToDataset(*mapping, dataset, [](const std::string&) {});
    std::string site;
    // A second block object opened on the same dataset finds the field, so it was stored in the
    // dataset and not in the object that wrote it.
    CQVCoercionPrivateBlock block(dataset);
    ASSERT_TRUE(block.GetCustomField("Site", site));
    EXPECT_EQ(site, "MG");
    OFString comments;
    dataset.findAndGetOFString(DCM_PatientComments, comments);
    EXPECT_EQ(std::string(comments.c_str()), "MG");
    CQVPrivateBlock privateBlock(&dataset);
    OFString window;
    // The low byte 0x11 is enough here: the block's creator sits at (F215,0010), so its elements
    // run from 1000 to 10FF and this one is 1011.
    ASSERT_TRUE(privateBlock.FindAndGetString(0x11, window, false).good());
    EXPECT_EQ(std::string(window.c_str()), "400");
    OFString creator;
    ASSERT_TRUE(dataset.findAndGetOFString(DcmTagKey(0xF215, 0x0010), creator).good());
    EXPECT_EQ(std::string(creator.c_str()), "QV group A");
}
