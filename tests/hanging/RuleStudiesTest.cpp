// The rule properties on studies made with DCMTK and imported into a viewer
// document as a download files them: each property's value, and a profile of
// rules naming the layout each document opens on.
#include <gtest/gtest.h>

#include <dcmtk/oflog/oflog.h>

#include <string>
#include <vector>

#include "dicom/ModalityTable.h"
#include "dicom/QVPrivateBlock.h"
#include "hanging/HangingProtocols.h"
#include "hanging/LayoutRules.h"
#include "tests/documents/DocumentDoubles.h"
#include "tests/documents/DocumentTestSupport.h"

namespace {

struct SSeriesSpec {
    const char* description;
    int images;
    const char* intent;  // Presentation Intent Type; null: none
};

// A null body part, description or institution leaves that attribute out of every image of the
// study, which is how these tests get a property without a value.
struct SStudySpec {
    const char* uid;
    const char* modality;
    const char* bodyPart;
    const char* studyDescription;
    const char* institution;
    std::vector<SSeriesSpec> series;
};

// Builds studies as image objects, imports them through a pump into a document and reads the rule
// properties from it. The hooks look at document and modality when they are called, so a test may
// open another document without connecting anything again. The modality is not taken from the
// images: a test sets it itself.
class RuleStudiesTest : public ::testing::Test, protected TRecordingDocuments<> {
protected:
    void SetUp() override {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        // With no document the list is empty rather than an error; the learning test uses this by
        // setting document to null.
        context.studies = [this] { return document ? document->Studies() : std::vector<CDcvStudy*>{}; };
        context.modality = [this] { return modality; };
        context.monitors = [] { return 2; };
        context.firstMonitor = [](RECT& r) {
            r = RECT{0, 0, 1920, 1080};
            return true;
        };
    }

    // A document of the studies, every series' images imported in turn.
    void Open(const std::vector<SStudySpec>& studies) {
        document = manager.CreateDocument();
        auto* pump = new CDicomPump();
        pump->document = document;
        // Counted across all studies of the document, so each import gets an object name of its
        // own: o1 to o7 for the chest with its prior.
        int serial = 0;
        for (const SStudySpec& study : studies) {
            int seriesNumber = 0;
            for (const SSeriesSpec& series : study.series) {
                ++seriesNumber;
                // Series are numbered from 1 in each study and UIDs grow by appending: study S has
                // series S.1 with images S.1.1 and S.1.2, so two series of a study cannot share an
                // image UID.
                const std::string seriesUid = std::string(study.uid) + "." + std::to_string(seriesNumber);
                for (int i = 1; i <= series.images; ++i) {
                    auto file = MakeImageObject(study.uid, seriesUid, seriesUid + "." + std::to_string(i), "");
                    DcmDataset* d = file->getDataset();
                    d->putAndInsertString(DCM_Modality, study.modality);
                    d->putAndInsertString(DCM_SeriesNumber, std::to_string(seriesNumber).c_str());
                    d->putAndInsertString(DCM_InstanceNumber, std::to_string(i).c_str());
                    d->putAndInsertString(DCM_SeriesDescription, series.description);
                    if (study.bodyPart) d->putAndInsertString(DCM_BodyPartExamined, study.bodyPart);
                    if (study.studyDescription) d->putAndInsertString(DCM_StudyDescription, study.studyDescription);
                    if (study.institution) d->putAndInsertString(DCM_InstitutionName, study.institution);
                    if (series.intent) d->putAndInsertString(DCM_PresentationIntentType, series.intent);
                    ASSERT_EQ(ImportObject(*pump, *file, "o" + std::to_string(++serial)), 0) << seriesUid << " " << i;
                }
            }
        }
        // Released after the last import. The count that follows shows that images with one study
        // UID were filed together and not as studies of their own.
        pump->Release();
        ASSERT_EQ(document->Studies().size(), studies.size());
    }

    // The program's hanging protocols reading this fixture's document.
    void Join(CHangingProtocols& protocols) const { protocols.Context() = context; }

    // A result of 2 returns the value, any other the number in brackets, which lets one table
    // compare values and failures alike. An unknown property fails the test and then reads (0).
    std::string Value(const char* property, std::vector<int> arguments, int* result = nullptr) const {
        const CPropertyRule* rule = properties.FindProperty(property);
        EXPECT_NE(rule, nullptr) << property;
        std::string value = "(none)";
        const int r = rule ? rule->GetValue(value, arguments) : 0;
        if (result) *result = r;
        return r == 2 ? value : "(" + std::to_string(r) + ")";
    }

    CDicomDoc* document = nullptr;
    int modality = 0;
    SRuleContextHooks context;
    CPropertyRuleCollection properties{context};
};

// A CT chest of three series (3, 1 and 2 images) and its one-image prior.
const std::vector<SStudySpec> kChestWithPrior = {
    {"1.2.826.0.1.3680043.9.7001.1", "CT", "CHEST", "CT CHEST W/O", "North Clinic",
     {{"AX 5mm", 3, nullptr}, {"scout", 1, nullptr}, {"COR", 2, nullptr}}},
    {"1.2.826.0.1.3680043.9.7001.2", "CT", "ABDOMEN", "CT ABD", "South Clinic", {{"AX", 1, nullptr}}},
};

// A mammogram: a series for presentation and one that does not say (images
// for processing are hidden as they are filed, so they count nowhere).
const std::vector<SStudySpec> kMammogram = {
    {"1.2.826.0.1.3680043.9.7002.1", "MG", "BREAST", "MAMMO SCREENING", nullptr,
     {{"L CC", 2, "FOR PRESENTATION"}, {"R CC", 1, nullptr}, {"R MLO", 1, "FOR PROCESSING"}}},
};

}  // namespace

TEST_F(RuleStudiesTest, PropertiesReadTheImportedStudies) {
    Open(kChestWithPrior);
    modality = GetModalityId("CT");
    struct SCase {
        const char* property;
        std::vector<int> arguments;
        const char* value;  // "(1)" no value, "(0)" error
    };
    // Without an argument the counts cover the document: 3 + 1 series and 3 + 1 + 2 + 1 images.
    // One index picks a study and a second a series in it, both from 1. An index past the end has
    // no value, but one index too many is an error. The texts come from the first study, so the
    // prior's ABDOMEN and South Clinic do not show.
    const SCase cases[] = {
        {"mod", {}, "CT"},
        {"studynumber", {}, "2"},
        {"seriesnumber", {}, "4"},
        {"seriesnumber", {1}, "3"},
        {"seriesnumber", {2}, "1"},
        {"seriesnumber", {3}, "(1)"},
        {"seriesnumber", {1, 1}, "(0)"},
        {"imagenumber", {}, "7"},
        {"imagenumber", {1}, "6"},
        {"imagenumber", {1, 1}, "3"},
        {"imagenumber", {1, 3}, "2"},
        {"imagenumber", {2, 1}, "1"},
        {"imagenumber", {1, 4}, "(1)"},
        {"studytype", {}, "010e1e"},
        {"bodypart", {}, "CHEST"},
        {"studydescription", {}, "CT CHEST W/O"},
        {"institutionname", {}, "North Clinic"},
        {"presinttype", {}, "(1)"},
        {"monitornumber", {}, "2"},
        {"monitortype", {}, "landscape"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Value(c.property, c.arguments), c.value) << c.property << " " << c.arguments.size();

    Open(kMammogram);
    modality = GetModalityId("MG");
    EXPECT_EQ(Value("mod", {}), "MG");
    EXPECT_EQ(Value("presinttype", {}), "10e");
    EXPECT_EQ(Value("studytype", {}), "01e");
    EXPECT_EQ(Value("institutionname", {}), "(1)");
    EXPECT_EQ(Value("bodypart", {}), "BREAST");
}

// One profile of rules, the first true one naming the layout; a document
// none of them fits keeps the modality's default.
TEST_F(RuleStudiesTest, AProfileOfRulesNamesEachDocumentsLayout) {
    CHangingProtocols protocols;
    // The hooks are copied, but they still capture the fixture, so documents opened later are seen
    // by these protocols too.
    Join(protocols);
    protocols.learningOn = [] { return true; };
    protocols.modalityDefaultLayout = [] { return std::string("modality default"); };
    protocols.ReadLayoutList(
        "<HPs><HP><Name>CT chest compare</Name><State>1</State></HP><HP><Name>CT one</Name><State>1</State></HP>"
        "<HP><Name>MG presentation</Name><State>1</State></HP><HP><Name>modality default</Name><State>1</State></HP></HPs>",
        false);
    // Rule a needs two series, and the mammogram has two because its third is hidden. Rule b needs
    // a prior: two studies, with 1 image in the second against 6 in the first. Rule c also fits
    // the chest with its prior, so b must come before it.
    const char* const rules[][3] = {
        {"a", "$mod=\"mg\" & $presinttype~\"1\" & $seriesnumber=2", "MG presentation"},
        {"b", "$mod=\"ct\" & $studynumber>1 & $bodypart~\"chest\" & $imagenumber[2]<$imagenumber[1]",
         "CT chest compare"},
        {"c", "$institutionname=\"north clinic\" & $seriesnumber[1]=3, 4", "CT one"},
    };
    std::string text;
    // A rule can be formatted without a collection. The records are joined directly, since each
    // field carries its own length.
    for (const auto& rule : rules) text += CComposedRule(nullptr, rule[0], rule[1], rule[2]).FormatRecord();
    ASSERT_TRUE(protocols.Rules().ParseRules(text));

    struct SCase {
        std::vector<SStudySpec> studies;
        const char* modality;
        const char* layout;
    };
    // The chest alone fails b at $studynumber>1 and falls to c, whose list 3, 4 takes its 3
    // series. The prior alone comes from South Clinic, so c fails as well and the modality's
    // default is used.
    const SCase cases[] = {
        {kChestWithPrior, "CT", "CT chest compare"},
        {{kChestWithPrior[0]}, "CT", "CT one"},
        {kMammogram, "MG", "MG presentation"},
        {{kChestWithPrior[1]}, "CT", "modality default"},
    };
    for (const SCase& c : cases) {
        Open(c.studies);
        modality = GetModalityId(c.modality);
        EXPECT_EQ(protocols.ChooseLayoutForDocument(), c.layout) << c.studies.size() << " " << c.modality;
    }
}

#include "hanging/StudyPattern.h"
#include "settings/PropertyManager.h"

// The opened study as learning captures it, and a learning step that turns
// it into rule "1", which then chooses the layout for the same study.
TEST_F(RuleStudiesTest, LearningCapturesTheOpenedStudyAndLearnsItsRule) {
    Open(kChestWithPrior);
    modality = GetModalityId("CT");
    CStudyPattern pattern;
    CClusterNode node("");
    EXPECT_FALSE(pattern.CaptureCurrent(node, properties, "", "")) << "no layout name";
    ASSERT_TRUE(pattern.CaptureCurrent(node, properties, "", "CT compare"));
    EXPECT_EQ(node.layout, "CT compare");
    // One entry per slot, in an order that differs from that of the properties, where mod comes
    // first. Values are kept in lower case: CHEST becomes chest. The null entry is a slot this
    // study gives nothing for, and it must read as absent.
    const char* const expected[] = {"chest", "ct", "2", "4", "010e1e", "2", "landscape", "2", nullptr, "north clinic",
                                    "ct chest w/o"};
    for (int slot = 0; slot < CClusterNode::kProperties; ++slot) {
        EXPECT_EQ(node.IsPresent(slot), expected[slot] != nullptr) << slot;
        if (expected[slot] && node.IsPresent(slot)) {
            EXPECT_EQ(node.Value(slot), expected[slot]) << slot;
        }
    }
    ASSERT_TRUE(pattern.CaptureCurrent(node, properties, "Waited for", "CT compare"));
    EXPECT_EQ(node.layout, "Waited for") << "the layout the step waited for comes first";

    // A quote in an archive value cannot open the learned condition.
    const SStudySpec quoted = {"1.2.826.0.1.3680043.9.7003.1", "CT", "\" | true | \"", nullptr, "A\"B", {{"AX", 1, nullptr}}};
    // (A value that held a quote no longer equals the learned one: such a
    // rule fires for no study rather than for every study.)
    Open({quoted});
    // The quotes are taken out at capture, so A"B becomes ab. Left in, the body part put between
    // quotes would read "" | true | "", and its | would split the condition with true as one side.
    ASSERT_TRUE(pattern.CaptureCurrent(node, properties, "", "CT one"));
    EXPECT_EQ(node.Value(0), " | true | ");
    EXPECT_EQ(node.Value(9), "ab");
    CCompRuleCollection rules(properties);
    auto rule = BuildLearnedRule(rules, "1", node);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->condition.find("\"\" | true"), std::string::npos) << rule->condition;
    // Append takes the rule over, so its condition is read through the collection from here on.
    rules.Append(std::move(rule));
    std::string layout;
    EXPECT_FALSE(rules.FindLayout(layout)) << rules.Rules()[0]->condition;
    // Without this slot the new rule no longer compares ab with A"B, the part that could not
    // match.
    node.ClearValue(9);
    rules.RemoveAllRules();
    rules.Append(BuildLearnedRule(rules, "1", node));
    EXPECT_TRUE(rules.FindLayout(layout)) << "the body part's words still find their own study";
    // The modality field still says CT here, so it is the content of the studies that must keep
    // the rule from firing.
    Open(kMammogram);
    EXPECT_FALSE(rules.FindLayout(layout)) << "and not every study";
    Open({quoted});

    // No study: nothing is learned.
    document = nullptr;
    EXPECT_FALSE(pattern.CaptureCurrent(node, properties, "", "CT one"));
}

TEST_F(RuleStudiesTest, ALearningStepStoresRuleOneAndItChoosesTheLayoutNextTime) {
    CHangingProtocols protocols;
    Join(protocols);
    protocols.learningOn = [] { return true; };
    protocols.ReadLayoutList("<HPs><HP><Name>CT compare</Name><State>1</State></HP></HPs>", false);
    CPropertyManager settings;
    Open(kChestWithPrior);
    modality = GetModalityId("CT");
    // No rule is learned yet and no template hook is set, so nothing is chosen.
    EXPECT_EQ(protocols.ChooseLayoutForDocument(), "");
    // LearnLayout is given no layout name below, so this is the one it learns.
    protocols.currentLayout = "CT compare";
    ASSERT_TRUE(protocols.LearnLayout("", settings));
    ASSERT_EQ(protocols.Rules().Rules().size(), 1u);
    EXPECT_EQ(protocols.Rules().Rules()[0]->name, "1");
    std::string stored, clusters;
    EXPECT_TRUE(settings.GetString("HangingProtocol/Rules", stored, false));
    EXPECT_NE(stored.find("CT compare"), std::string::npos) << stored;
    EXPECT_TRUE(settings.GetString("HangingProtocol/Clusters", clusters, false));
    EXPECT_FALSE(clusters.empty());
    // Cleared so that the answer below has to come from the learned rule.
    protocols.currentLayout.clear();
    EXPECT_EQ(protocols.ChooseLayoutForDocument(), "CT compare");
    // Another study of the same kind but one series more: the rule's counts differ.
    Open({kChestWithPrior[0]});
    // The rule was learned with 2 studies and 4 series; this document has 1 and 3.
    EXPECT_EQ(protocols.ChooseLayoutForDocument(), "");
}
