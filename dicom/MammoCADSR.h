#pragma once
// Reading mammography CAD structured reports. Some CAD systems place
// "Individual Calcification" findings under a relationship that the report's
// rules do not allow; such reports are read after those findings are pruned.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmsr/dsrdoc.h>

#include <functional>

class BMMammoCADSRDocument : public DSRDocument {
public:
    // Reads the report; true on success, with the tree's cursor on the root.
    bool ReadCAD(DcmItem& item);

    // The read itself, replaceable so that the retry can be tested against any
    // outcome of the toolkit's reader.
    using ReadFunction = std::function<OFCondition(DSRDocument&, DcmItem&, size_t flags)>;
    bool ReadCAD(DcmItem& item, const ReadFunction& read);
};

// Removes, depth first, every content item whose concept code meaning is
// exactly "Individual Calcification" from the content sequences below the
// item; 1 when the item itself is such a finding.
int PruneIndividualCalcifications(DcmItem& item);
