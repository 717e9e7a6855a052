/*
 * Declares the settings tree twice: an abstract interface for callers and one final class that
 * implements it. Every operation on a value names its property by a path and works through a typed
 * method. That class is also the callback of the data reader and the data writer, so the same
 * object that answers queries can be handed to them when a profile is read or written. The two
 * load functions and the merge report an int32_t code, while saving returns the text itself.
 */
#pragma once
// The single configuration tree of the viewer. Values are addressed by paths of
// names separated by "/" or "\", typed, each property holding a default layer
// and a user layer; a value missing below an overlay container or a plain
// container is looked for in the nearest section above it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "settings/DataProperty.h"

// Inheriting both callbacks puts GetTable, OnElement and Write into the contract, so an
// implementation has to supply the reading and writing hooks along with the path operations.
class IPropertyManager : public IDataReaderCallback, public IDataWriterCallback {
public:
    // Virtual so that an implementation deleted through a pointer to this interface runs its own
    // destructor.
    virtual ~IPropertyManager() = default;

    // A string_view owns nothing, here and in the methods below: the text behind a path has to
    // stay alive for the whole call. This query and ClearUserValues take no layer flag because the
    // user layer is fixed by what they do.
    virtual bool HasUserValues(std::string_view path) = 0;
    virtual void ClearUserValues(std::string_view path) = 0;
    // Asked of one layer at a time, unlike Exists and HasValue, which take no layer.
    virtual bool IsMissing(std::string_view path, bool defaultLayer) = 0;
    virtual void SetInherit(std::string_view path) = 0;
    // Dirty state is asked for and cleared by path, not through one flag for the whole manager.
    virtual bool IsDirty(std::string_view path) = 0;
    virtual void ClearDirty(std::string_view path) = 0;
    virtual bool Exists(std::string_view path) = 0;
    virtual bool HasValue(std::string_view path) = 0;
    // The code is a plain int32_t, so the compiler accepts numbers outside EPropertyType; the bool
    // result is how a caller learns whether the call succeeded.
    virtual bool Create(std::string_view path, int32_t typeCode) = 0;
    virtual void Remove(std::string_view path) = 0;

    // The layer flag has no default value in these setters, so every call has to state which layer
    // it means. They return nothing, so a caller that needs to know the outcome has to query the
    // path afterwards.
    virtual void SetInt(std::string_view path, int32_t value, bool defaultLayer) = 0;
    virtual void SetUInt(std::string_view path, uint32_t value, bool defaultLayer) = 0;
    // SetHex and SetUInt take the same C++ types, so overloads of one name could not be told
    // apart. The method name carries the property type instead; the same goes for the 64-bit pair
    // and for SetString and SetXML.
    virtual void SetHex(std::string_view path, uint32_t value, bool defaultLayer) = 0;
    virtual void SetInt64(std::string_view path, int64_t value, bool defaultLayer) = 0;
    virtual void SetUInt64(std::string_view path, uint64_t value, bool defaultLayer) = 0;
    virtual void SetHex64(std::string_view path, uint64_t value, bool defaultLayer) = 0;
    // Takes a double despite its name, so a caller's double is not narrowed to float on the way
    // in.
    virtual void SetFloat(std::string_view path, double value, bool defaultLayer) = 0;
    virtual void SetString(std::string_view path, std::string_view value, bool defaultLayer) = 0;
    virtual void SetStringW(std::string_view path, std::u16string_view value, bool defaultLayer) = 0;
    virtual void SetXML(std::string_view path, std::string_view value, bool defaultLayer) = 0;

    // The result and the value travel separately: a stored 0 can be returned as true with out = 0,
    // which differs from false. Test the result before using out.
    virtual bool GetInt(std::string_view path, int32_t& out, bool defaultLayer) = 0;
    virtual bool GetUInt(std::string_view path, uint32_t& out, bool defaultLayer) = 0;
    virtual bool GetHex(std::string_view path, uint32_t& out, bool defaultLayer) = 0;
    virtual bool GetInt64(std::string_view path, int64_t& out, bool defaultLayer) = 0;
    virtual bool GetUInt64(std::string_view path, uint64_t& out, bool defaultLayer) = 0;
    virtual bool GetHex64(std::string_view path, uint64_t& out, bool defaultLayer) = 0;
    virtual bool GetFloat(std::string_view path, double& out, bool defaultLayer) = 0;
    virtual bool GetString(std::string_view path, std::string& out, bool defaultLayer) = 0;
    virtual bool GetStringW(std::string_view path, std::u16string& out, bool defaultLayer) = 0;
    virtual bool GetXML(std::string_view path, std::string& out, bool defaultLayer) = 0;

    // Same parameters as the plain setters, one for each value type. The void result does not tell
    // the caller whether the value differed.
    virtual void SetIntIfDifferent(std::string_view path, int32_t value, bool defaultLayer) = 0;
    virtual void SetUIntIfDifferent(std::string_view path, uint32_t value, bool defaultLayer) = 0;
    virtual void SetHexIfDifferent(std::string_view path, uint32_t value, bool defaultLayer) = 0;
    virtual void SetInt64IfDifferent(std::string_view path, int64_t value, bool defaultLayer) = 0;
    virtual void SetUInt64IfDifferent(std::string_view path, uint64_t value, bool defaultLayer) = 0;
    virtual void SetHex64IfDifferent(std::string_view path, uint64_t value, bool defaultLayer) = 0;
    virtual void SetFloatIfDifferent(std::string_view path, double value, bool defaultLayer) = 0;
    virtual void SetStringIfDifferent(std::string_view path, std::string_view value, bool defaultLayer) = 0;
    virtual void SetStringWIfDifferent(std::string_view path, std::u16string_view value, bool defaultLayer) = 0;
    virtual void SetXMLIfDifferent(std::string_view path, std::string_view value, bool defaultLayer) = 0;
};

// Type codes of IPropertyManager::Create.
enum EPropertyType : int32_t {
    // The numbers are written out because Create receives them as plain integers. Inserting a name
    // or renumbering would change the meaning of any number already passed or kept elsewhere.
    kPropInt = 0,
    kPropInt64 = 1,
    kPropUInt = 2,
    kPropUInt64 = 3,
    kPropHex = 4,
    kPropHex64 = 5,
    kPropFloat = 6,
    kPropString = 7,
    kPropStringW = 8,
    kPropXML = 9,
    // 10 is not assigned: the value types end at 9 and the structural nodes run from 11 to 14.
    kPropContainer = 11,
    kPropSection = 12,
    kPropOverlay = 13,
    kPropUnsavedSection = 14,
};

// Can be neither copied nor moved: the unique_ptr member deletes the copy operations, and the
// declared destructor keeps the compiler from generating moves. Share it by pointer or reference.
class CPropertyManager final : public IPropertyManager {
public:
    CPropertyManager();
    ~CPropertyManager() override;

    ITagLookUpTableBase* GetTable(int which) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    bool HasUserValues(std::string_view path) override;
    void ClearUserValues(std::string_view path) override;
    bool IsMissing(std::string_view path, bool defaultLayer) override;
    void SetInherit(std::string_view path) override;
    bool IsDirty(std::string_view path) override;
    void ClearDirty(std::string_view path) override;
    bool Exists(std::string_view path) override;
    bool HasValue(std::string_view path) override;
    bool Create(std::string_view path, int32_t typeCode) override;
    void Remove(std::string_view path) override;

    void SetInt(std::string_view path, int32_t value, bool defaultLayer) override;
    void SetUInt(std::string_view path, uint32_t value, bool defaultLayer) override;
    void SetHex(std::string_view path, uint32_t value, bool defaultLayer) override;
    void SetInt64(std::string_view path, int64_t value, bool defaultLayer) override;
    void SetUInt64(std::string_view path, uint64_t value, bool defaultLayer) override;
    void SetHex64(std::string_view path, uint64_t value, bool defaultLayer) override;
    void SetFloat(std::string_view path, double value, bool defaultLayer) override;
    void SetString(std::string_view path, std::string_view value, bool defaultLayer) override;
    void SetStringW(std::string_view path, std::u16string_view value, bool defaultLayer) override;
    void SetXML(std::string_view path, std::string_view value, bool defaultLayer) override;

    bool GetInt(std::string_view path, int32_t& out, bool defaultLayer) override;
    bool GetUInt(std::string_view path, uint32_t& out, bool defaultLayer) override;
    bool GetHex(std::string_view path, uint32_t& out, bool defaultLayer) override;
    bool GetInt64(std::string_view path, int64_t& out, bool defaultLayer) override;
    bool GetUInt64(std::string_view path, uint64_t& out, bool defaultLayer) override;
    bool GetHex64(std::string_view path, uint64_t& out, bool defaultLayer) override;
    bool GetFloat(std::string_view path, double& out, bool defaultLayer) override;
    bool GetString(std::string_view path, std::string& out, bool defaultLayer) override;
    bool GetStringW(std::string_view path, std::u16string& out, bool defaultLayer) override;
    bool GetXML(std::string_view path, std::string& out, bool defaultLayer) override;

    void SetIntIfDifferent(std::string_view path, int32_t value, bool defaultLayer) override;
    void SetUIntIfDifferent(std::string_view path, uint32_t value, bool defaultLayer) override;
    void SetHexIfDifferent(std::string_view path, uint32_t value, bool defaultLayer) override;
    void SetInt64IfDifferent(std::string_view path, int64_t value, bool defaultLayer) override;
    void SetUInt64IfDifferent(std::string_view path, uint64_t value, bool defaultLayer) override;
    void SetHex64IfDifferent(std::string_view path, uint64_t value, bool defaultLayer) override;
    void SetFloatIfDifferent(std::string_view path, double value, bool defaultLayer) override;
    void SetStringIfDifferent(std::string_view path, std::string_view value, bool defaultLayer) override;
    void SetStringWIfDifferent(std::string_view path, std::u16string_view value, bool defaultLayer) override;
    void SetXMLIfDifferent(std::string_view path, std::string_view value, bool defaultLayer) override;

    // The node at a path, or null.
    CDataProperty* Find(std::string_view path);
    // The value the layered query (with its fallback) gives for a path, or null.
    const IDataPropertyValue* Query(std::string_view path, bool defaultLayer);
    // Dereferences m_root without a test, so the tree has to exist whenever this is called. The
    // reference leads to the live container, not a copy: changes made through it are changes to
    // the settings.
    CDataPropertyContainer& Root() { return *m_root; }

    // Where the text of a profile's "plugins" element goes (the plug-in host).
    void SetPluginListReader(std::function<void(const std::string&)> reader) { m_pluginListReader = std::move(reader); }

    // Clears the user layer (sparing "Local") and reads a settings text into the
    // tree. Returns the reader's error code (0 when the whole text was read);
    // what was read before an error stays.
    int32_t LoadProfile(std::string_view text);
    // Reads the built-in defaults (one "user" element) into the default layer.
    int32_t LoadDefaults(std::string_view resource);
    // Reads the profile delivered by the server: leading blanks and line breaks
    // are dropped first.
    int32_t LoadServerProfile(std::string_view text);
    // Reads a settings text over the user layer as it stands: its values
    // replace those they name, every other value stays.
    int32_t MergeProfile(std::string_view text) { return ReadText(text); }
    // The "user" element holding every node that carries user values.
    std::string SaveProfile();

private:
    // V stands only inside V::value_type, from which C++ cannot deduce it, so each call has to
    // name it, as in SetValue<V>(path, value, layer). That lets two property types share one C++
    // value type and still be told apart.
    template <typename V>
    void SetValue(std::string_view path, typename V::value_type value, bool defaultLayer);
    template <typename V>
    bool GetValue(std::string_view path, typename V::value_type& out, bool defaultLayer);
    template <typename V>
    void SetValueIfDifferent(std::string_view path, typename V::value_type value, bool defaultLayer);

    // Gives two results: the container as return value and a name through leafName. leafName is a
    // view, so it may be used only while the text it points into is alive.
    CDataPropertyContainer* CreatingWalk(std::string_view path, std::string_view& leafName);
    // MergeProfile is nothing but a call to this and promises to keep values the text does not
    // name. Clearing the user layer therefore must not move in here; it belongs to LoadProfile.
    int32_t ReadText(std::string_view text);

    // Held by value, so a pointer to it stays good as long as the manager lives.
    SStringTagLookUpTable m_topTable;
    // Sole owner of the root container. The reference given out by Root does not keep it alive and
    // must not outlast it.
    std::unique_ptr<CDataPropertyContainer> m_root;
    std::function<void(const std::string&)> m_pluginListReader;
};
