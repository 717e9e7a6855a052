#pragma once
// The tag dispatcher's walk: one pass over the direct elements of a dataset
// or sequence item, merged with a registration list, handing every
// registered element to its handlers. A handler may take its element out
// (RemoveCurrent) and may run a nested parse over the items of a sequence
// with another parser object.
#include <cstdint>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>

#include "dicom/DicomTagGroupList.h"

// Decides whether the current element is dispatched.
using ElementFilter = bool (*)(CDicomTagParser2& parser);
bool AcceptEveryElement(CDicomTagParser2& parser);

// A handler that takes its element out of the dataset (the icon image
// sequence is dropped from every parsed object this way).
void RemoveCurrentHandler(CDicomTagParser2& parser);

class IDicomTagParser2 {
public:
    virtual void RemoveCurrent() = 0;
    virtual ~IDicomTagParser2() = default;
};

class CDicomTagParser2 : public IDicomTagParser2 {
public:
    // The current element is removed from its container and deleted when
    // the parse moves on.
    void RemoveCurrent() override { m_removeCurrent = true; }
    ~CDicomTagParser2() override = default;
    // Called with the container at the start of every parse.
    virtual void BeginParse(DcmItem* container) { (void)container; }

    void Parse(DcmItem* container, void* userData, const SDicomTagGroupList& list,
               ElementFilter filter = AcceptEveryElement);

    DcmObject* CurrentElement() const { return m_current; }
    int32_t Index() const { return m_index; }
    DcmItem* Container() const { return m_container; }
    void* UserData() const { return m_userData; }

private:
    // Walking state of the active group node.
    struct NodeState {
        uint32_t group = 0;       // key & 0xFFFF0000 of the group being walked; 0 when new
        size_t nextRange = 0;     // first range not yet reached
        int32_t boundBlock = -1;  // private node: block whose creator matches
        std::vector<const SDicomTagParserData2*> open;  // ranges reached and not yet ended
    };
    void DispatchToNode(const SDicomTagParserGroupData& node, NodeState& state, uint32_t key);
    void DispatchToRanges(const SDicomTagParserGroupData& node, NodeState& state, uint32_t element);

    bool m_removeCurrent = false;
    DcmObject* m_current = nullptr;
    void* m_userData = nullptr;
    DcmItem* m_container = nullptr;
    int32_t m_index = -1;
    ElementFilter m_filter = AcceptEveryElement;
};
