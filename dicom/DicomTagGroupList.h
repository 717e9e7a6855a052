#pragma once
// Registration lists of the tag dispatcher: which tags of a dataset go to
// which handler. A list holds group nodes sorted by key and disjoint; each
// node holds the element ranges registered for its groups, sorted by start
// (equal starts in registration order). A node of an odd group is bound to
// one private creator and its ranges name elements by their number inside
// the creator's block. A list is filled once and then only read, so any
// number of parses may walk it at the same time.
#include <cstdint>
#include <memory>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

class CDicomTagParser2;

// Runs for each dispatched element; reads what it needs from the parser.
using TagHandler = void (*)(CDicomTagParser2& parser);

// Base of the range nodes: [start, end) of keys (group node) or of element
// numbers (element range), and the tag whose registration created it.
struct IDicomTagParserData {
    uint32_t start = 0;
    DcmTagKey tag;
    uint32_t end = 0;
    virtual ~IDicomTagParserData() = default;
};

// One element range of a group node with its handler.
struct SDicomTagParserData2 : IDicomTagParserData {
    TagHandler handler = nullptr;
};

// A node of whole groups [start, end) (keys group << 16).
struct SDicomTagParserGroupData : IDicomTagParserData {
    std::vector<SDicomTagParserData2> ranges;
    // Groups of the span that the node does not handle: an ordinary node
    // never handles private (odd) groups.
    virtual bool SkipsGroup(uint32_t key) const { return ((key >> 16) & 1) != 0; }
    // The private creator the node is bound to, none for an ordinary node.
    virtual const char* Creator() const { return nullptr; }
};

// A node of one private group bound to one creator; the text is not copied.
struct SDicomTagParserPrivateGroupData : SDicomTagParserGroupData {
    const char* creator = nullptr;
    bool SkipsGroup(uint32_t key) const override { return ((key >> 16) & 1) == 0; }
    const char* Creator() const override { return creator; }
};

class SDicomTagGroupList {
public:
    // Registration word: element count in the low 16 bits, group count in
    // the high 16 bits.
    static constexpr uint32_t kOneTag = 0x10001;
    static constexpr uint32_t kOverlayGroups = 0x1000001;  // (60xx,eeee): groups 6000-60FF

    virtual ~SDicomTagGroupList() = default;
    // The list's own registrations.
    virtual void RegisterTags() {}

    // Registers one tag; `creator` is the private creator for an odd group
    // (a constant text that outlives the list). False, and the list
    // unchanged, for a registration that would overlap a node in part or
    // bind a second creator to a group.
    bool AddTag(const DcmTagKey& tag, TagHandler handler, const char* creator, uint32_t word);
    void Clear() { m_nodes.clear(); }

    const std::vector<std::unique_ptr<SDicomTagParserGroupData>>& Nodes() const { return m_nodes; }

private:
    std::vector<std::unique_ptr<SDicomTagParserGroupData>> m_nodes;
};
