// Coercion rule text comes from the server profile: any bytes must parse and
// run against a dataset without a crash, a hang or unbounded recursion.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <cstdint>
#include <map>
#include <string_view>

#include "dicom/CoercionApply.h"

namespace {
// Holds custom fields in memory only, so a value set while the rules run can be read back later in
// the same run.
class CFields final : public ICoercionPrivateBlock {
public:
    // A missing name returns false and leaves the caller's value untouched.
    bool GetCustomField(const std::string& name, std::string& value) override {
        auto it = m_fields.find(name);
        if (it == m_fields.end()) return false;
        value = it->second;
        return true;
    }
    // A null value erases the field, while a pointer to an empty string stores an empty field that
    // is still found.
    void SetCustomField(const std::string& name, const std::string* value) override {
        if (value) m_fields[name] = *value;
        else m_fields.erase(name);
    }
    // Always refuses, so callers get null and the dataset gains no private element through this
    // block.
    DcmElement* InsertPrivateElement(DcmItem&, uint16_t, uint16_t) override { return nullptr; }

private:
    std::map<std::string, std::string> m_fields;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto quiet = [](const std::string&) {};
    auto mapping = BuildMapping(std::string_view(reinterpret_cast<const char*>(data), size), quiet);
    DcmItem dataset;
    // Fixed content keeps the rule text the sole input, so a failing input can be replayed.
    dataset.putAndInsertString(DCM_PatientName, "Doe^John");
    dataset.putAndInsertString(DCM_PatientID, "0042");
    dataset.putAndInsertString(DCM_StudyDate, "20200301");
    dataset.putAndInsertUint16(DCM_Rows, 512);
    DcmItem* item = nullptr;
    // Item number -2 appends a new item, creating the sequence if absent; item stays null if that
    // fails.
    dataset.findOrCreateSequenceItem(DCM_ReferencedSeriesSequence, item, -2);
    if (item) item->putAndInsertString(DCM_SeriesInstanceUID, "1.2.3");
    CFields fields;
    ApplyMapping(*mapping, dataset, &fields, quiet);
    return 0;
}
