/*
 * Builds materials, evaluates them and mixes the enabled ones into the tables for volume
 * rendering. Materials come from the profile's text, the factory presets or the two Make
 * functions, and ApplyActiveNames then decides which are enabled. FillTransferTablesOf evaluates
 * each enabled material at each entry's value and blends the results in list order. Evaluation
 * searches the nodes by halves, so they must be in ascending order by then. The colour tables
 * stand apart: they are computed once, on first use, and shared from then on.
 */
#include "plugins/volume/Materials.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace qvdepth {

void TFMaterial::AddNode(const TFNode& node, bool sort) {
  // Clearing the value first keeps values unique, so a later node replaces an earlier one. A
  // caller that passes sort as false must put the nodes in order before EvaluateMaterial sees
  // them.
  RemoveNodesAtValue(node.value);
  nodes.push_back(node);
  if (sort) std::stable_sort(nodes.begin(), nodes.end(), [](const TFNode& a, const TFNode& b) { return a.value < b.value; });
}

// The comparison is exact: a node that differs in the last bit stays.
void TFMaterial::RemoveNodesAtValue(float value) {
  nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [&](const TFNode& n) { return n.value == value; }),
              nodes.end());
}

void EvaluateMaterial(const TFMaterial& m, float value, float& red, float& green, float& blue, float& opacity) {
  red = green = blue = opacity = 0;
  if (m.nodes.empty()) return;
  // Finds the first node at or above the value; the one before it, if any, lies below.
  const auto above = std::lower_bound(m.nodes.begin(), m.nodes.end(), value,
                                      [](const TFNode& n, float v) { return n.value < v; });
  const TFNode* hi = above == m.nodes.end() ? nullptr : &*above;
  const TFNode* lo = above == m.nodes.begin() ? nullptr : &*(above - 1);
  // An exact hit uses the node itself, with no interpolation.
  if (hi && hi->value == value) lo = hi;
  if (!lo || !hi || lo == hi) {
    const TFNode& n = lo ? *lo : *hi;
    red = n.red, green = n.green, blue = n.blue, opacity = n.opacity;
    return;
  }
  // The two values differ here, so the division is sound. Between nodes at 300 with opacity 0 and
  // 400 with 0.6, the value 350 gives t = 0.5 and opacity 0.3.
  const float t = (value - lo->value) / (hi->value - lo->value);
  red = lo->red + t * (hi->red - lo->red);
  green = lo->green + t * (hi->green - lo->green);
  blue = lo->blue + t * (hi->blue - lo->blue);
  opacity = lo->opacity + t * (hi->opacity - lo->opacity);
}

std::unique_ptr<TFMaterial> MakeGrayscaleMaterial(const std::string& name, float a, float b) {
  auto m = std::make_unique<TFMaterial>();
  m->name = name;
  // The end node holds for everything beyond it, so this one makes values below a invisible;
  // without it they would keep the opacity 0.001.
  m->AddNode({a - 0.01f, 0, 0, 0, 0}, true);
  m->AddNode({a, 0, 0, 0, 0.001f}, true);
  m->AddNode({b, 1, 1, 1, 0.05f}, true);
  return m;
}

std::unique_ptr<TFMaterial> MakeColorMaterial(const std::string& name, float a, float b, const uint8_t* table) {
  auto m = std::make_unique<TFMaterial>();
  m->name = name;
  m->AddNode({a - 0.01f, 0, 0, 0, 0}, true);
  // Grows over the 256 entries from 0.001 to about 0.05, the same range as the grey material's
  // opacity.
  float f = 0.001f;
  for (int i = 0; i < 256; ++i) {
    const float r = table[i * 3] / 255.0f, g = table[i * 3 + 1] / 255.0f, bl = table[i * 3 + 2] / 255.0f;
    // Opacity follows the entry's brightness, green counted twice: black is invisible, and white
    // in the last entry gets 4 * 0.05 = 0.2.
    m->AddNode({a + i * (b - a) / 255.0f, r, g, bl, (table[i * 3] + 2.0f * table[i * 3 + 1] + table[i * 3 + 2]) / 255.0f * f},
               true);
    f += 0.00019215688f;
  }
  return m;
}

namespace {

bool Finite(float v) { return std::isfinite(v); }

std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

}  // namespace

// One bad line refuses the whole text, so a caller never gets part of a list. The materials come
// back disabled; the active names are a separate text.
std::optional<MaterialList> ParseTransferFunctionText(const std::string& text) {
  if (text.size() > kMaxMaterialText) return std::nullopt;
  MaterialList out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.rfind("material ", 0) == 0) {
      std::string name = line.substr(9);
      if (name.empty() || name.size() > kMaxNameLength || out.size() >= kMaxMaterials) return std::nullopt;
      auto m = std::make_unique<TFMaterial>();
      m->name = std::move(name);
      out.push_back(std::move(m));
    } else if (line.rfind("node ", 0) == 0) {
      // A node needs a material above it. The limit is tested before AddNode, so a full material
      // refuses even a node that would replace one.
      if (out.empty() || out.back()->nodes.size() >= kMaxNodes) return std::nullopt;
      std::istringstream fields(line.substr(5));
      TFNode n;
      std::string rest;
      // Exactly five numbers: anything after the fifth refuses the text as well.
      if (!(fields >> n.value >> n.red >> n.green >> n.blue >> n.opacity) || (fields >> rest)) return std::nullopt;
      // This comes before the clamp, which would let a NaN through. Colours and opacity out of
      // range are pulled in, not refused; the value itself is only required to be finite.
      for (float v : {n.value, n.red, n.green, n.blue, n.opacity})
        if (!Finite(v)) return std::nullopt;
      for (float* c : {&n.red, &n.green, &n.blue, &n.opacity}) *c = std::clamp(*c, 0.0f, 1.0f);
      out.back()->AddNode(n, true);
    } else {
      return std::nullopt;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The enabled flags are not written here; JoinActiveNames gives them.
std::string WriteTransferFunctionText(const MaterialList& materials) {
  std::string out;
  for (const auto& m : materials) {
    out += "material " + m->name + "\n";
    for (const TFNode& n : m->nodes)
      out += "node " + Number(n.value) + " " + Number(n.red) + " " + Number(n.green) + " " + Number(n.blue) + " " +
             Number(n.opacity) + "\n";
  }
  return out;
}

void RemoveMaterialsContaining(MaterialList& materials, const std::string& text) {
  materials.erase(std::remove_if(materials.begin(), materials.end(),
                                 [&](const auto& m) { return m->name.find(text) != std::string::npos; }),
                  materials.end());
}

// The list keeps ownership. The pointer outlasts growth of the list, but not the removal of its
// material.
TFMaterial* FindMaterialContaining(const MaterialList& materials, const std::string& text) {
  for (const auto& m : materials)
    if (m->name.find(text) != std::string::npos) return m.get();
  return nullptr;
}

void LoadFactoryPresets(MaterialList& materials) {
  // Removing first keeps a second call from doubling the presets; it also drops changes made to
  // them and their enabled flags.
  RemoveMaterialsContaining(materials, "*");
  struct SPreset {
    const char* name;
    std::vector<TFNode> nodes;
  };
  const SPreset presets[] = {
      {"*skin(CT)", {{-695.065f, 0, 0, 0, 0}, {-678.254f, 1, 0.666f, 0.498f, 0.6f}, {-131.801f, 1, 0.666f, 0.498f, 0.6f},
                     {-121.065f, 0, 0, 0, 0}}},
      {"*skull(CT)", {{292.8f, 0, 0, 0, 0}, {1766.9f, 1, 1, 1, 0.65f}, {2074, 1, 1, 1, 1}}},
      {"*bone(CT)", {{300, 0, 0, 0, 0}, {400, 1, 1, 1, 0.6f}, {1000, 1, 1, 1, 1}}},
      {"*translucent(CT)", {{-1000, 0, 0, 0, 0}, {-250, 0, 0, 0, 0.001f}, {300, 1, 1, 1, 0.03f}, {2000, 1, 1, 1, 0.3f}}},
  };
  for (const SPreset& p : presets) {
    auto m = std::make_unique<TFMaterial>();
    m->name = p.name;
    for (const TFNode& n : p.nodes) m->AddNode(n, true);
    materials.push_back(std::move(m));
  }
}

std::string JoinActiveNames(const MaterialList& materials) {
  std::string out;
  for (const auto& m : materials)
    if (m->enabled) out += m->name + "\n";
  return out;
}

void ApplyActiveNames(MaterialList& materials, const std::string& active) {
  // JoinActiveNames ends even a single name with a line feed, so its texts take the exact
  // comparison unless nothing was enabled.
  const bool lines = active.find('\n') != std::string::npos;
  std::vector<std::string> names;
  if (lines) {
    std::istringstream in(active);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) names.push_back(line);
  }
  bool any = false;
  for (auto& m : materials) {
    // Each flag is set anew, so nothing stays enabled from before. An empty name is kept out of
    // the substring search because it would be found in any text.
    m->enabled = lines ? std::find(names.begin(), names.end(), m->name) != names.end()
                       : !m->name.empty() && active.find(m->name) != std::string::npos;
    any = any || m->enabled;
  }
  if (!any)
    if (TFMaterial* grey = FindMaterialContaining(materials, "^grayscale")) grey->enabled = true;
}

namespace {

// The built-in tables by the entries 0, 32, ..., 224 and 255; the entries
// between are linear between them.
constexpr uint8_t kTelling[7][9][3] = {
    {{10, 0, 0}, {101, 0, 0}, {123, 0, 0}, {145, 0, 0}, {167, 0, 0}, {189, 0, 0}, {211, 0, 0}, {233, 0, 0}, {255, 0, 0}},
    {{0, 0, 21}, {0, 0, 106}, {0, 0, 123}, {0, 0, 145}, {0, 0, 167}, {0, 0, 189}, {0, 0, 211}, {0, 0, 233}, {0, 0, 255}},
    {{0, 0, 1}, {255, 41, 31}, {255, 74, 64}, {255, 110, 101}, {255, 145, 136}, {255, 179, 170}, {255, 214, 206},
     {228, 255, 222}, {252, 255, 252}},
    {{2, 8, 12}, {2, 58, 168}, {2, 60, 212}, {2, 24, 120}, {2, 2, 32}, {68, 2, 0}, {154, 86, 0}, {234, 170, 0},
     {254, 254, 191}},
    {{5, 0, 0}, {106, 0, 0}, {207, 0, 0}, {255, 27, 0}, {255, 131, 0}, {255, 234, 0}, {255, 255, 70}, {255, 255, 169},
     {255, 255, 255}},
    {{2, 1, 6}, {2, 38, 122}, {3, 77, 154}, {4, 119, 187}, {4, 159, 153}, {23, 198, 116}, {48, 241, 102},
     {157, 255, 183}, {253, 253, 255}},
    {{0, 0, 5}, {0, 23, 116}, {0, 136, 228}, {0, 249, 170}, {80, 255, 51}, {192, 255, 0}, {255, 236, 0}, {255, 118, 0},
     {255, 3, 0}},
};

const std::array<std::array<uint8_t, 768>, kColourTables>& Tables() {
  // Built once on first use and kept until the program ends, so pointers from ColourTable stay
  // good.
  static const auto tables = [] {
    std::array<std::array<uint8_t, 768>, kColourTables> t{};
    for (int j = 0; j < 256; ++j)
      for (int c = 0; c < 3; ++c) {
        t[0][static_cast<size_t>(j * 3 + c)] = static_cast<uint8_t>(j);
        t[8][static_cast<size_t>(j * 3 + c)] = static_cast<uint8_t>(255 - j);
      }
    constexpr int kAt[9] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
    for (int k = 0; k < 7; ++k)
      for (int j = 0; j < 256; ++j) {
        // Finds the segment holding j. A listed entry such as 32 ends its segment with f = 1 and
        // so gets exactly its listed colour. The last segment is 31 entries long, not 32, hence
        // the division by the real distance.
        int s = 0;
        while (s < 7 && j > kAt[s + 1]) ++s;
        const double f = static_cast<double>(j - kAt[s]) / (kAt[s + 1] - kAt[s]);
        // Row 0, entry 16, red: 10 + 0.5 * (101 - 10) = 55.5, rounded to 56. Row k fills table k +
        // 1, as table 0 is the grey one.
        for (int c = 0; c < 3; ++c)
          t[static_cast<size_t>(k + 1)][static_cast<size_t>(j * 3 + c)] =
              static_cast<uint8_t>(std::lround(kTelling[k][s][c] + f * (kTelling[k][s + 1][c] - kTelling[k][s][c])));
      }
    return t;
  }();
  return tables;
}

}  // namespace

// An index outside the nine (a profile's "DEFCOLOR" of 42) is the first.
int ColourIndex(int index) { return index >= 0 && index < kColourTables ? index : 0; }

const uint8_t* ColourTable(int index) { return Tables()[static_cast<size_t>(ColourIndex(index))].data(); }

const char* ColourTableName(int index) {
  static const char* const kNames[kColourTables] = {
      "White on Black (Grayscale)", "Red", "Blue", "Red Glow", "Blue Glow", "Hot Metal", "Ice Water", "Rainbow",
      "Black on White (Grayscale)"};
  return kNames[ColourIndex(index)];
}

STransferTables FillTransferTablesOf(const MaterialList& materials, const std::vector<float>& values) {
  const size_t n = values.size();
  STransferTables t;
  t.colour.assign(n * 4, 0.0f);
  // The index is kept in 16 bits with 0xFFFF set aside for "none", which suits up to 65536
  // entries.
  t.skip.assign(n, 0xFFFF);
  size_t unfilled = 0;
  for (size_t j = 0; j < n; ++j) {
    float red = 0, green = 0, blue = 0, weight = 0;
    for (const auto& m : materials) {
      if (!m->enabled) continue;
      float r, g, b, o;
      EvaluateMaterial(*m, values[j], r, g, b, o);
      // Invisible materials are passed over, which also keeps w above 0 for the divisions.
      if (o > 0) {
        const float w = o + weight;
        red = (r * o + red * weight) / w;
        green = (g * o + green * weight) / w;
        blue = (b * o + blue * weight) / w;
        // Each opacity is weighted by itself, so the denser material prevails and the result never
        // exceeds it: 0.6 and 0.2 give (0.36 + 0.04) / 0.8 = 0.5. With three or more materials the
        // order in the list can change the result.
        weight = (o * o + weight * weight) / w;
      }
    }
    t.colour[j * 4] = red * weight;
    t.colour[j * 4 + 1] = green * weight;
    t.colour[j * 4 + 2] = blue * weight;
    t.colour[j * 4 + 3] = -weight;
    if (weight > 0 && unfilled <= j) {
      // A visible entry fills in all the entries still waiting up to itself. With only entry 5 of
      // 8 visible, entries 0 to 5 get 4, while 6 and 7 keep 0xFFFF.
      for (size_t k = unfilled; k <= j; ++k) t.skip[k] = static_cast<uint16_t>(j == 0 ? 0 : j - 1);
      unfilled = j + 1;
    }
  }
  return t;
}

}  // namespace qvdepth
