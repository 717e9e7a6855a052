#pragma once
// What hanging-protocol learning has learned: a lattice of partial patterns
// of eleven study properties, each with the layout that was applied, linked
// to the nodes that generalise it and to those it generalises (the
// transitive reduction, one layout per component). The roots become the
// learned layout rules. The list owns the nodes and keeps at most 200 after
// each observation; it is stored as the cluster text of
// "HangingProtocol/Clusters".
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CClusterNode {
public:
    static constexpr int kProperties = 11;

    // All slots absent, weight 1, no links.
    explicit CClusterNode(std::string layout, int propertyCount = kProperties);
    // Unlinks: the node's specialisations take its generalisations where no
    // remaining link already covers them.
    ~CClusterNode();
    CClusterNode(const CClusterNode&) = delete;
    CClusterNode& operator=(const CClusterNode&) = delete;

    void SetValue(int slot, std::string value);
    void ClearValue(int slot);
    bool IsPresent(int slot) const;
    const std::string& Value(int slot) const;
    int PresentCount() const;

    // Every slot present here is present in the other with the same value.
    bool Generalizes(const CClusterNode& other) const;
    bool Equals(const CClusterNode& other) const;
    bool SharesValueWith(const CClusterNode& other) const;
    // Present exactly where a and b agree (a's value).
    void SetIntersection(const CClusterNode& a, const CClusterNode& b);
    // The intersection as a new node of this layout (weights summed, at most
    // 50); none unless both share a value and a layout.
    std::unique_ptr<CClusterNode> MakeCommon(const CClusterNode& other) const;

    // upper goes to the front of this node's generalisations, this node to
    // the front of upper's specialisations.
    void AddGeneralization(CClusterNode* upper);
    // Link a node about to join the list under its nearest generalisations
    // and above its nearest specialisations.
    void LinkGeneralizations(const std::vector<CClusterNode*>& list);
    void LinkSpecializations(const std::vector<CClusterNode*>& list);
    bool IsRoot() const { return generalizations.empty(); }

    static constexpr int kMaxWeight = 50;
    int propertyCount;
    std::vector<int> present;
    std::vector<std::string> values;
    int weight = 1;
    std::string linkText;
    std::string layout;
    std::vector<CClusterNode*> specializations;
    std::vector<CClusterNode*> generalizations;
    int specializationMark = 0;
    int generalizationMark = 0;
    int index = 0;

private:
    bool VisitAbove(CClusterNode& x);
    bool VisitBelow(CClusterNode& x);
};

class CClusterNodeList {
public:
    static constexpr size_t kMaxNodes = 200;

    CClusterNodeList() = default;
    ~CClusterNodeList() { RemoveAll(); }
    CClusterNodeList(const CClusterNodeList&) = delete;
    CClusterNodeList& operator=(const CClusterNodeList&) = delete;

    // Files a captured node (the list owns it; a duplicate is deleted):
    // contradicted nodes of other layouts go, the nodes above it gain weight,
    // it is linked in with the intersections it makes, and the list is trimmed.
    void AddObservation(std::unique_ptr<CClusterNode> node, bool& clustersChanged, bool& rootsChanged);
    // Back to 200 nodes: deep specific patterns first, then roots of low weight.
    void Trim(bool& clustersChanged, bool& rootsChanged);
    bool Save(std::string& out);
    // False (and an empty list) for any fault of the text: a bad field, a
    // length past the end, a weight outside 1-50, a node of a version other
    // than 0-3, text left over, or a link that is out of range, joins two
    // layouts or does not go to a strictly more general node (so no cycle).
    bool Load(std::string_view text);
    void RemoveAll();
    // The nodes whose modality (slot 1) is the given one in any case, or all
    // for an empty text; true when any went.
    bool RemoveByModality(std::string_view modality);

    const std::vector<std::unique_ptr<CClusterNode>>& Nodes() const { return m_nodes; }
    std::vector<CClusterNode*> Pointers() const;

private:
    void Erase(size_t at, bool& rootsChanged);
    std::vector<std::unique_ptr<CClusterNode>> m_nodes;
};
