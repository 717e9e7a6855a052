/*
 * Walks a dataset once and calls the handlers registered for each element, merging the ascending
 * element tags with the sorted nodes of the list. Parse picks the active node, DispatchToNode
 * deals with groups and private creators, and DispatchToRanges calls the handlers. Neither the
 * node position nor the range position ever moves back, so elements have to come in ascending tag
 * order.
 */
#include "dicom/DicomTagParser2.h"

#include <cstring>

#include <dcmtk/dcmdata/dcelem.h>

bool AcceptEveryElement(CDicomTagParser2&) {
    return true;
}

void RemoveCurrentHandler(CDicomTagParser2& parser) {
    parser.RemoveCurrent();
}

void CDicomTagParser2::Parse(DcmItem* container, void* userData, const SDicomTagGroupList& list,
                             ElementFilter filter) {
    m_filter = filter ? filter : AcceptEveryElement;
    m_container = container;
    m_userData = userData;
    m_current = nullptr;
    m_index = -1;
    BeginParse(container);
    // Cleared after BeginParse, so a removal flag set before the walk has no effect.
    m_removeCurrent = false;
    if (container == nullptr) return;

    const auto& nodes = list.Nodes();
    size_t walk = 0;  // next node whose span the keys have not reached
    const SDicomTagParserGroupData* active = nullptr;
    NodeState state;
    state.open.reserve(4);

    for (;;) {
        // Removal waits until the next round, because further handlers of the same element may
        // still read it. The successor is fetched before the delete, and m_index stays, since that
        // successor moves into the freed position.
        if (m_removeCurrent && m_current != nullptr) {
            DcmObject* next = container->nextInContainer(m_current);
            delete container->remove(m_current);
            m_current = next;
            m_removeCurrent = false;
        } else {
            m_current = container->nextInContainer(m_current);
            ++m_index;
        }
        m_removeCurrent = false;
        if (m_current == nullptr) break;
        if (!m_filter(*this)) continue;

        const DcmTagKey tag = m_current->getTag();
        const uint32_t key = static_cast<uint32_t>(tag.getGroup()) << 16 | tag.getElement();
        // Merge of the sorted keys with the sorted, disjoint nodes.
        while (walk < nodes.size() && nodes[walk]->start <= key) {
            if (key < nodes[walk]->end) {
                // Nodes whose span ends before the key are passed over without becoming active. A
                // new node starts with fresh state.
                active = nodes[walk].get();
                state = NodeState();
            }
            ++walk;
        }
        if (active != nullptr && key >= active->end) active = nullptr;
        if (active != nullptr) DispatchToNode(*active, state, key);
    }
    m_current = nullptr;
}

void CDicomTagParser2::DispatchToNode(const SDicomTagParserGroupData& node, NodeState& state, uint32_t key) {
    const uint32_t group = key & 0xFFFF0000u;
    // A node can span many groups, such as the overlays, so ranges and creator binding start over
    // in each group.
    if (group != state.group) {
        state.group = group;
        state.nextRange = 0;
        state.boundBlock = -1;
        state.open.clear();
    }
    if (node.SkipsGroup(key)) return;
    const uint32_t element = key & 0xFFFFu;
    const char* creator = node.Creator();
    if (creator == nullptr) {
        DispatchToRanges(node, state, element);
        return;
    }
    if (element < 0x100) {
        // A private creator element: it binds its block when its text is
        // the node's creator (the last such element binds). Never handled.
        OFString text;
        auto* creatorElement = static_cast<DcmElement*>(m_current);
        if (m_current->isLeaf() && creatorElement->getOFString(text, 0).good() &&
            std::strcmp(text.c_str(), creator) == 0)
            state.boundBlock = static_cast<int32_t>(element & 0xFF);
        return;
    }
    // A creator text at (0029,0011) binds block 0x11; element (0029,1110) then matches and is
    // looked up as 0x10. Elements of other creators' blocks are ignored.
    if (state.boundBlock >= 0 && static_cast<int32_t>(element >> 8) == state.boundBlock)
        DispatchToRanges(node, state, element & 0xFF);
}

void CDicomTagParser2::DispatchToRanges(const SDicomTagParserGroupData& node, NodeState& state,
                                        uint32_t element) {
    // Ranges reached by earlier elements first (they start lower), then the
    // ones this element reaches, in order of start and registration.
    size_t kept = 0;
    for (const SDicomTagParserData2* range : state.open) {
        if (element >= range->end) continue;
        // Compacts the list in place: ranges that ended are overwritten by those still open.
        state.open[kept++] = range;
        if (range->handler) range->handler(*this);
    }
    state.open.resize(kept);
    while (state.nextRange < node.ranges.size() && node.ranges[state.nextRange].start <= element) {
        const SDicomTagParserData2& range = node.ranges[state.nextRange++];
        if (element >= range.end) continue;
        if (range.handler) range.handler(*this);
        // Kept open only if a later element can still fall inside. A range 0x10 to 0x11 is
        // finished after element 0x10, while 0x10 to 0x13 stays for 0x11 and 0x12.
        if (element + 1 < range.end) state.open.push_back(&range);
    }
}
