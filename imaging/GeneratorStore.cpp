/*
 * Owns the generators and preset containers, hands them out by position or name, and carries the
 * user's presets between them and an XML text in the settings. A generator sits in two lists at
 * once: m_containers owns it as a preset container, m_generators holds a plain pointer to the same
 * object. Populate has to run before presets are read, because reading looks up existing
 * containers and makes none. Write and OnElement are the two halves of one format and must agree
 * on element numbers and order.
 */
#include "imaging/GeneratorStore.h"

#include <algorithm>
#include <exception>

#include "imaging/ProcessingTags.h"
#include "platform/CodePage.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace {

IPresetListListener* g_listener = nullptr;
IIPGeneratorStore* g_store = nullptr;

// A position is the element's own address as an untyped pointer, so it survives a reallocation of
// the vector but not the deletion of the element. An index outside the list gives null.
template <class T>
StorePosition PositionOf(const std::vector<T>& list, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
    // Takes the address out of the smart pointers of m_containers, and the plain pointer itself
    // from m_generators.
    if constexpr (requires { list[0].get(); })
        return list[static_cast<size_t>(index)].get();
    else
        return list[static_cast<size_t>(index)];
}

// The last element, an unknown position and null all give null, which ends an iteration.
template <class T>
StorePosition NextOf(const std::vector<T>& list, StorePosition position) {
    // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an empty
    // list.
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (PositionOf(list, static_cast<int32_t>(i)) == position) return PositionOf(list, static_cast<int32_t>(i + 1));
    return nullptr;
}

}  // namespace

void SetPresetListListener(IPresetListListener* listener) { g_listener = listener; }
IPresetListListener* GetPresetListListener() { return g_listener; }
void NotifyPresetListChanged() {
    if (g_listener) g_listener->RefreshPresetList();
}

IIPGeneratorStore* TheGeneratorStore() { return g_store; }

CIPGeneratorStore::CIPGeneratorStore(ProcessingTextFn text) : m_text(text ? text : DefaultProcessingText) {
    FillProcessingTags();
    g_store = this;
}

CIPGeneratorStore::~CIPGeneratorStore() {
    ClearProcessingTags();
    Clear();
    // If a later store has registered itself meanwhile, that one stays registered.
    if (g_store == this) g_store = nullptr;
}

void CIPGeneratorStore::Clear() {
    // A generator is deleted through its preset face.
    while (!m_containers.empty()) m_containers.erase(m_containers.begin());
    // These pointers refer to objects deleted just above, so they must go in the same call.
    m_generators.clear();
}

// Appends to both lists without emptying them, so a repeated call needs Clear first or every entry
// is registered twice. Each raw pointer is noted before its unique_ptr is moved away, as the local
// is null afterwards.
void CIPGeneratorStore::Populate() {
    auto sharpening = std::make_unique<CSharpeningGaussianCurve>(m_text);
    m_generators.push_back(sharpening.get());
    auto smoothing = std::make_unique<CSmoothGaussianCurve>(m_text);
    m_generators.push_back(smoothing.get());
    auto edges = std::make_unique<CEdgeDetectionGaussianCurve>(m_text);
    m_generators.push_back(edges.get());
    m_containers.push_back(std::move(sharpening));
    m_containers.push_back(std::move(smoothing));
    m_containers.push_back(std::move(edges));
    m_containers.push_back(std::make_unique<CCustomPresetContainer>());
    NotifyPresetListChanged();
}

// Positions of the two lists are not interchangeable: one generator can have different addresses
// as generator data and as preset container. The search also means that a pointer not in the list
// gives null instead of being cast back.
IImageProcessingGeneratorData* CIPGeneratorStore::GetGeneratorAt(StorePosition position) const {
    auto it = std::find(m_generators.begin(), m_generators.end(), position);
    return it == m_generators.end() ? nullptr : *it;
}

StorePosition CIPGeneratorStore::GetGeneratorPosition(int32_t index) const { return PositionOf(m_generators, index); }

StorePosition CIPGeneratorStore::GetNextGeneratorPosition(StorePosition position) const {
    return NextOf(m_generators, position);
}

IPresetContainer* CIPGeneratorStore::GetContainerAt(StorePosition position) const {
    for (const auto& c : m_containers)
        if (c.get() == position) return c.get();
    return nullptr;
}

StorePosition CIPGeneratorStore::GetContainerPosition(int32_t index) const { return PositionOf(m_containers, index); }

StorePosition CIPGeneratorStore::GetNextContainerPosition(StorePosition position) const {
    return NextOf(m_containers, position);
}

// Two full passes, so a key match on a later generator still wins over a shown name that matches
// an earlier one.
IImageProcessingGeneratorData* CIPGeneratorStore::FindGenerator(std::string_view name) const {
    for (auto* g : m_generators)
        if (g->GetKey() == name) return g;
    for (auto* g : m_generators)
        if (g->GetName() == name) return g;
    return nullptr;
}

IPresetContainer* CIPGeneratorStore::FindContainer(std::string_view name) const {
    for (const auto& c : m_containers)
        if (c->GetKey() == name) return c.get();
    for (const auto& c : m_containers)
        if (c->GetName() == name) return c.get();
    return nullptr;
}

ITagLookUpTableBase* CIPGeneratorStore::GetTable(int) { return &ProcessingTags().store; }

void CIPGeneratorStore::OnElement(IDataReader& reader, int32_t tag) {
    if (tag == 1) {
        reader.ReadChildren(this);
        // Told once after the whole list, not per group.
        NotifyPresetListChanged();
    } else if (tag == 2) {
        std::string name;
        Utf16ToUtf8(reader.ReadWideTextToken(), name);
        // The name token comes before the group's content, as Write puts it there. A name that
        // fits no container creates none.
        if (IPresetContainer* container = FindContainer(name)) reader.ReadElement(container);
    }
}

void CIPGeneratorStore::Write(IDataWriter& writer) {
    writer.BeginElement(1);
    for (auto& container : m_containers) {
        writer.BeginElement(2);
        // The stored group name is the container's key, not its shown name,
        // so presets saved under one interface language load under another.
        std::u16string key;
        Utf8ToUtf16(container->GetKey(), key);
        writer.WriteWideText(key);
        writer.WriteObject(*container);
        writer.EndElement();
    }
    writer.EndElement();
}

bool CIPGeneratorStore::WriteXml(std::string& out) {
    try {
        CXMLDataWriter writer;
        writer.WriteObject(*this);
        // Assigned only when everything is written, so a failure leaves the caller's text as it
        // was.
        out = writer.GetText();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CIPGeneratorStore::ReadXml(std::string_view text) {
    // Nothing stored counts as success and leaves the containers unchanged.
    if (text.empty()) return true;
    try {
        CXMLDataReader reader(text);
        reader.ReadElement(this);
        // Groups are read straight into the containers; what arrived before an error is not taken
        // back here.
        return reader.GetError() == kDataErrorNone;
    } catch (const std::exception&) {
        return false;
    }
}

void CIPGeneratorStore::SaveToSettings(IPropertyManager& settings) {
    std::string text;
    // When writing fails, the value already in the settings is kept.
    if (WriteXml(text)) settings.SetXML(kImageEnhancingSettingsPath, text, false);
}

bool CIPGeneratorStore::LoadFromSettings(IPropertyManager& settings) {
    std::string text;
    // A missing value also answers false, but without a log entry.
    if (!settings.GetXML(kImageEnhancingSettingsPath, text, false)) return false;
    if (ReadXml(text)) return true;
    LogPerfEvent("Image processing: the stored presets could not be read completely");
    return false;
}
