#pragma once
// Nodes of the settings tree: the leaf CDataProperty with a default and a user
// layer, and the container CDataPropertyContainer with its named children.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "settings/DataPropertyValue.h"
#include "settings/TagLookUpTable.h"

class CDataPropertyContainer;

// Layer flags: the byte a reader finds on top of its context stack, and the
// argument of the layered queries.
enum : uint8_t { kUserLayer = 0, kDefaultLayer = 1 };

class CDataProperty : public IDataReaderCallback, public IDataWriterCallback {
public:
    explicit CDataProperty(std::string name);
    virtual ~CDataProperty();
    CDataProperty(const CDataProperty&) = delete;
    CDataProperty& operator=(const CDataProperty&) = delete;

    ITagLookUpTableBase* GetTable(int which) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    virtual void AddUserValues(uint32_t count);
    virtual void RemoveUserValues(uint32_t count);
    virtual void SetParent(CDataPropertyContainer* parent);
    virtual bool IsLocalOnly() const { return false; }
    virtual bool HasUserValues() const { return m_user != nullptr; }
    virtual CDataProperty* FindChild(std::string_view) { return nullptr; }
    virtual void ClearUserValues() { SetUserValue(nullptr); }
    virtual bool IsMissing(bool defaultLayer) const;
    virtual void SetInherit();
    virtual bool IsSaved() const { return true; }
    virtual void MarkDirty();
    virtual void ClearDirty() { m_dirty = false; }
    virtual CDataPropertyContainer* AsContainer() { return nullptr; }

    // Both take ownership of the value passed (null clears the layer).
    void SetDefaultValue(std::unique_ptr<IDataPropertyValue> value);
    void SetUserValue(std::unique_ptr<IDataPropertyValue> value);
    // The value a query of that layer sees here, or null.
    const IDataPropertyValue* GetEffectiveValue(bool defaultLayer) const;

    const std::string& Name() const { return m_name; }
    const IDataPropertyValue* DefaultValue() const { return m_default.get(); }
    const IDataPropertyValue* UserValue() const { return m_user.get(); }
    CDataPropertyContainer* Parent() const { return m_parent; }
    bool IsDirty() const { return m_dirty; }

protected:
    // The number of user values this node passes up to its parent.
    virtual uint32_t UserValueWeight() const { return m_user ? 1 : 0; }
    void ReadIntoLayer(IDataReader& reader, int32_t tag);
    static bool ReaderLayerIsDefault(IDataReader& reader);

    std::string m_name;
    std::unique_ptr<IDataPropertyValue> m_default;
    std::unique_ptr<IDataPropertyValue> m_user;
    CDataPropertyContainer* m_parent = nullptr;
    bool m_dirty = false;

    friend class CDataPropertyContainer;
};

class CDataPropertyContainer final : public CDataProperty, public SStringTagLookUpTable {
public:
    enum EKind : int32_t { kPlain = 0, kSection = 1, kOverlay = 2 };

    CDataPropertyContainer(std::string name, int32_t kind);
    ~CDataPropertyContainer() override;

    ITagLookUpTableBase* GetTable(int which) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    void AddUserValues(uint32_t count) override;
    void RemoveUserValues(uint32_t count) override;
    bool IsLocalOnly() const override { return m_localOnly; }
    bool HasUserValues() const override { return m_userCount > 0 || m_user != nullptr; }
    CDataProperty* FindChild(std::string_view name) override;
    void ClearUserValues() override;
    bool IsSaved() const override { return m_saved; }
    void ClearDirty() override;
    CDataPropertyContainer* AsContainer() override { return this; }

    // An unknown name met while reading becomes a new leaf child.
    int32_t FindTag(std::string_view name) override;

    void AddChild(std::unique_ptr<CDataProperty> property);
    // Detaches the child and hands it back to the caller.
    std::unique_ptr<CDataProperty> RemoveChild(CDataProperty* property);

    int32_t Kind() const { return m_kind; }
    void SetLocalOnly(bool on) { m_localOnly = on; }
    void SetSaved(bool on) { m_saved = on; }
    uint32_t UserValueCount() const { return m_userCount; }
    const std::vector<std::unique_ptr<CDataProperty>>& Children() const { return m_children; }

protected:
    uint32_t UserValueWeight() const override { return m_userCount + (m_user ? 1 : 0); }

private:
    int32_t m_kind;
    bool m_localOnly = false;
    bool m_saved = true;
    std::vector<std::unique_ptr<CDataProperty>> m_children;
    std::unordered_map<std::string_view, int32_t> m_childIndex;  // keys point into the children's names
    uint32_t m_userCount = 0;
};
