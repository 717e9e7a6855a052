/*
 * Links the coercion rules to one dataset: named custom fields go through a QVCustomFields object
 * held for the whole run, while a new private element goes through a block built on the item that
 * receives it.
 */
#include "dicom/CoercionPrivateBlock.h"

#include "dicom/QVPrivateBlock.h"

CQVCoercionPrivateBlock::CQVCoercionPrivateBlock(DcmItem& dataset)
    : m_fields(std::make_unique<QVCustomFields>(&dataset)) {}

// Defined here because unique_ptr needs the full QVCustomFields type to delete it, and the header
// just declares that type.
CQVCoercionPrivateBlock::~CQVCoercionPrivateBlock() = default;

bool CQVCoercionPrivateBlock::GetCustomField(const std::string& name, std::string& value) {
    auto found = m_fields->GetCustomField(name);
    if (!found) return false;
    value = *found;
    return true;
}

void CQVCoercionPrivateBlock::SetCustomField(const std::string& name, const std::string* value) {
    m_fields->SetCustomField(name, value ? std::optional<std::string>(*value) : std::nullopt);
}

DcmElement* CQVCoercionPrivateBlock::InsertPrivateElement(DcmItem& item, uint16_t group, uint16_t element) {
    DcmTag normalized;
    NormalizePrivateTag(DcmTag(group, element), normalized);
    DcmElement* created = NewBlockElement(normalized);
    if (!created) return nullptr;
    CQVPrivateBlock block(&item);
    // The block writes its creator first and places the element in its slot.
    if (!block.ReservePrivateBlock() || block.InsertElement(created, false, false).bad()) {
        // Until the insertion succeeds the element belongs to this function; afterwards the item
        // holds it and the caller gets a borrowed pointer.
        delete created;
        return nullptr;
    }
    return created;
}

int ApplyMappingToDataset(const Mapping& mapping, DcmItem& dataset, const CoercionReport& report, SCoercionKey key) {
    CQVCoercionPrivateBlock block(dataset);
    return ApplyMapping(mapping, dataset, &block, report, key);
}
