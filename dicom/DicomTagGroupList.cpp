/*
 * Turns a tag and its registration word into a span of whole groups plus an element range, then
 * files the range in the matching node or makes a new one. Each check that can refuse comes before
 * the first change to the list.
 */
#include "dicom/DicomTagGroupList.h"

#include <algorithm>
#include <cstring>

bool SDicomTagGroupList::AddTag(const DcmTagKey& tag, TagHandler handler, const char* creator,
                                uint32_t word) {
    const bool isPrivate = (tag.getGroup() & 1) != 0;
    if (isPrivate && creator == nullptr) return false;
    // A private element keeps only its low byte: (0029,1010) is stored as 0x10, whatever block the
    // creator gets in a dataset.
    const uint32_t element = isPrivate ? (tag.getElement() & 0xFFu) : tag.getElement();
    const uint32_t key = static_cast<uint32_t>(tag.getGroup()) << 16 | element;
    const uint64_t spanStart = key & 0xFFFF0000u;
    // For (0028,0010) with word 0x10001 the sum is 0x00290011, cut to 0x00290000, so the span is
    // group 0028 alone. 64 bits keep the carry of group FFFF.
    const uint64_t spanEnd = (static_cast<uint64_t>(key) + word) & 0x1FFFF0000ull;
    if (spanEnd <= spanStart) return false;

    SDicomTagParserData2 range;
    range.start = key & 0xFFFFu;
    range.end = range.start + (word & 0xFFFFu);
    range.tag = tag;
    range.handler = handler;

    auto at = m_nodes.begin();
    while (at != m_nodes.end() && (*at)->end <= spanStart) ++at;
    if (at != m_nodes.end() && (*at)->start < spanEnd) {
        SDicomTagParserGroupData& node = **at;
        if (node.start != spanStart || node.end != spanEnd) return false;  // partial overlap
        if (isPrivate && std::strcmp(node.Creator(), creator) != 0) return false;
        // upper_bound places equal starts after the existing ones, preserving registration order.
        auto place =
            std::upper_bound(node.ranges.begin(), node.ranges.end(), range.start,
                             [](uint32_t start, const SDicomTagParserData2& r) { return start < r.start; });
        node.ranges.insert(place, range);
        return true;
    }
    std::unique_ptr<SDicomTagParserGroupData> node;
    if (isPrivate) {
        auto privateNode = std::make_unique<SDicomTagParserPrivateGroupData>();
        privateNode->creator = creator;
        node = std::move(privateNode);
    } else {
        node = std::make_unique<SDicomTagParserGroupData>();
    }
    node->start = static_cast<uint32_t>(spanStart);
    node->end = static_cast<uint32_t>(std::min<uint64_t>(spanEnd, 0xFFFFFFFFu));
    node->tag = tag;
    node->ranges.push_back(range);
    // The search stopped at the first node beyond the new span, so inserting there keeps the nodes
    // sorted.
    m_nodes.insert(at, std::move(node));
    return true;
}
