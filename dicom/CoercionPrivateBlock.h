#pragma once
// The viewer's private block of one dataset as the coercion rules reach it:
// custom fields by name, and new private elements placed in the block.

#include <memory>

#include "dicom/CoercionApply.h"

class QVCustomFields;

class CQVCoercionPrivateBlock final : public ICoercionPrivateBlock {
public:
    explicit CQVCoercionPrivateBlock(DcmItem& dataset);
    ~CQVCoercionPrivateBlock() override;

    bool GetCustomField(const std::string& name, std::string& value) override;
    void SetCustomField(const std::string& name, const std::string* value) override;
    DcmElement* InsertPrivateElement(DcmItem& item, uint16_t group, uint16_t element) override;

private:
    std::unique_ptr<QVCustomFields> m_fields;
};

// Runs the rules on a dataset with its own private block.
int ApplyMappingToDataset(const Mapping& mapping, DcmItem& dataset,
                          const CoercionReport& report = ReportToStandardError, SCoercionKey key = {});
