// The transfer function's materials: evaluation, the mixed table and its
// empty-space lookup, the materials' text, the enabled names, the colour
// tables.

#include <gtest/gtest.h>

#include "plugins/volume/Materials.h"

namespace qvdepth {
namespace {

// A lone node gives the material the same colour and opacity at any value, because the end node
// also holds beyond itself. Callers that need a visible edge at `from` must add a second node
// below it.
std::unique_ptr<TFMaterial> Step(const std::string& name, float from, float opacity, bool enabled = true) {
  auto m = std::make_unique<TFMaterial>();
  m->name = name;
  m->AddNode({from, 1, 0.5f, 0.25f, opacity}, true);
  m->enabled = enabled;
  return m;
}

// The nodes go in out of order and come back sorted by value, which the interpolation relies on.
// At 25, a quarter of the way from node 0 to node 100, red is 0 + 0.25 x 1 = 0.25.
TEST(Materials, EvaluationIsLinearBetweenNodesAndTheEndNodeBeyond) {
  TFMaterial m;
  m.AddNode({100, 1, 1, 1, 0.5f}, true);
  m.AddNode({0, 0, 0, 0, 0}, true);
  m.AddNode({100, 1, 0, 0, 1}, true);  // the same value replaces the node
  ASSERT_EQ(m.nodes.size(), 2u);
  EXPECT_EQ(m.nodes[0].value, 0);
  float r, g, b, o;
  EvaluateMaterial(m, 25, r, g, b, o);
  EXPECT_FLOAT_EQ(r, 0.25f);
  EXPECT_FLOAT_EQ(g, 0);
  EXPECT_FLOAT_EQ(o, 0.25f);
  EvaluateMaterial(m, 500, r, g, b, o);
  EXPECT_FLOAT_EQ(o, 1);
  EvaluateMaterial(m, -500, r, g, b, o);
  EXPECT_FLOAT_EQ(o, 0);
  // A material without nodes still writes its four outputs, as zeros, so no figures from the call
  // before remain.
  EvaluateMaterial(TFMaterial{}, 1, r, g, b, o);
  EXPECT_EQ(r + g + b + o, 0);
}

TEST(Materials, TheTableAndItsEmptySpaceLookup) {
  const std::vector<float> values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct SCase {
    const char* what;
    float from;  // the first visible value; above 9: none
    bool enabled;
    // For entry j, the index just before the first visible entry at or after j, held at 0; 0xFFFF
    // when nothing visible follows. With entry 4 the first visible, entries 0 to 4 give 3 and
    // entry 5 gives 4.
    std::vector<uint16_t> skip;
  };
  const SCase cases[] = {
      {"no material enabled", 0, false, std::vector<uint16_t>(10, 0xFFFF)},
      {"only the last entry visible", 9, true, std::vector<uint16_t>(10, 8)},
      {"entry 0 visible", 0, true, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"visible from entry 4", 4, true, {3, 3, 3, 3, 3, 4, 5, 6, 7, 8}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    MaterialList list;
    // The transparent node added next sits half a unit below `from`, so the ramp between the two
    // falls between whole values and no entry gets a partial opacity: from 4, entry 3 lies below
    // 3.5 and entry 4 is fully on.
    list.push_back(Step("a", c.from, 0.5f, c.enabled));
    // Below `from` the material is transparent.
    list.back()->AddNode({c.from - 0.5f, 0, 0, 0, 0}, true);
    const STransferTables t = FillTransferTablesOf(list, values);
    EXPECT_EQ(t.skip, c.skip);
    for (size_t j = 0; j < values.size(); ++j) {
      const bool visible = c.enabled && values[j] >= c.from;
      // Four floats per entry: premultiplied red, green and blue, then the opacity with its sign
      // turned.
      EXPECT_FLOAT_EQ(t.colour[j * 4 + 3], visible ? -0.5f : 0.0f) << j;
      EXPECT_FLOAT_EQ(t.colour[j * 4], visible ? 0.5f : 0.0f) << j;  // red 1 x opacity
    }
  }
}

// Colours are weighted by their share of the opacity, 0.4 / 0.8 = 0.5, then premultiplied by the
// mixed opacity: 0.5 x 0.4 = 0.2 for red and blue. The opacity stays 0.4 and does not add up to
// 0.8.
TEST(Materials, TwoMaterialsOfEqualOpacityMixHalfAndHalf) {
  MaterialList list;
  auto red = std::make_unique<TFMaterial>();
  red->name = "red";
  red->AddNode({0, 1, 0, 0, 0.4f}, true);
  red->enabled = true;
  auto blue = std::make_unique<TFMaterial>();
  blue->name = "blue";
  blue->AddNode({0, 0, 0, 1, 0.4f}, true);
  blue->enabled = true;
  list.push_back(std::move(red));
  list.push_back(std::move(blue));
  const STransferTables t = FillTransferTablesOf(list, {5});
  EXPECT_FLOAT_EQ(t.colour[0], 0.5f * 0.4f);
  EXPECT_FLOAT_EQ(t.colour[1], 0);
  EXPECT_FLOAT_EQ(t.colour[2], 0.5f * 0.4f);
  EXPECT_FLOAT_EQ(t.colour[3], -0.4f);
}

TEST(Materials, TheTextRoundTripsWithNineDigitsAndBadTextIsRefused) {
  MaterialList list;
  // The presets take indices 0 to 3, so the grey material is at 4 and the colour one at 5; the
  // indexed checks below depend on this order.
  LoadFactoryPresets(list);
  auto grey = MakeGrayscaleMaterial("^grayscale", 123.456789f, 2000.125f);
  list.push_back(std::move(grey));
  list.push_back(MakeColorMaterial("^color with spaces", -50, 700, ColourTable(5)));
  const std::string text = WriteTransferFunctionText(list);
  const auto back = ParseTransferFunctionText(text);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ((*back)[i]->name, list[i]->name);
    // Exact equality is fair here because nine significant digits identify any float; with six,
    // 123.456789 would come back as 123.457.
    EXPECT_EQ((*back)[i]->nodes, list[i]->nodes) << list[i]->name;  // bit for bit
  }
  EXPECT_EQ(WriteTransferFunctionText(*back), text);
  EXPECT_EQ((*back)[4]->nodes[1].value, 123.456789f);
  EXPECT_EQ(list[5]->nodes.size(), 257u);

  // One bad line refuses the whole text: nothing at all, a node before its material, too few
  // numbers, a value that is not finite, a number too many, an unknown keyword, a blank name.
  for (const char* bad : {"", "node 1 0 0 0 0\n", "material a\nnode 1 0 0 0\n", "material a\nnode 1 0 0 0 nan\n",
                          "material a\nnode inf 0 0 0 1\n", "material a\nnode 1 0 0 0 1 9\n", "materials\n",
                          "material \n"})
    EXPECT_FALSE(ParseTransferFunctionText(bad).has_value()) << bad;
  std::string many;
  for (size_t i = 0; i <= kMaxMaterials; ++i) many += "material m" + std::to_string(i) + "\n";
  EXPECT_FALSE(ParseTransferFunctionText(many).has_value());
  std::string nodes = "material m\n";
  // The values all differ, since a repeated value would replace its node and the count would never
  // pass the limit.
  for (size_t i = 0; i <= kMaxNodes; ++i) nodes += "node " + std::to_string(i) + " 0 0 0 0\n";
  EXPECT_FALSE(ParseTransferFunctionText(nodes).has_value());
  EXPECT_FALSE(ParseTransferFunctionText("material " + std::string(kMaxNameLength + 1, 'x') + "\n").has_value());
  // Colours beyond 0 to 1 are held there.
  const auto held = ParseTransferFunctionText("material a\nnode 1 2 -1 0.5 7\n");
  ASSERT_TRUE(held.has_value());
  // Red 2 becomes 1, green -1 becomes 0 and opacity 7 becomes 1. The node's position is no colour
  // and is not held to that range, as the 123.456789 above shows.
  EXPECT_EQ((*held)[0]->nodes[0], (TFNode{1, 1, 0, 0.5f, 1}));
}

TEST(Materials, EnabledNamesAreWholeLinesAndOldTextsKeepTheirRule) {
  // The list owns its materials through unique pointers and cannot be copied, so each case builds
  // a fresh one.
  auto make = [] {
    MaterialList list;
    LoadFactoryPresets(list);
    list.push_back(MakeGrayscaleMaterial("^grayscale", 0, 100));
    list.push_back(MakeGrayscaleMaterial("bone", 0, 100));  // a name inside "*bone(CT)"
    return list;
  };
  auto enabled = [](const MaterialList& list) {
    std::vector<std::string> names;
    for (const auto& m : list)
      if (m->enabled) names.push_back(m->name);
    return names;
  };
  MaterialList list = make();
  list[2]->enabled = true;  // *bone(CT)
  list[4]->enabled = true;  // ^grayscale
  const std::string active = JoinActiveNames(list);
  // Names follow the list's order, and the last one ends in a line feed too.
  EXPECT_EQ(active, "*bone(CT)\n^grayscale\n");
  MaterialList again = make();
  ApplyActiveNames(again, active);
  EXPECT_EQ(enabled(again), (std::vector<std::string>{"*bone(CT)", "^grayscale"})) << "not \"bone\"";
  // An older text joined the names: any name inside it counts.
  MaterialList old = make();
  ApplyActiveNames(old, "*bone(CT)^grayscale");
  EXPECT_EQ(enabled(old), (std::vector<std::string>{"*bone(CT)", "^grayscale", "bone"}));
  MaterialList none = make();
  ApplyActiveNames(none, "");
  // An empty text does not leave everything off: the grey material is the one enabled.
  EXPECT_EQ(enabled(none), (std::vector<std::string>{"^grayscale"}));
}

TEST(Materials, TheColourTablesHoldTheirTellingEntries) {
  struct SEntry {
    int table, j;
    uint8_t r, g, b;
  };
  const SEntry entries[] = {{0, 77, 77, 77, 77},   {8, 77, 178, 178, 178}, {1, 0, 10, 0, 0},      {1, 255, 255, 0, 0},
                            {3, 224, 228, 255, 222}, {4, 160, 68, 2, 0},   {5, 96, 255, 27, 0},   {6, 192, 48, 241, 102},
                            {7, 128, 80, 255, 51},   {7, 255, 255, 3, 0},  {2, 32, 0, 0, 106}};
  // Entry j starts at byte 3 j, so entry 192 is read at bytes 576 to 578. Entries whose three
  // channels differ would show a swapped order.
  for (const SEntry& e : entries) {
    const uint8_t* t = ColourTable(e.table);
    EXPECT_EQ(t[e.j * 3], e.r) << e.table << " " << e.j;
    EXPECT_EQ(t[e.j * 3 + 1], e.g) << e.table << " " << e.j;
    EXPECT_EQ(t[e.j * 3 + 2], e.b) << e.table << " " << e.j;
  }
  EXPECT_STREQ(ColourTableName(5), "Hot Metal");
  EXPECT_STREQ(ColourTableName(42), "White on Black (Grayscale)");  // a profile's 42
  // This compares pointers: an index below the range yields table 0 itself, not a copy.
  EXPECT_EQ(ColourTable(-1), ColourTable(0));
}

}  // namespace
}  // namespace qvdepth
