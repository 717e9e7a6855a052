// The learned clusters come from profiles ("HangingProtocol/Clusters"): any
// text must load or leave an empty list, a loaded list must save to a text
// that loads to the same lattice, and an observation filed into it must keep
// the lattice sound and within its 200 nodes.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "hanging/ClusterNodes.h"

namespace {

std::multiset<std::string> Shape(const CClusterNodeList& list) {
    auto pattern = [](const CClusterNode& n) {
        std::string text = n.layout + '\x01';
        for (int i = 0; i < n.propertyCount; ++i) text += n.IsPresent(i) ? "y" + n.Value(i) + '\x02' : "n";
        return text;
    };
    std::multiset<std::string> out;
    for (const auto& node : list.Nodes()) {
        std::multiset<std::string> above;
        for (const CClusterNode* g : node->generalizations) above.insert(pattern(*g));
        std::string text = pattern(*node) + std::to_string(node->weight) + '\x03';
        for (const std::string& a : above) text += a + '\x04';
        out.insert(text);
    }
    return out;
}

void Check(const CClusterNodeList& list) {
    for (const auto& node : list.Nodes())
        for (const CClusterNode* g : node->generalizations)
            if (g->layout != node->layout || !g->Generalizes(*node) || g->Equals(*node)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    CClusterNodeList list;
    if (!list.Load(input)) {
        if (!list.Nodes().empty()) std::abort();
        return 0;
    }
    Check(list);
    std::string saved;
    if (!list.Save(saved)) std::abort();
    CClusterNodeList again;
    if (!again.Load(saved) || Shape(again) != Shape(list)) std::abort();
    // A study learned on top of what was read.
    auto node = std::make_unique<CClusterNode>(list.Nodes().empty() ? std::string("1x1") : list.Nodes().front()->layout);
    node->SetValue(0, "chest");
    node->SetValue(1, "ct");
    bool clusters = false, roots = false;
    again.AddObservation(std::move(node), clusters, roots);
    if (!clusters) std::abort();
    Check(again);
    if (list.Nodes().size() <= CClusterNodeList::kMaxNodes && again.Nodes().size() > CClusterNodeList::kMaxNodes)
        std::abort();
    return 0;
}
