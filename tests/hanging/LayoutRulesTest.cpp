/*
 * Tests how layout rules are stored, checked and evaluated, and how a layout is chosen with them.
 * Rules are parsed from length-prefixed records into a collection, their conditions are evaluated
 * against properties that read the workstation through replaceable hooks, and the first valid rule
 * that is true names the layout. Evaluation answers 0 for an error, 1 for false and 2 for true,
 * while checking and describing a condition give verdicts of their own. The last tests combine the
 * rules with the stored layouts, the learning switch and the modality's template.
 */
#include <gtest/gtest.h>

#include "hanging/HangingProtocols.h"
#include "hanging/LayoutRules.h"
#include "hanging/RuleCondition.h"
#include "settings/PropertyManager.h"

namespace {

// No document (no studies); the modality, monitors and first monitor as set.
struct SRules {
    // Declared first because the properties are built on it and the rules on the properties. The
    // hooks are filled in later, in the constructor body, and one test replaces a hook again, so
    // the properties must see this object itself and not an early copy.
    SRuleContextHooks context;
    CPropertyRuleCollection properties{context};
    CCompRuleCollection rules{properties};
    int modality = 8;  // CT
    int monitors = 2;
    RECT first{0, 0, 1920, 1080};

    // The hooks capture this object, so a change to modality, monitors or first shows at the next
    // read. A copied SRules would still read the fields of the original.
    SRules() {
        context.modality = [this] { return modality; };
        context.monitors = [this] { return monitors; };
        context.firstMonitor = [this](RECT& r) {
            r = first;
            return true;
        };
    }
    int Evaluate(const std::string& condition) const {
        const CComposedRule rule(nullptr);
        return EvaluateRuleCondition(rule, properties, condition);
    }
    bool Check(const std::string& condition) const { return CheckCondition(properties, condition, ERuleKind::Condition); }
};

}  // namespace

TEST(LayoutRules, RecordsReadBackAsWritten) {
    SRules f;
    CComposedRule rule(&f.rules, "1", "$mod=\"ct\"", "CT 2x2");
    // A record is three fields, each a length, a space and that many characters: name 1, condition
    // of 9, layout of 6. Nothing stands between fields, so the name 1 and the length 9 run
    // together as 19.
    EXPECT_EQ(rule.FormatRecord(), "1 19 $mod=\"ct\"6 CT 2x2");
    ASSERT_TRUE(f.rules.ParseRules("1 19 $mod=\"ct\"6 CT 2x2" "1 24 true0 "));
    ASSERT_EQ(f.rules.Rules().size(), 2u);
    EXPECT_EQ(f.rules.Rules()[0]->name, "1");
    EXPECT_EQ(f.rules.Rules()[0]->condition, "$mod=\"ct\"");
    EXPECT_EQ(f.rules.Rules()[0]->layout, "CT 2x2");
    EXPECT_EQ(f.rules.Rules()[1]->layout, "");  // the empty layout is accepted
    EXPECT_EQ(f.rules.FormatRules(), "1 19 $mod=\"ct\"6 CT 2x2" "1 24 true0 ");
}

TEST(LayoutRules, ABadRecordIsKeptAndTheRestIsNotLost) {
    SRules f;
    // The names are 1, 3 and 2. When good2 follows broken, the length 7 swallows x1 29 $ and the
    // letter m then stands where the next length belongs, so the reader cannot find the next
    // record and keeps everything from broken on as text.
    const std::string good1 = "1 14 true1 A", bad = "1 33 abc1 C", good2 = "1 29 $mod=\"ct\"1 B", broken = "7 x";
    // A condition that fails the check stays listed and saved but is never true.
    EXPECT_TRUE(f.rules.ParseRules(good1 + bad + good2));
    ASSERT_EQ(f.rules.Rules().size(), 3u);
    EXPECT_FALSE(f.rules.Rules()[1]->IsValid());
    EXPECT_EQ(f.rules.FormatRules(), good1 + bad + good2);
    // Unreadable text is kept verbatim after the rules.
    EXPECT_FALSE(f.rules.ParseRules(good1 + broken + good2));
    EXPECT_EQ(f.rules.Rules().size(), 1u);
    EXPECT_EQ(f.rules.UnreadRest(), broken + good2);
    EXPECT_EQ(f.rules.FormatRules(), good1 + broken + good2);
    // An empty condition is read but is not valid; a length past the text is unreadable.
    EXPECT_TRUE(f.rules.ParseRules("1 a0 1 L"));
    EXPECT_FALSE(f.rules.Rules()[0]->IsValid());
    // The number is too large even for a signed 64-bit integer, so reading the length must cope
    // with overflow before it can compare it with the text.
    EXPECT_FALSE(f.rules.ParseRules("99999999999999999999 x"));
    EXPECT_TRUE(f.rules.Rules().empty());

    CPropertyManager settings;
    f.rules.ParseRules(good1 + bad + good2);
    f.rules.Save(settings);
    SRules g;
    g.rules.Load(settings);
    EXPECT_EQ(g.rules.FormatRules(), good1 + bad + good2);
}

TEST(LayoutRules, FindLayoutTakesTheFirstTrueValidRule) {
    SRules f;
    // With CT, rule 1 is false, rule 3 matches and rule 4 would match any document. Rule 2 is true
    // because the left side of | settles it, but the check covers both sides and refuses $nosuch.
    // CT wins over Any by coming first.
    f.rules.ParseRules(std::string("1 19 $mod=\"mr\"2 MR") + "1 216 true | $nosuch=11 X" + "1 39 $mod=\"ct\"2 CT" + "1 44 true3 Any");
    std::string layout = "unchanged";
    ASSERT_TRUE(f.rules.FindLayout(layout));
    EXPECT_EQ(layout, "CT");  // rule 2 evaluates true but fails the check
    f.modality = 30;
    ASSERT_TRUE(f.rules.FindLayout(layout));
    EXPECT_EQ(layout, "MR");
    f.rules.ParseRules("1 15 false1 A");
    layout = "unchanged";
    // Without a match the caller's string keeps its old content, so the result and not the text
    // tells whether a layout was found.
    EXPECT_FALSE(f.rules.FindLayout(layout));
    EXPECT_EQ(layout, "unchanged");
}

// One pass over the rules reads each property once, however many rules name
// it; the next pass reads again. An edited condition is checked again.
TEST(LayoutRules, APassReadsEachPropertyOnceAndAnEditedConditionIsCheckedAgain) {
    SRules f;
    int reads = 0;
    f.context.modality = [&] {
        ++reads;
        return f.modality;
    };
    // The counter is reset after parsing, so the reads counted are those made by FindLayout.
    auto readsOf = [&](const std::string& rules) {
        f.rules.ParseRules(rules);
        std::string layout;
        reads = 0;
        f.rules.FindLayout(layout);
        return std::make_pair(reads, layout);
    };
    const auto one = readsOf("1 39 $mod=\"ct\"2 CT");
    const auto three = readsOf(std::string("1 19 $mod=\"mr\"2 MR") + "1 29 $mod=\"us\"2 US" + "1 39 $mod=\"ct\"2 CT");
    EXPECT_GT(one.first, 0);
    // The first two rules are false for CT, so the pass reaches all three conditions, and a read
    // for each rule would show as a higher count.
    EXPECT_EQ(three.first, one.first) << "three rules on the modality read it as often as one";
    EXPECT_EQ(three.second, "CT");
    f.modality = 30;
    std::string layout;
    ASSERT_TRUE(f.rules.FindLayout(layout));
    EXPECT_EQ(layout, "MR") << "the next pass reads the modality again";

    CComposedRule& rule = *f.rules.Rules()[0];
    EXPECT_TRUE(rule.IsValid());
    // The condition is written directly, without a setter, and IsValid has to notice it. With
    // modality 30 this MR rule is the one that can fire, so breaking it leaves FindLayout with
    // nothing.
    rule.condition = "$mod=";
    EXPECT_FALSE(rule.IsValid());
    EXPECT_FALSE(f.rules.FindLayout(layout)) << "the broken MR rule is passed over";
    rule.condition = "$mod=\"mr\"";
    EXPECT_TRUE(rule.IsValid());
    EXPECT_TRUE(f.rules.FindLayout(layout));
}

TEST(LayoutRules, PropertyValuesOfTheWorkstation) {
    SRules f;  // CT, two monitors, a landscape first monitor, no document
    struct SCase {
        const char* condition;
        int result;
    };
    // Without studies $studynumber is still 0, but the counts of series and images have no value,
    // and comparing no value gives false (1) even against 0. An error (0) is kept for text that
    // cannot be evaluated, such as abc*3. Products may have more than two factors: 2*2*2=8.
    const SCase cases[] = {
        {"$mod=\"CT\"", 2},           {"$monitornumber=2", 2},     {"$monitortype=\"landscape\"", 2},
        {"$studynumber=0", 2},        {"$seriesnumber=0", 1},      {"$seriesnumber[3]=0", 1},
        {"$imagenumber[1][2]=0", 1},  {"$studytype=\"\"", 2},      {"$presinttype=0", 1},
        {"$bodypart~\"\"", 1},        {"$institutionname~\"\"", 1}, {"$studydescription~\"\"", 1},
        {"$monitornumber*2=4", 2},    {"\"2\"*3=6", 2},            {"abc*3=1", 0},
        {"$monitornumber*$monitornumber*$monitornumber=8", 2},
    };
    for (const SCase& c : cases) EXPECT_EQ(f.Evaluate(c.condition), c.result) << c.condition;
    // Equal sides count as landscape; 1080 by 1920 below is portrait.
    f.first = RECT{0, 0, 1000, 1000};  // square
    EXPECT_EQ(f.Evaluate("$monitortype=\"landscape\""), 2);
    f.first = RECT{0, 0, 1080, 1920};
    EXPECT_EQ(f.Evaluate("$monitortype=\"portrait\""), 2);
    ASSERT_EQ(f.properties.Properties().size(), 11u);
    EXPECT_EQ(f.properties.Properties()[8]->keyword, "imagenumber");
    EXPECT_EQ(f.properties.FindProperty("MOD"), f.properties.Properties()[0].get());
    EXPECT_EQ(f.properties.FindProperty("modality"), nullptr);
}

TEST(RuleCondition, EdgeCasesEvaluateCheckAndDescribe) {
    SRules f;  // CT, two monitors, no studies
    struct SCase {
        const char* condition;
        int result;
        bool valid;
        const char* description;  // null: the description fails
    };
    // Equality compares text and order compares numbers: with two monitors =02 is false, yet <03
    // is true. Evaluation stops once the left side decides, so false & x gives 1, but x & true
    // gives 0. The check refuses a list of values after <, although 2<2, 3 evaluates true through
    // 2<3. Text that is no proper comparison, such as $mod x, is described as itself.
    const SCase cases[] = {
        {"$MOD=\"CT\"", 2, true, "    the modality is \"CT\"\r\n"},
        {"$mod=\"ct\"", 2, true, "    the modality is \"ct\"\r\n"},
        {"$mod~\"c\"", 2, true, "    the modality contains \"c\"\r\n"},
        {"$modality=\"ct\"", 0, false, nullptr},
        {"$mod x", 0, false, "    $mod x\r\n"},
        {"$mod[1]", 0, false, "    $mod[1]\r\n"},
        {"$monitornumber=02", 1, true, "    the number of monitors is 02\r\n"},
        {"$monitornumber<03", 2, true, "    the number of monitors is less then 03\r\n"},
        {"$monitornumber > 1", 2, true, "    the number of monitors is greater then 1\r\n"},
        {"TRUE", 2, true, "    TRUE\r\n"},
        {"yes", 0, false, "    yes\r\n"},
        {"", 0, false, nullptr},
        {"$mod=\"mr\", \"ct\"", 2, true, "    the modality is \"mr\" or \"ct\"\r\n"},
        {"$monitornumber<2, 3", 2, false, "    the number of monitors is less then 2 or 3\r\n"},
        {"true & (false | true)", 2, true, "    true\r\n    and\r\n        false\r\n        or\r\n        true\r\n"},
        {"false & x", 1, false, "    false\r\n    and\r\n    x\r\n"},
        {"x & true", 0, false, "    x\r\n    and\r\n    true\r\n"},
        {"true | $nosuch=1", 2, false, nullptr},
        {"$studynumber<$seriesnumber=2", 0, true, nullptr},
        {"$mod=\"ct", 0, false, nullptr},
        {"(true", 0, false, nullptr},
        {"$imagenumber[1", 0, false, nullptr},
        {"$mod=CT", 2, true, "    the modality is CT\r\n"},
        {"$imagenumber[1][2]<10", 1, true, "    the number of images in series[2] of study[1] is less then 10\r\n"},
        {"((true))", 2, true, "    true\r\n"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(f.Evaluate(c.condition), c.result) << c.condition;
        EXPECT_EQ(f.Check(c.condition), c.valid) << c.condition;
        std::string text;
        EXPECT_EQ(DescribeCondition(f.properties, c.condition, text), c.description != nullptr) << c.condition;
        if (c.description) {
            EXPECT_EQ(text, c.description) << c.condition;
        }
    }
}

TEST(RuleCondition, ReadableFormOfARule) {
    SRules f;
    const CComposedRule rule(&f.rules, "1", "($mod=\"ct\" | $mod=\"mr\") & $seriesnumber>$monitornumber*2", "Two per screen");
    std::string text;
    ASSERT_TRUE(rule.Describe(text));
    // Each level of nesting indents by four more blanks: the outer "and" stands at four, the
    // bracketed "or" at eight. The brackets vanish because the indentation carries the grouping.
    EXPECT_EQ(text,
              "If\r\n"
              "        the modality is \"ct\"\r\n"
              "        or\r\n"
              "        the modality is \"mr\"\r\n"
              "    and\r\n"
              "    the number of series is greater then the number of monitors * 2\r\n"
              "then apply layout Two per screen");
    EXPECT_FALSE(CComposedRule(&f.rules, "e", "", "L").Describe(text));
}

TEST(RuleCondition, HelpersNarrowAndSplit) {
    std::string_view range = "((a) | b)";
    // The first and last bracket enclose the whole here and are removed. In (a) | (b) they belong
    // to different pairs, so just the outer blanks go.
    ASSERT_TRUE(TrimExpression(range));
    EXPECT_EQ(range, "(a) | b");
    range = " (a) | (b) ";
    ASSERT_TRUE(TrimExpression(range));
    EXPECT_EQ(range, "(a) | (b)");
    range = ")(";
    EXPECT_FALSE(TrimExpression(range));
    size_t at = 0;
    // The operator found is the weakest binding one, where the text is split first: | at 6 is
    // preferred to & at 2, and of equal ones the first is taken. In $x=1, 2 the split is at = and
    // leaves the list whole on the right. A | inside quotes does not count.
    EXPECT_EQ(FindMainOperator("a & b | c", at), 2);
    EXPECT_EQ(at, 6u);
    EXPECT_EQ(FindMainOperator("a | b | c", at), 2);
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(FindMainOperator("$x=1, 2", at), 2);
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(FindMainOperator("\"a|b\"", at), 1);
    EXPECT_EQ(FindMainOperator("a (", at), 0);
    std::string product;
    // 65536 * 65537 is 4295032832, which is 2^32 + 65536.
    EXPECT_TRUE(MultiplyNumbers("65536", "65537", product));
    EXPECT_EQ(product, "65536");  // modulo 2^32
    EXPECT_FALSE(MultiplyNumbers("x", "2", product));
}

TEST(RuleCondition, DeepNestingIsAnError) {
    SRules f;
    const std::string deep = std::string(5000, '(') + "true" + std::string(5000, ')');
    EXPECT_EQ(f.Evaluate(deep), 2);  // enclosing brackets narrow away in one step
    std::string left;
    // Each turn makes the text so far part of the bracketed left side of a new |, so the first
    // bracket closes before the end and no pair encloses the whole. The 200 levels cannot be
    // narrowed away as above.
    for (int i = 0; i < 200; ++i) left = "(" + left + "true & x) | true";
    EXPECT_EQ(f.Evaluate(left), 0);
    EXPECT_FALSE(f.Check(left));
    std::string text;
    EXPECT_FALSE(DescribeCondition(f.properties, left, text));
    // Long chains and lists are walked, not nested.
    std::string chain = "$mod=\"a\"";
    for (int i = 0; i < 500; ++i) chain += ", \"b\"";
    chain += ", \"ct\"";
    for (int i = 0; i < 500; ++i) chain += " | false";
    // The one matching value is the last of 502 in the list, and 500 alternatives follow it, so
    // the depth must not grow with the length of a list or chain.
    EXPECT_EQ(f.Evaluate(chain), 2);
    EXPECT_TRUE(f.Check(chain));
}

TEST(HangingProtocols, LayoutListBuiltinsAndChoice) {
    CHangingProtocols hp;
    CPropertyManager settings;
    hp.LoadLayouts(settings);
    ASSERT_EQ(hp.Layouts().size(), 4u);  // an empty list: the built-ins
    EXPECT_EQ(hp.Layouts()[0].name, "~ Smart Grid");
    EXPECT_EQ(hp.Layouts()[3].name, "~ MG Comparision");
    EXPECT_FALSE(hp.GetLayoutDataOrBuiltin("~ MG Comparision").empty());
    EXPECT_TRUE(hp.GetLayoutDataOrBuiltin("~ smart grid").empty());  // built-in names compare exactly
    std::string xml;
    EXPECT_FALSE(hp.WriteLayouts(xml));  // nothing of the user's

    // The second layout has no state and is dropped. In the first, XX is unknown and CT is
    // repeated, which leaves one modality.
    settings.SetXML("HangingProtocol/Layouts",
                    "<HPs><HP><Name>CT compare</Name><Modality>CT,XX,CT</Modality><State>(5 ())</State></HP>"
                    "<HP><Name>no text</Name></HP></HPs>",
                    false);
    settings.SetString("HangingProtocol/Rules", "1 19 $mod=\"ct\"10 ct COMPARE", false);
    hp.LoadLayouts(settings);
    // The user's layouts join the built-ins, which stay below them.
    ASSERT_EQ(hp.Layouts().size(), 5u);
    EXPECT_EQ(hp.Layouts()[4].name, "CT compare");
    EXPECT_EQ(hp.Layouts()[4].modalities, std::vector<std::string>{"CT"});
    ASSERT_TRUE(hp.WriteLayouts(xml));
    CHangingProtocols again;
    again.ReadLayoutList(xml, false);
    ASSERT_EQ(again.Layouts().size(), 1u);
    EXPECT_EQ(again.Layouts()[0].state, "(5 ())");

    bool learning = true;
    std::string template_ = "";
    hp.learningOn = [&] { return learning; };
    hp.modalityDefaultLayout = [&] { return template_; };
    hp.Context().modality = [] { return 8; };
    EXPECT_EQ(hp.ChooseLayoutForDocument(), "CT compare");  // the rule's name, found ignoring case
    learning = false;
    EXPECT_EQ(hp.ChooseLayoutForDocument(), "");
    template_ = "ct COMPARE";
    EXPECT_EQ(hp.ChooseLayoutForDocument(), "CT compare");

    std::vector<std::string> applied;
    hp.apply = [&](const std::string& name, const std::string& text) {
        applied.push_back(name + "=" + text);
        return true;
    };
    EXPECT_TRUE(hp.SetHangingProtocol("CT compare"));
    EXPECT_FALSE(hp.SetHangingProtocol("ct compare"));  // applying names the layout exactly
    EXPECT_TRUE(hp.SetHangingProtocol("~ Smart Grid"));  // a built-in, though not listed now
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_EQ(hp.currentLayout, "~ Smart Grid");
}

// The choice when a study opens: the learned rule (learning on), the
// modality's template, the smart grid only for a document in state 1 with
// learning on; a name nothing stores chooses nothing (the series are then
// stacked by the default hanging).
TEST(HangingProtocols, LayoutChoiceFollowsLearningTemplateAndDocumentState) {
    CPropertyManager settings;
    settings.SetXML("HangingProtocol/Layouts",
                    "<HPs><HP><Name>CT compare</Name><State>(5 ())</State></HP>"
                    "<HP><Name>MR two</Name><State>(5 ())</State></HP>"
                    "<HP><Name>~ Smart Grid</Name><State>(5 ())</State></HP></HPs>",
                    false);
    settings.SetString("HangingProtocol/Rules", "1 19 $mod=\"ct\"10 ct COMPARE", false);
    struct Case {
        bool learning;
        int modality;
        const char* modalityTemplate;
        int state;
        const char* chosen;
    };
    const Case cases[] = {
        {true, 8, "MR two", 5, "CT compare"},   // the learned rule first
        {false, 8, "MR two", 5, "MR two"},      // learning off: only the template
        {false, 8, "", 1, ""},                  // ... never the smart grid
        {true, 30, "missing", 5, ""},           // no rule, a template nothing stores
        {true, 30, "", 1, "~ Smart Grid"},      // the smart grid in state 1
        {true, 30, "", 5, ""},                  // not in another state
        {true, 30, "mr TWO", 1, "MR two"},      // the template before the smart grid
    };
    for (const Case& c : cases) {
        // A fresh object for each case keeps hooks and the current layout from carrying over. The
        // hooks capture c by reference, which lasts as long as hp does.
        CHangingProtocols hp;
        hp.LoadLayouts(settings);
        hp.learningOn = [&] { return c.learning; };
        hp.modalityDefaultLayout = [&] { return std::string(c.modalityTemplate); };
        hp.documentState = [&] { return c.state; };
        hp.Context().modality = [&] { return c.modality; };
        EXPECT_EQ(hp.ChooseLayoutForDocument(), c.chosen)
            << c.learning << " " << c.modality << " '" << c.modalityTemplate << "' " << c.state;
    }
}
