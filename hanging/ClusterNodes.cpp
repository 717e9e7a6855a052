/*
 * Keeps a lattice of partial study patterns, in which a node links up to nodes whose set values it
 * repeats and down to nodes that repeat its own. An observation first strikes out contradicted
 * nodes and adds weight to agreeing ones; a new one is then linked in, intersected with others of
 * its layout, and the list is trimmed. Linking leaves marks on the listed nodes, so
 * generalisations must be linked before specialisations. Links are raw pointers beside the owning
 * list, and a node's destructor mends them. Save writes links as list positions, which Load checks
 * and turns back into pointers.
 */
#include "hanging/ClusterNodes.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>

namespace {

void EraseLink(std::vector<CClusterNode*>& list, const CClusterNode* node) {
    const auto it = std::find(list.begin(), list.end(), node);
    if (it != list.end()) list.erase(it);
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The fields of the cluster text: "%d " numbers and length-prefixed texts.
class CClusterFieldReader {
public:
    explicit CClusterFieldReader(std::string_view text) : m_text(text) {}
    bool AtEnd() const { return m_at >= m_text.size(); }
    // Takes a number only together with its closing space; a refusal leaves value and position as
    // they were. "-12 " gives -12 and moves on four characters, while "12" at the end of the text
    // is refused.
    bool Integer(int& value) {
        size_t at = m_at;
        const bool negative = at < m_text.size() && m_text[at] == '-';
        if (negative) ++at;
        const size_t digits = at;
        long long v = 0;
        while (at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[at]))) {
            v = v * 10 + (m_text[at] - '0');
            // Tested at each digit, so v cannot overflow however long the run of digits, and what
            // is accepted fits an int.
            if (v > 1000000000LL) return false;
            ++at;
        }
        if (at == digits || at >= m_text.size() || m_text[at] != ' ') return false;
        value = static_cast<int>(negative ? -v : v);
        m_at = at + 1;
        return true;
    }
    bool Text(std::string& value) {
        int length = 0;
        const size_t start = m_at;
        // Integer has already moved past the length, so the remainder is counted from the new
        // position, and a negative length is refused before the cast. "3 abc" passes, "4 abc" does
        // not.
        if (!Integer(length) || length < 0 || static_cast<size_t>(length) > m_text.size() - m_at) {
            m_at = start;
            return false;
        }
        value.assign(m_text.substr(m_at, static_cast<size_t>(length)));
        m_at += static_cast<size_t>(length);
        return true;
    }
    bool Letter(char& c) {
        if (AtEnd()) return false;
        c = m_text[m_at++];
        return true;
    }

private:
    std::string_view m_text;
    size_t m_at = 0;
};

void WriteClusterInteger(std::string& out, int value) { out += std::to_string(value) + ' '; }
void WriteClusterText(std::string& out, const std::string& text) {
    WriteClusterInteger(out, static_cast<int>(text.size()));
    out += text;
}

}  // namespace

// ---- the node

CClusterNode::CClusterNode(std::string layoutName, int count)
    : propertyCount(std::max(count, 0)),
      present(static_cast<size_t>(propertyCount), 0),
      values(static_cast<size_t>(propertyCount)),
      layout(std::move(layoutName)) {}

// The linked neighbours must still be alive, since their lists are edited here. A node below takes
// over a node above unless one of its remaining generalisations is that node or is generalised by
// it. With A above N above B, removing N links B to A; if B also hangs under M and A generalises
// M, no direct link is added.
CClusterNode::~CClusterNode() {
    for (CClusterNode* below : std::vector<CClusterNode*>(specializations)) {
        EraseLink(below->generalizations, this);
        for (CClusterNode* above : generalizations) {
            bool covered = false;
            for (CClusterNode* other : below->generalizations) covered = covered || above->Generalizes(*other);
            if (!covered) below->AddGeneralization(above);
        }
    }
    for (CClusterNode* above : generalizations) EraseLink(above->specializations, this);
}

void CClusterNode::SetValue(int slot, std::string value) {
    if (slot < 0 || slot >= propertyCount) return;
    present[static_cast<size_t>(slot)] = 1;
    values[static_cast<size_t>(slot)] = std::move(value);
}

void CClusterNode::ClearValue(int slot) {
    if (slot < 0 || slot >= propertyCount) return;
    present[static_cast<size_t>(slot)] = 0;
    values[static_cast<size_t>(slot)].clear();
}

bool CClusterNode::IsPresent(int slot) const {
    return slot >= 0 && slot < propertyCount && present[static_cast<size_t>(slot)] != 0;
}

// An absent slot reads as empty text, just like a present empty one; only IsPresent tells them
// apart.
const std::string& CClusterNode::Value(int slot) const {
    static const std::string none;
    return IsPresent(slot) ? values[static_cast<size_t>(slot)] : none;
}

int CClusterNode::PresentCount() const {
    return static_cast<int>(std::count_if(present.begin(), present.end(), [](int p) { return p != 0; }));
}

// Layout and weight play no part. {CT} generalises {CT, chest} but not the other way round; a node
// with no slot set generalises every node with as many slots.
bool CClusterNode::Generalizes(const CClusterNode& other) const {
    if (other.propertyCount != propertyCount) return false;
    for (int i = 0; i < propertyCount; ++i)
        if (IsPresent(i) && (!other.IsPresent(i) || Value(i) != other.Value(i))) return false;
    return true;
}

bool CClusterNode::Equals(const CClusterNode& other) const { return Generalizes(other) && other.Generalizes(*this); }

// Two absent slots are no match, but two present empty texts are.
bool CClusterNode::SharesValueWith(const CClusterNode& other) const {
    if (other.propertyCount != propertyCount) return false;
    for (int i = 0; i < propertyCount; ++i)
        if (IsPresent(i) && other.IsPresent(i) && Value(i) == other.Value(i)) return true;
    return false;
}

void CClusterNode::SetIntersection(const CClusterNode& a, const CClusterNode& b) {
    for (int i = 0; i < propertyCount; ++i)
        if (a.IsPresent(i) && b.IsPresent(i) && a.Value(i) == b.Value(i)) SetValue(i, a.Value(i));
        else ClearValue(i);
}

std::unique_ptr<CClusterNode> CClusterNode::MakeCommon(const CClusterNode& other) const {
    // Asking for a shared value first keeps the all-absent pattern, which would generalise
    // everything, from being made here.
    if (!SharesValueWith(other) || layout != other.layout) return nullptr;
    auto common = std::make_unique<CClusterNode>(layout, propertyCount);
    common->SetIntersection(*this, other);
    // Weights of 30 and 30 give 50, not 60.
    common->weight = std::min(weight + other.weight, kMaxWeight);
    return common;
}

void CClusterNode::AddGeneralization(CClusterNode* upper) {
    generalizations.insert(generalizations.begin(), upper);
    upper->specializations.insert(upper->specializations.begin(), this);
}

// A walk down from a root: yes when x generalises this node; x becomes a
// generalisation of it when none of x's specialisations does.
bool CClusterNode::VisitAbove(CClusterNode& x) {
    // The mark holds the earlier answer, 1 for yes and -1 for no, so a node reached by several
    // paths is judged and linked once.
    if (x.generalizationMark != 0) return x.generalizationMark == 1;
    // A no ends the walk: if anything below x generalised this node, x would generalise it too.
    if (!x.Generalizes(*this)) {
        x.generalizationMark = -1;
        return false;
    }
    x.generalizationMark = 1;
    bool below = false;
    // The call stands before the || so that every specialisation is visited even after a yes; each
    // branch may hold a nearest generalisation of its own.
    for (CClusterNode* s : std::vector<CClusterNode*>(x.specializations)) below = VisitAbove(*s) || below;
    if (!below) AddGeneralization(&x);
    return true;
}

// The listed nodes still carry marks of the last walk, hence the reset. This node must not be in
// the list yet, or it could become its own generalisation.
void CClusterNode::LinkGeneralizations(const std::vector<CClusterNode*>& list) {
    for (CClusterNode* node : list) node->generalizationMark = 0;
    for (CClusterNode* node : list)
        if (node->IsRoot() && node->layout == layout) VisitAbove(*node);
}

// A walk up from a leaf: yes when this node generalises x; x goes below it
// when none of x's generalisations is below it, leaving the direct links to
// the nodes now above both.
bool CClusterNode::VisitBelow(CClusterNode& x) {
    if (x.specializationMark != 0) return x.specializationMark == 1;
    // Values only fall away on the way up: if this node does not generalise x, it generalises
    // nothing above x either.
    if (!Generalizes(x)) {
        x.specializationMark = -1;
        return false;
    }
    x.specializationMark = 1;
    bool above = false;
    for (CClusterNode* g : std::vector<CClusterNode*>(x.generalizations)) above = VisitBelow(*g) || above;
    if (!above) {
        // Uses the marks left by LinkGeneralizations. With A above C and this node B going between
        // them, A carries mark 1, so the link from A to C goes and B takes its place.
        for (CClusterNode* g : std::vector<CClusterNode*>(x.generalizations))
            if (g->generalizationMark == 1) {
                EraseLink(g->specializations, &x);
                EraseLink(x.generalizations, g);
            }
        x.AddGeneralization(this);
    }
    return true;
}

// Run this after LinkGeneralizations and with the same list. Starting at the leaves reaches every
// node of the layout, since each is a leaf or has one below it.
void CClusterNode::LinkSpecializations(const std::vector<CClusterNode*>& list) {
    for (CClusterNode* node : list) node->specializationMark = 0;
    for (CClusterNode* node : list)
        if (node->specializations.empty() && node->layout == layout) VisitBelow(*node);
}

// ---- the list

std::vector<CClusterNode*> CClusterNodeList::Pointers() const {
    std::vector<CClusterNode*> out;
    out.reserve(m_nodes.size());
    for (const auto& node : m_nodes) out.push_back(node.get());
    return out;
}

// IsRoot is asked before the erase frees the node. Only the loss of a root can make new roots,
// because nodes below any other node keep a generalisation. The flag is raised here but never
// lowered.
void CClusterNodeList::Erase(size_t at, bool& rootsChanged) {
    if (m_nodes[at]->IsRoot()) rootsChanged = true;
    m_nodes.erase(m_nodes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Even a null node or a duplicate reports clustersChanged; rootsChanged starts at false and is
// raised only when a root is gained or lost.
void CClusterNodeList::AddObservation(std::unique_ptr<CClusterNode> node, bool& clustersChanged, bool& rootsChanged) {
    clustersChanged = true;
    rootsChanged = false;
    if (!node) return;
    CClusterNode& n = *node;
    bool duplicate = false;
    for (size_t i = 0; i < m_nodes.size();) {
        CClusterNode& q = *m_nodes[i];
        if (q.layout != n.layout) {
            if (q.Generalizes(n)) {
                // Another layout for studies this node claims: it was wrong.
                Erase(i, rootsChanged);
                // The next node has moved into place i, so i stays.
                continue;
            }
        } else {
            if (q.Equals(n)) duplicate = true;
            // An equal node generalises n as well, so a repeated observation still adds to its
            // weight.
            if (q.Generalizes(n) && q.weight < CClusterNode::kMaxWeight) ++q.weight;
        }
        ++i;
    }
    if (duplicate) return;

    n.LinkGeneralizations(Pointers());
    n.LinkSpecializations(Pointers());
    // n is listed by the time the loop below runs; this mark makes the loop pass over it instead
    // of intersecting it with itself.
    n.generalizationMark = 1;
    if (n.IsRoot()) rootsChanged = true;
    m_nodes.push_back(std::move(node));

    for (size_t i = 0; i < m_nodes.size(); ++i) {
        CClusterNode& r = *m_nodes[i];
        if (r.generalizationMark == 1 || r.specializationMark == 1 || r.layout != n.layout) continue;
        std::unique_ptr<CClusterNode> s = r.MakeCommon(n);
        if (!s) continue;
        bool drop = false;
        // Dropped when the pattern is already listed, or when it would also cover a node of
        // another layout. {CT, chest} and {CT, head} of one layout give {CT}, which is dropped if
        // {CT, knee} stands for another.
        for (const auto& p : m_nodes)
            drop = drop || (p->layout == s->layout ? p->Equals(*s) : s->Generalizes(*p));
        if (drop) continue;
        s->LinkGeneralizations(Pointers());
        s->LinkSpecializations(Pointers());
        if (s->IsRoot()) rootsChanged = true;
        // In front, s lies behind the loop's position, so it is not paired with n in its turn. r
        // stays valid, as only the owning pointers move.
        m_nodes.insert(m_nodes.begin(), std::move(s));
        ++i;  // r moved one place on
    }
    bool trimmed = false;
    Trim(trimmed, rootsChanged);
}

void CClusterNodeList::Trim(bool& clustersChanged, bool& rootsChanged) {
    if (m_nodes.size() <= kMaxNodes) return;
    clustersChanged = true;
    const int count = static_cast<int>(m_nodes.size());
    std::map<const CClusterNode*, std::pair<int, int>> depthAndWeight;  // depth, least root weight
    // No depth can reach count, so the first visit from a root always lowers it.
    for (const auto& node : m_nodes) depthAndWeight[node.get()] = {count, CClusterNode::kMaxWeight};
    // Breadth first from each root: the shortest distance, each node once
    // per root (following every path would be exponential in the height).
    for (const auto& root : m_nodes) {
        if (!root->IsRoot()) continue;
        std::map<const CClusterNode*, int> seen{{root.get(), 0}};
        std::deque<const CClusterNode*> queue{root.get()};
        while (!queue.empty()) {
            const CClusterNode* at = queue.front();
            queue.pop_front();
            auto& [depth, least] = depthAndWeight[at];
            // A node under several roots ends with its smallest depth and the weight of its
            // lightest root.
            depth = std::min(depth, seen[at]);
            least = std::min(least, root->weight);
            for (const CClusterNode* below : at->specializations)
                if (seen.emplace(below, seen[at] + 1).second) queue.push_back(below);
        }
    }
    auto key = [&](const CClusterNode* node) {
        const auto [depth, least] = depthAndWeight[node];
        // The highest keys are erased first. Under a root of weight 5, depth 3 gives 30 + 5 + 50 =
        // 85 and depth 2 gives 25; the root itself gives -5 and a root of weight 40 gives -40, so
        // heavy roots stay longest.
        const int k = 10 * depth + least + (depth >= 3 ? 50 : 0);
        return node->IsRoot() ? -k : k;
    };
    // Equal keys end in the reverse of their order before.
    std::reverse(m_nodes.begin(), m_nodes.end());
    std::stable_sort(m_nodes.begin(), m_nodes.end(),
                     [&](const auto& a, const auto& b) { return key(a.get()) > key(b.get()); });
    while (m_nodes.size() > kMaxNodes) Erase(0, rootsChanged);
}

bool CClusterNodeList::Save(std::string& out) {
    // All positions are set before any node is written, since a link may name a node further down
    // the list.
    for (size_t i = 0; i < m_nodes.size(); ++i) m_nodes[i]->index = static_cast<int>(i);
    // The leading 3 is the version, which tells Load to expect eleven slots. A lone root with slot
    // 1 set to CT, weight 2 and layout A is stored as "3 ny2 CTnnnnnnnnn2 1 A0 ".
    std::string text = "3 ";
    for (const auto& node : m_nodes) {
        for (int slot = 0; slot < CClusterNode::kProperties; ++slot)
            if (node->IsPresent(slot)) {
                text += 'y';
                WriteClusterText(text, node->Value(slot));
            } else {
                text += 'n';
            }
        WriteClusterInteger(text, node->weight);
        WriteClusterText(text, node->layout);
        std::string links;
        for (const CClusterNode* above : node->generalizations) WriteClusterInteger(links, above->index);
        WriteClusterText(text, links);
    }
    out = std::move(text);
    return true;
}

// The old nodes go first, so a refused text leaves the list empty too. A version with no nodes
// after it is accepted as an empty list.
bool CClusterNodeList::Load(std::string_view text) {
    RemoveAll();
    CClusterFieldReader reader(text);
    int version = 0;
    if (!reader.Integer(version)) return false;
    const auto fail = [this] {
        RemoveAll();
        return false;
    };
    while (!reader.AtEnd()) {
        // Versions 0 to 3 store slots 0-7 and one more slot each.
        if (version < 0 || version > 3) return fail();
        auto node = std::make_unique<CClusterNode>(std::string(), CClusterNode::kProperties);
        for (int slot = 0; slot < 8 + version; ++slot) {
            char letter = 0;
            if (!reader.Letter(letter)) return fail();
            if (letter == 'y') {
                std::string value;
                if (!reader.Text(value)) return fail();
                node->SetValue(slot, std::move(value));
            } else if (letter != 'n') {
                return fail();
            }
        }
        if (!reader.Integer(node->weight) || node->weight < 1 || node->weight > CClusterNode::kMaxWeight) return fail();
        if (!reader.Text(node->layout) || !reader.Text(node->linkText)) return fail();
        // An empty slot 8 counts as absent; left present, it would have to match in Generalizes
        // and so narrow the node.
        if (node->Value(8).empty()) node->ClearValue(8);
        m_nodes.push_back(std::move(node));
    }
    // Links are resolved only now that all nodes exist, because a link may point forward.
    const int count = static_cast<int>(m_nodes.size());
    for (const auto& node : m_nodes) {
        CClusterFieldReader links(node->linkText);
        while (!links.AtEnd()) {
            int at = -1;
            if (!links.Integer(at) || at < 0 || at >= count) return fail();
            CClusterNode* above = m_nodes[static_cast<size_t>(at)].get();
            // Only a strictly more general node of the same layout: a link
            // may never close a cycle, which the walks could not leave.
            if (above->layout != node->layout || !above->Generalizes(*node) || above->Equals(*node) ||
                std::find(node->generalizations.begin(), node->generalizations.end(), above) !=
                    node->generalizations.end())
                return fail();
            node->AddGeneralization(above);
        }
    }
    return true;
}

// The links are cleared first: a destructor that still found them would reach into neighbours
// already freed.
void CClusterNodeList::RemoveAll() {
    for (const auto& node : m_nodes) {
        node->generalizations.clear();
        node->specializations.clear();
    }
    m_nodes.clear();
}

// The nodes that stay are relinked by Erase, so specialisations of a removed root can become roots
// themselves.
bool CClusterNodeList::RemoveByModality(std::string_view modality) {
    bool any = false, roots = false;
    for (size_t i = 0; i < m_nodes.size();) {
        const CClusterNode& node = *m_nodes[i];
        if (modality.empty() || (node.IsPresent(1) && SameTextNoCase(node.Value(1), modality))) {
            Erase(i, roots);
            any = true;
        } else {
            ++i;
        }
    }
    return any;
}
