/*
 * Stores settings as a tree of named nodes addressed by paths such as "Local/a/b", where a node
 * can hold a default and a user value. Setters go through CreatingWalk, which makes absent
 * containers, and then store in the chosen layer; getters go through Query, which falls back to a
 * value nearer the enclosing section when the path itself yields none. Profiles are XML: the Load
 * calls end in ReadText, whose reader calls back OnElement, and the layer pushed on the reader's
 * context tells whether defaults or user values are being read.
 */
#include "settings/PropertyManager.h"

#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace {

enum ETopTag : int32_t { kTopConfig = 1, kTopUserDefault = 2, kTopUser = 3, kTopServer = 4, kTopPlugins = 5 };

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Iterates the names of a path; runs of separators count as one.
class CPathNames {
public:
    // Holds a view of the path, and the names handed out are views into the same text, so that
    // text must outlive both.
    explicit CPathNames(std::string_view path) : m_path(path) {}
    bool Next(std::string_view& name) {
        while (m_pos < m_path.size() && IsSeparator(m_path[m_pos])) ++m_pos;
        if (m_pos >= m_path.size()) return false;
        const size_t start = m_pos;
        while (m_pos < m_path.size() && !IsSeparator(m_path[m_pos])) ++m_pos;
        name = m_path.substr(start, m_pos - start);
        return true;
    }
    // True when no further name follows.
    bool AtLast() {
        // Looks ahead without moving m_pos. Trailing separators do not count as a name: in "a/b/"
        // b is the last.
        size_t p = m_pos;
        while (p < m_path.size() && IsSeparator(m_path[p])) ++p;
        return p >= m_path.size();
    }

private:
    std::string_view m_path;
    size_t m_pos = 0;
};

template <typename V>
bool SameValue(const IDataPropertyValue* held, const typename V::value_type& value) {
    return held && held->Tag() == V::kTag && static_cast<const V*>(held)->m_value == value;
}

}  // namespace

CPropertyManager::CPropertyManager()
    : m_topTable{{kTopConfig, "config"}, {kTopUserDefault, "userdefault"}, {kTopUser, "user"},
                 {kTopServer, "server"}, {kTopPlugins, "plugins"}},
      m_root(std::make_unique<CDataPropertyContainer>("Root", CDataPropertyContainer::kSection)) {
    auto local = std::make_unique<CDataPropertyContainer>("Local", CDataPropertyContainer::kSection);
    local->SetLocalOnly(true);
    m_root->AddChild(std::move(local));
}

CPropertyManager::~CPropertyManager() = default;

ITagLookUpTableBase* CPropertyManager::GetTable(int) { return &m_topTable; }

// --- finding nodes ----------------------------------------------------------

CDataProperty* CPropertyManager::Find(std::string_view path) {
    // A path without names, such as "" or "/", ends at the root itself, which is how LoadProfile
    // reaches the whole tree.
    CPathNames names(path);
    std::string_view name;
    CDataProperty* node = m_root.get();
    while (names.Next(name)) {
        CDataPropertyContainer* container = node->AsContainer();
        if (!container) return nullptr;  // a leaf where a container is needed
        node = container->FindChild(name);
        if (!node) return nullptr;
    }
    return node;
}

// Walks to the container of the last name, creating plain containers on the
// way. Null when the path is empty or leads through a leaf.
CDataPropertyContainer* CPropertyManager::CreatingWalk(std::string_view path, std::string_view& leafName) {
    CPathNames names(path);
    std::string_view name;
    CDataPropertyContainer* container = m_root.get();
    if (!names.Next(name)) return nullptr;
    // For "a/b/c" the loop enters or creates a and b and stops with name at c, which goes out in
    // leafName and is not created here.
    while (!names.AtLast()) {
        CDataProperty* child = container->FindChild(name);
        if (!child) {
            auto created = std::make_unique<CDataPropertyContainer>(std::string(name), CDataPropertyContainer::kPlain);
            child = created.get();
            container->AddChild(std::move(created));
        }
        container = child->AsContainer();
        if (!container) return nullptr;
        names.Next(name);
    }
    leafName = name;
    return container;
}

bool CPropertyManager::HasUserValues(std::string_view path) {
    CDataProperty* node = Find(path);
    return node && node->HasUserValues();
}

void CPropertyManager::ClearUserValues(std::string_view path) {
    if (CDataProperty* node = Find(path)) node->ClearUserValues();
}

bool CPropertyManager::IsMissing(std::string_view path, bool defaultLayer) {
    CDataProperty* node = Find(path);
    return !node || node->IsMissing(defaultLayer);
}

void CPropertyManager::SetInherit(std::string_view path) {
    if (CDataProperty* node = Find(path)) node->SetInherit();
}

bool CPropertyManager::IsDirty(std::string_view path) {
    CDataProperty* node = Find(path);
    return node && node->IsDirty();
}

void CPropertyManager::ClearDirty(std::string_view path) {
    if (CDataProperty* node = Find(path)) node->ClearDirty();
}

bool CPropertyManager::Exists(std::string_view path) { return Find(path) != nullptr; }

bool CPropertyManager::HasValue(std::string_view path) {
    CDataProperty* node = Find(path);
    return node && (node->DefaultValue() || node->UserValue());
}

// An existing node is kept whatever its kind, and a container code then changes nothing. A value
// code puts a new value in its default layer, replacing the one there.
bool CPropertyManager::Create(std::string_view path, int32_t typeCode) {
    std::string_view leafName;
    CDataPropertyContainer* container = CreatingWalk(path, leafName);
    if (!container) return false;
    CDataProperty* node = container->FindChild(leafName);
    std::unique_ptr<CDataProperty> created;
    if (!node) {
        switch (typeCode) {
            case kPropContainer:
                created = std::make_unique<CDataPropertyContainer>(std::string(leafName), CDataPropertyContainer::kPlain);
                break;
            case kPropSection:
                created = std::make_unique<CDataPropertyContainer>(std::string(leafName), CDataPropertyContainer::kSection);
                break;
            case kPropOverlay:
                created = std::make_unique<CDataPropertyContainer>(std::string(leafName), CDataPropertyContainer::kOverlay);
                break;
            case kPropUnsavedSection: {
                auto section = std::make_unique<CDataPropertyContainer>(std::string(leafName), CDataPropertyContainer::kSection);
                section->SetSaved(false);
                created = std::move(section);
                break;
            }
            default: created = std::make_unique<CDataProperty>(std::string(leafName)); break;
        }
        node = created.get();
    }
    // Indexed by the type code itself, so the order here has to follow the codes from kPropInt to
    // kPropXML.
    static constexpr int32_t kValueTagOfCode[] = {kTagInt,   kTagInt64,  kTagUInt,   kTagUInt64, kTagHex,
                                                  kTagHex64, kTagFloat,  kTagString, kTagStringW, kTagXML};
    if (typeCode >= kPropInt && typeCode <= kPropXML) node->SetDefaultValue(CreateDataValue(kValueTagOfCode[typeCode]));
    if (created) container->AddChild(std::move(created));
    return true;
}

void CPropertyManager::Remove(std::string_view path) {
    CDataProperty* node = Find(path);
    if (!node || node == m_root.get() || !node->Parent()) return;
    node->Parent()->RemoveChild(node);  // the returned node is deleted here
}

// --- the value query ----------------------------------------------------------

const IDataPropertyValue* CPropertyManager::Query(std::string_view path, bool defaultLayer) {
    CPathNames names(path);
    std::string_view leaf;
    if (!names.Next(leaf)) return nullptr;
    CDataPropertyContainer* container = m_root.get();
    bool walked = true;
    while (!names.AtLast()) {
        CDataProperty* child = container->FindChild(leaf);
        CDataPropertyContainer* next = child ? child->AsContainer() : nullptr;
        if (!next) {
            // A missing child and a leaf in the middle end the walk alike; container stays at the
            // deepest one reached, where the fallback begins.
            walked = false;
            break;
        }
        container = next;
        names.Next(leaf);
    }
    if (!walked) {
        // The leaf name is still the last name of the path.
        std::string_view name;
        while (names.Next(name)) leaf = name;
    } else if (CDataProperty* node = container->FindChild(leaf); node && !node->IsMissing(defaultLayer)) {
        return node->GetEffectiveValue(defaultLayer);
    }

    // Fallback, from the deepest container reached.
    CDataPropertyContainer* fallback = nullptr;
    // In a section the leaf is sought right there: if "S/x/v" fails because section S has no x,
    // "S/v" answers.
    if (container->Kind() == CDataPropertyContainer::kSection) {
        fallback = container;
    } else {
        std::vector<std::string_view> noted;  // plain containers below the first overlay, innermost first
        bool overlayMet = false;
        CDataPropertyContainer* section = nullptr;
        // Climbs to the enclosing section. Without an overlay on the way the noted names go
        // unused, and "S/p/v" falls back to "S/v". With an overlay O, "S/O/p/q/v" notes q, then p,
        // and the loop below walks them in reverse, so that "S/p/q/v" answers. O itself and plain
        // containers between O and S are left out of that path.
        for (CDataPropertyContainer* c = container; c; c = c->Parent()) {
            if (c->Kind() == CDataPropertyContainer::kSection) {
                section = c;
                break;
            }
            if (c->Kind() == CDataPropertyContainer::kOverlay) overlayMet = true;
            else if (!overlayMet) noted.push_back(c->Name());
        }
        if (!section) return nullptr;
        fallback = section;
        // Names the walk did not reach were not noted: if q is absent under "S/O/p", the query for
        // "S/O/p/q/v" asks "S/p/v".
        if (overlayMet) {
            for (auto it = noted.rbegin(); it != noted.rend() && fallback; ++it) {
                CDataProperty* child = fallback->FindChild(*it);
                fallback = child ? child->AsContainer() : nullptr;
            }
            if (!fallback) return nullptr;
        }
    }
    CDataProperty* node = fallback->FindChild(leaf);
    // The layer asked for counts for the path's own node; the fallback node is read with false in
    // either case.
    return node ? node->GetEffectiveValue(false) : nullptr;
}

// Stores nothing, and gives the caller no sign of it, when the path is empty or runs through a
// leaf. A new node gets its value before it joins the tree.
template <typename V>
void CPropertyManager::SetValue(std::string_view path, typename V::value_type value, bool defaultLayer) {
    std::string_view leafName;
    CDataPropertyContainer* container = CreatingWalk(path, leafName);
    if (!container) return;
    CDataProperty* node = container->FindChild(leafName);
    std::unique_ptr<CDataProperty> created;
    if (!node) {
        created = std::make_unique<CDataProperty>(std::string(leafName));
        node = created.get();
    }
    auto held = std::make_unique<V>(std::move(value));
    if (defaultLayer) node->SetDefaultValue(std::move(held));
    else node->SetUserValue(std::move(held));
    if (created) container->AddChild(std::move(created));
}

// The type must match exactly: a value stored by SetInt is not converted for GetInt64. On false,
// out keeps what it held, so a caller can preload its own default.
template <typename V>
bool CPropertyManager::GetValue(std::string_view path, typename V::value_type& out, bool defaultLayer) {
    const IDataPropertyValue* value = Query(path, defaultLayer);
    if (!value || value->Tag() != V::kTag) return false;
    out = static_cast<const V*>(value)->m_value;
    return true;
}

// The comparison uses Query, fallback included. Setting "S/p/v" to 5 while only "S/v" holds 5
// therefore writes nothing and creates no node, and "S/p/v" goes on following later changes of
// "S/v".
template <typename V>
void CPropertyManager::SetValueIfDifferent(std::string_view path, typename V::value_type value, bool defaultLayer) {
    if (SameValue<V>(Query(path, defaultLayer), value)) return;
    SetValue<V>(path, std::move(value), defaultLayer);
}

// Builds the setter, the getter and the IfDifferent setter of a type. CONV turns the argument into
// the stored type: string views are copied into strings the value owns, numbers pass through
// QV_SAME unchanged.
#define QV_PROPERTY_ACCESSORS(NAME, CLASS, ARG, CONV)                                                  \
    void CPropertyManager::Set##NAME(std::string_view path, ARG value, bool defaultLayer) {            \
        SetValue<CLASS>(path, CONV(value), defaultLayer);                                              \
    }                                                                                                  \
    bool CPropertyManager::Get##NAME(std::string_view path, CLASS::value_type& out, bool defaultLayer) { \
        return GetValue<CLASS>(path, out, defaultLayer);                                               \
    }                                                                                                  \
    void CPropertyManager::Set##NAME##IfDifferent(std::string_view path, ARG value, bool defaultLayer) { \
        SetValueIfDifferent<CLASS>(path, CONV(value), defaultLayer);                                   \
    }

#define QV_SAME(v) (v)
QV_PROPERTY_ACCESSORS(Int, SIntDataValue, int32_t, QV_SAME)
QV_PROPERTY_ACCESSORS(UInt, SUIntDataValue, uint32_t, QV_SAME)
QV_PROPERTY_ACCESSORS(Hex, SHexDataValue, uint32_t, QV_SAME)
QV_PROPERTY_ACCESSORS(Int64, SInt64DataValue, int64_t, QV_SAME)
QV_PROPERTY_ACCESSORS(UInt64, SUInt64DataValue, uint64_t, QV_SAME)
QV_PROPERTY_ACCESSORS(Hex64, SHex64DataValue, uint64_t, QV_SAME)
QV_PROPERTY_ACCESSORS(Float, SFloatDataValue, double, QV_SAME)
QV_PROPERTY_ACCESSORS(String, SStringDataValue, std::string_view, std::string)
QV_PROPERTY_ACCESSORS(StringW, SStringWDataValue, std::u16string_view, std::u16string)
QV_PROPERTY_ACCESSORS(XML, SXMLDataValue, std::string_view, std::string)
#undef QV_SAME
#undef QV_PROPERTY_ACCESSORS

// --- the settings XML ---------------------------------------------------------

void CPropertyManager::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
        case kTopConfig:
            if (!reader.IsEmptyElement()) reader.ReadChildren(this);
            break;
        case kTopUserDefault: {
            uint8_t layer = kDefaultLayer;
            // The context holds the address of a local, so the pop must come before the block
            // ends. Without it a later user element would find a context and not push its own
            // layer.
            reader.PushContext(&layer);
            reader.ReadChildren(this);
            reader.PopContext();
            break;
        }
        case kTopUser: {
            uint8_t layer = kUserLayer;
            // Inside userdefault a context is already there and is kept, so the same user element
            // fills the default layer there and the user layer elsewhere.
            const bool push = !reader.HasContext();
            if (push) reader.PushContext(&layer);
            reader.ReadChildren(m_root.get());
            if (push) reader.PopContext();
            break;
        }
        case kTopServer: {
            uint8_t layer = kUserLayer;
            reader.PushContext(&layer);
            CDataProperty* server = m_root->FindChild("Server");
            // Read straight into the Server container under the user layer, even inside
            // userdefault. Without such a container the children are not read here.
            if (server && server->AsContainer()) reader.ReadChildren(server->AsContainer());
            reader.PopContext();
            break;
        }
        case kTopPlugins: {
            const std::string& text = reader.ReadTextToken();
            if (!text.empty() && m_pluginListReader) m_pluginListReader(text);
            break;
        }
        default: break;  // any other top-level element is skipped
    }
}

// Puts the whole tree under one user element, which OnElement reads back into the root. The plugin
// list gets no element here.
void CPropertyManager::Write(IDataWriter& writer) {
    writer.BeginElement(kTopUser);
    writer.WriteObject(*m_root);
    writer.EndElement();
}

int32_t CPropertyManager::ReadText(std::string_view text) {
    CXMLDataReader reader(text);
    reader.ReadElement(this);
    return reader.GetError();
}

int32_t CPropertyManager::LoadProfile(std::string_view text) {
    // Cleared first, so a user value absent from the new text does not survive from the old
    // profile. The clearing is not undone when ReadText returns an error.
    ClearUserValues("");
    return ReadText(text);
}

int32_t CPropertyManager::LoadServerProfile(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == '\n' || text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    return LoadProfile(text.substr(i));
}

int32_t CPropertyManager::LoadDefaults(std::string_view resource) {
    std::string wrapped;
    // The two wrappers take 21 and 23 characters, 44 together, so the 64 spare ones cover them
    // without a second allocation.
    wrapped.reserve(resource.size() + 64);
    // The wrapping makes OnElement push the default layer before it meets a user element of the
    // resource.
    wrapped.append("<config><userdefault>").append(resource).append("</userdefault></config>");
    return ReadText(wrapped);
}

std::string CPropertyManager::SaveProfile() {
    CXMLDataWriter writer;
    writer.WriteObject(*this);
    return writer.GetText();
}
