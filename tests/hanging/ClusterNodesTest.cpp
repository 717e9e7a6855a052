// The learned pattern lattice: observations, intersections, contradictions,
// trimming, modality removal and the cluster text with its faults; seeded
// random observations keep the lattice's invariants.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "hanging/ClusterNodes.h"

namespace {

std::unique_ptr<CClusterNode> Observed(const std::string& layout, const std::map<int, std::string>& values) {
    auto node = std::make_unique<CClusterNode>(layout);
    for (const auto& [slot, value] : values) node->SetValue(slot, value);
    return node;
}

struct SStep {
    bool clusters = false, roots = false;
};

SStep Observe(CClusterNodeList& list, const std::string& layout, const std::map<int, std::string>& values) {
    SStep step;
    list.AddObservation(Observed(layout, values), step.clusters, step.roots);
    return step;
}

std::vector<const CClusterNode*> Roots(const CClusterNodeList& list) {
    std::vector<const CClusterNode*> roots;
    for (const auto& node : list.Nodes())
        if (node->IsRoot()) roots.push_back(node.get());
    return roots;
}

// Each link joins one layout and goes to a strictly more general node; no
// node is linked to two nodes one of which generalises the other; no two
// nodes of one layout are equal; links are mirrored.
::testing::AssertionResult KeepsInvariants(const CClusterNodeList& list) {
    const auto& nodes = list.Nodes();
    if (nodes.size() > CClusterNodeList::kMaxNodes) return ::testing::AssertionFailure() << nodes.size() << " nodes";
    for (size_t i = 0; i < nodes.size(); ++i) {
        const CClusterNode& n = *nodes[i];
        for (size_t j = i + 1; j < nodes.size(); ++j)
            if (nodes[j]->layout == n.layout && nodes[j]->Equals(n)) return ::testing::AssertionFailure() << "equal nodes";
        for (const CClusterNode* g : n.generalizations) {
            if (g->layout != n.layout || !g->Generalizes(n) || g->Equals(n))
                return ::testing::AssertionFailure() << "a link to no more general node";
            if (std::count(g->specializations.begin(), g->specializations.end(), &n) != 1)
                return ::testing::AssertionFailure() << "a link not mirrored";
            for (const CClusterNode* other : n.generalizations)
                if (other != g && g->Generalizes(*other)) return ::testing::AssertionFailure() << "a link past a nearer one";
        }
    }
    return ::testing::AssertionSuccess();
}

// The list as a comparable value: patterns, weights, layouts and the
// patterns each node is linked under.
std::multiset<std::string> Described(const CClusterNodeList& list) {
    auto pattern = [](const CClusterNode& n) {
        std::string text = n.layout + "|";
        for (int i = 0; i < n.propertyCount; ++i) text += n.IsPresent(i) ? "y" + n.Value(i) + "," : "n,";
        return text;
    };
    std::multiset<std::string> out;
    for (const auto& node : list.Nodes()) {
        std::set<std::string> above;
        for (const CClusterNode* g : node->generalizations) above.insert(pattern(*g));
        std::string text = pattern(*node) + std::to_string(node->weight) + "<";
        for (const std::string& a : above) text += a + ";";
        out.insert(text);
    }
    return out;
}

}  // namespace

TEST(ClusterNodes, TheClusterTextReadsAndWritesBack) {
    const std::string text = "3 y5 chesty2 ctnnnnnnnnn3 8 Chest CT0 ";
    CClusterNodeList list;
    ASSERT_TRUE(list.Load(text));
    ASSERT_EQ(list.Nodes().size(), 1u);
    const CClusterNode& node = *list.Nodes().front();
    EXPECT_EQ(node.Value(0), "chest");
    EXPECT_EQ(node.Value(1), "ct");
    EXPECT_EQ(node.PresentCount(), 2);
    EXPECT_EQ(node.weight, 3);
    EXPECT_EQ(node.layout, "Chest CT");
    std::string written;
    ASSERT_TRUE(list.Save(written));
    EXPECT_EQ(written, text);

    // A layout name with blanks and digits, a link, version 2 (no slot 10).
    const std::string linked = "2 ny2 mrnnnnnnnn1 6 MR 2 x0 ny2 mry2 T1nnnnnnn1 6 MR 2 x2 0 ";
    ASSERT_TRUE(list.Load(linked));
    ASSERT_EQ(list.Nodes().size(), 2u);
    EXPECT_EQ(list.Nodes()[1]->generalizations, std::vector<CClusterNode*>{list.Nodes()[0].get()});
    EXPECT_FALSE(list.Nodes()[1]->IsPresent(10));
    EXPECT_EQ(list.Nodes()[1]->layout, "MR 2 x");
    ASSERT_TRUE(list.Save(written));
    CClusterNodeList again;
    ASSERT_TRUE(again.Load(written)) << written;
    EXPECT_EQ(Described(again), Described(list));
}

TEST(ClusterNodes, AFaultyClusterTextLeavesNoNodes) {
    const std::string node = "ny2 ctnnnnnnnnn";  // 11 slots of version 3
    const struct {
        std::string text;
        bool loads;
        size_t nodes;
    } cases[] = {
        {"3 ", true, 0},
        {"", false, 0},
        {"x", false, 0},
        {"7 ", true, 0},                                    // a later version's header alone
        {"7 " + node + "1 1 a0 ", false, 0},                // ... with nodes of it
        {"-1 nnnnnnn1 1 a0 ", false, 0},                    // no version below 0
        {"3 " + node + "0 1 a0 ", false, 0},                // weight below 1
        {"3 " + node + "51 1 a0 ", false, 0},               // weight above 50
        {"3 " + node + "1 9 a0 ", false, 0},                // a length past the end
        {"3 " + node + "1 1 a0 z", false, 0},               // text left over
        {"3 " + node + "1 1 a2 1 ", false, 0},              // a link past the last node
        {"3 " + node + "1 1 a2 0 ", false, 0},              // a node its own generalisation
        {"3 " + node + "1 1 a0 nnnnnnnnnnn1 1 b2 0 ", false, 0},  // a link across layouts
        // Two nodes each above the other: a cycle the walks could not leave.
        {"3 " + node + "1 1 a2 1 " + node + "1 1 a2 0 ", false, 0},
        {"3 " + node + "1 1 a0 nnnnnnnnnnn1 1 a2 0 ", false, 0},  // linked under a more specific node
        {"3 nnnnnnnnnnn1 1 a0 " + node + "1 1 a2 0 ", true, 2},
        {"3 q", false, 0},
    };
    for (const auto& c : cases) {
        CClusterNodeList list;
        ASSERT_TRUE(list.Load("3 y1 xnnnnnnnnnn1 1 z0 "));
        EXPECT_EQ(list.Load(c.text), c.loads) << c.text;
        EXPECT_EQ(list.Nodes().size(), c.nodes) << c.text;
    }
}

TEST(ClusterNodes, ObservationsLearnWeightsIntersectionsAndContradictions) {
    {  // the same study and layout twice: one node of weight 2, the rules unchanged
        CClusterNodeList list;
        const SStep first = Observe(list, "Chest", {{0, "chest"}, {1, "ct"}});
        EXPECT_TRUE(first.clusters && first.roots);
        const SStep second = Observe(list, "Chest", {{0, "chest"}, {1, "ct"}});
        EXPECT_TRUE(second.clusters);
        EXPECT_FALSE(second.roots);
        ASSERT_EQ(list.Nodes().size(), 1u);
        EXPECT_EQ(list.Nodes().front()->weight, 2);
    }
    {  // two of one layout sharing only the modality: a root above both
        CClusterNodeList list;
        Observe(list, "CT 2x2", {{0, "chest"}, {1, "ct"}});
        Observe(list, "CT 2x2", {{0, "head"}, {1, "ct"}});
        ASSERT_EQ(list.Nodes().size(), 3u);
        const auto roots = Roots(list);
        ASSERT_EQ(roots.size(), 1u);
        EXPECT_EQ(roots[0]->PresentCount(), 1);
        EXPECT_EQ(roots[0]->Value(1), "ct");
        EXPECT_EQ(roots[0]->weight, 2);
        EXPECT_EQ(roots[0]->specializations.size(), 2u);
        EXPECT_TRUE(KeepsInvariants(list));
    }
    {  // ... unless a node of another layout has that modality
        CClusterNodeList list;
        Observe(list, "Other", {{0, "spine"}, {1, "ct"}});
        Observe(list, "CT 2x2", {{0, "chest"}, {1, "ct"}});
        Observe(list, "CT 2x2", {{0, "head"}, {1, "ct"}});
        EXPECT_EQ(list.Nodes().size(), 3u);
        EXPECT_EQ(Roots(list).size(), 3u);
    }
    {  // an older node of another layout that claims the new study goes
        CClusterNodeList list;
        Observe(list, "Old", {{1, "mr"}});
        const SStep step = Observe(list, "New", {{0, "knee"}, {1, "mr"}});
        ASSERT_EQ(list.Nodes().size(), 1u);
        EXPECT_EQ(list.Nodes().front()->layout, "New");
        EXPECT_TRUE(step.roots);
    }
    {  // a node that goes hands its specialisations to its generalisations
        CClusterNode top("a"), bottom("a");
        auto middle = std::make_unique<CClusterNode>("a");
        top.SetValue(0, "R");
        middle->SetValue(0, "R");
        middle->SetValue(1, "ct");
        bottom.SetValue(0, "R");
        bottom.SetValue(1, "ct");
        bottom.SetValue(2, "x");
        middle->AddGeneralization(&top);
        bottom.AddGeneralization(middle.get());
        middle.reset();
        EXPECT_EQ(bottom.generalizations, std::vector<CClusterNode*>{&top});
        EXPECT_EQ(top.specializations, std::vector<CClusterNode*>{&bottom});
    }
}

TEST(ClusterNodes, ResetsByModalityIgnoreCase) {
    CClusterNodeList list;
    Observe(list, "A", {{0, "chest"}, {1, "ct"}});
    Observe(list, "B", {{0, "head"}, {1, "Ct"}});
    Observe(list, "C", {{0, "knee"}, {1, "mr"}});
    Observe(list, "D", {{0, "hand"}});
    EXPECT_FALSE(list.RemoveByModality("US"));
    EXPECT_TRUE(list.RemoveByModality("CT"));
    std::set<std::string> left;
    for (const auto& node : list.Nodes()) left.insert(node->layout);
    EXPECT_EQ(left, (std::set<std::string>{"C", "D"}));
    EXPECT_TRUE(list.RemoveByModality(""));
    EXPECT_TRUE(list.Nodes().empty());
}

// Random studies of a few layouts: after every step the lattice holds its
// invariants and at most 200 nodes, and its text reads back equal.
TEST(ClusterNodes, SeededRandomObservationsKeepTheInvariants) {
    std::mt19937 random(20261220);
    const char* bodies[] = {"chest", "head", "abdomen", "knee", "spine", "hand"};
    const char* modalities[] = {"ct", "mr", "cr"};
    const char* layouts[] = {"1x1", "2x2", "Compare", "MR 3"};
    CClusterNodeList list;
    bool trimmedOnce = false;
    for (int step = 0; step < 400; ++step) {
        std::map<int, std::string> values;
        values[0] = bodies[random() % 6];
        values[1] = modalities[random() % 3];
        for (int slot = 2; slot < CClusterNode::kProperties; ++slot)
            if (random() % 3 == 0) values[slot] = std::to_string(random() % 3);
        const size_t before = list.Nodes().size();
        Observe(list, layouts[random() % 4], values);
        trimmedOnce = trimmedOnce || (before >= 190 && list.Nodes().size() == CClusterNodeList::kMaxNodes);
        ASSERT_TRUE(KeepsInvariants(list)) << "step " << step;
    }
    EXPECT_TRUE(trimmedOnce) << "the walk reached the trimming";
    std::string text;
    ASSERT_TRUE(list.Save(text));
    CClusterNodeList again;
    ASSERT_TRUE(again.Load(text));
    EXPECT_EQ(Described(again), Described(list));
}

TEST(ClusterNodes, TrimmingCutsBackTo200DeepSpecificPatternsFirst) {
    CClusterNodeList list;
    // 201 unrelated roots of one-slot patterns, each its own layout, plus
    // a chain below the first: the deepest node goes first.
    std::string text = "3 ";
    for (int i = 0; i < 199; ++i) {
        const std::string value = std::to_string(i);
        text += "y" + std::to_string(value.size()) + " " + value + "nnnnnnnnnn5 2 L" + std::to_string(i % 10) + "0 ";
    }
    text += "y1 0y1 pnnnnnnnnn1 2 L02 0 ";         // 199: below node 0
    text += "y1 0y1 py1 qnnnnnnnn1 2 L04 199 ";  // 200: below 199
    ASSERT_TRUE(list.Load(text));
    ASSERT_EQ(list.Nodes().size(), 201u);
    bool clusters = false, roots = false;
    list.Trim(clusters, roots);
    EXPECT_TRUE(clusters);
    EXPECT_FALSE(roots);
    ASSERT_EQ(list.Nodes().size(), 200u);
    for (const auto& node : list.Nodes()) EXPECT_LT(node->PresentCount(), 3) << "the deepest went";
    EXPECT_TRUE(KeepsInvariants(list));
    list.Trim(clusters, roots);
    EXPECT_EQ(list.Nodes().size(), 200u) << "200 are kept as they are";
}

#include "hanging/HangingProtocols.h"
#include "settings/PropertyManager.h"

// A profile load reads the learned clusters after the rules; a faulty text
// leaves none, and the next load reads again.
TEST(ClusterNodes, AProfileLoadReadsTheClusters) {
    CHangingProtocols hp;
    CPropertyManager settings;
    settings.SetString("HangingProtocol/Clusters", "3 y5 chesty2 ctnnnnnnnnn3 8 Chest CT0 ", false);
    hp.LoadLayouts(settings);
    ASSERT_EQ(hp.Clusters().Nodes().size(), 1u);
    EXPECT_EQ(hp.Clusters().Nodes().front()->layout, "Chest CT");
    settings.SetString("HangingProtocol/Clusters", "3 y5 chest", false);
    hp.LoadLayouts(settings);
    EXPECT_TRUE(hp.Clusters().Nodes().empty());
}
