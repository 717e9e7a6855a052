#pragma once
// The transfer function of direct volume rendering: named materials, each a
// list of nodes (modality value, colour, opacity) in ascending values; the
// enabled ones mix into the transfer-function table and its empty-space
// lookup. Also the nine colour tables of the projections, the factory
// presets, the automatic grey and colour materials, and the materials'
// text as the profile keeps it.
//
// The text ("TFUSER"), one item a line:
//   material <name to the end of the line>
//   node <value> <red> <green> <blue> <opacity>
// nodes belong to the material above them; numbers carry 9 significant
// digits; colours and opacity lie in 0 to 1. A reader takes at most
// kMaxMaterials materials of kMaxNodes nodes, names of kMaxNameLength
// bytes, finite numbers; anything else makes the text unreadable.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvdepth {

struct TFNode {
  float value = 0, red = 0, green = 0, blue = 0, opacity = 0;
  bool operator==(const TFNode&) const = default;
};

struct TFMaterial {
  std::string name;
  std::vector<TFNode> nodes;  // ascending values, none twice
  bool enabled = false;
  // Removes any node of exactly this value, appends the node and, when
  // asked, sorts by value (stable).
  void AddNode(const TFNode& node, bool sort);
  void RemoveNodesAtValue(float value);
};

using MaterialList = std::vector<std::unique_ptr<TFMaterial>>;

inline constexpr size_t kMaxMaterials = 64;
inline constexpr size_t kMaxNodes = 1024;
inline constexpr size_t kMaxNameLength = 128;
inline constexpr size_t kMaxMaterialText = 1 << 20;

// Colour and opacity at a value: linear between the nodes below and above;
// beyond the ends the end node; no node gives all 0.
void EvaluateMaterial(const TFMaterial& material, float value, float& red, float& green, float& blue,
                      float& opacity);
std::unique_ptr<TFMaterial> MakeGrayscaleMaterial(const std::string& name, float a, float b);
// `table`: 256 (red, green, blue) byte triples.
std::unique_ptr<TFMaterial> MakeColorMaterial(const std::string& name, float a, float b, const uint8_t* table);

std::optional<MaterialList> ParseTransferFunctionText(const std::string& text);
std::string WriteTransferFunctionText(const MaterialList& materials);
void RemoveMaterialsContaining(MaterialList& materials, const std::string& text);
TFMaterial* FindMaterialContaining(const MaterialList& materials, const std::string& text);
// The four built-in presets ("*skin(CT)", "*skull(CT)", "*bone(CT)",
// "*translucent(CT)"), disabled, after removing every "*" material.
void LoadFactoryPresets(MaterialList& materials);

// "ACTIVETFCS": the enabled materials' names, one a line. A material is
// enabled when its whole name is a line of the text; a text without a line
// feed (as older profiles joined the names) enables every material whose
// name occurs in it. When none is enabled the first "^grayscale" material
// is.
std::string JoinActiveNames(const MaterialList& materials);
void ApplyActiveNames(MaterialList& materials, const std::string& active);

// The nine colour tables: 256 (red, green, blue) byte triples each, index
// 0 grey, 1-7 the built-in tables, 8 inverted grey; the texts of the
// "Pseudo-Coloring" commands. An index outside 0 to 8 gives the first.
int ColourIndex(int index);
const uint8_t* ColourTable(int index);
const char* ColourTableName(int index);
inline constexpr int kColourTables = 9;

// The transfer-function table of entries 0 to N - 1 (entry j's modality
// value given by `valueOf`): premultiplied colour and minus the opacity,
// four floats an entry; and the empty-space lookup: for entry k the index
// just before the first visible entry at or after k (0 for a visible entry
// 0), 0xFFFF where none follows.
struct STransferTables {
  std::vector<float> colour;      // 4 N
  std::vector<uint16_t> skip;     // N
};
template <typename ValueOf>
STransferTables FillTransferTables(const MaterialList& materials, int count, ValueOf valueOf);
STransferTables FillTransferTablesOf(const MaterialList& materials, const std::vector<float>& values);

template <typename ValueOf>
STransferTables FillTransferTables(const MaterialList& materials, int count, ValueOf valueOf) {
  std::vector<float> values(count > 0 ? static_cast<size_t>(count) : 0);
  for (int j = 0; j < count; ++j) values[static_cast<size_t>(j)] = static_cast<float>(valueOf(j));
  return FillTransferTablesOf(materials, values);
}

}  // namespace qvdepth
