#pragma once
// Tag look-up tables: every persistent class maps small integer tag ids to the
// element names it writes, and element names (long ones and short aliases) back
// to ids when it reads.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class ITagLookUpTable;

class ITagLookUpTableBase {
public:
    virtual ~ITagLookUpTableBase() = default;
    // The table as the readers and writers use it, or null for a table of
    // another kind (cheaper than a cast on every element read).
    virtual ITagLookUpTable* AsLookUpTable() { return nullptr; }
};

class ITagLookUpTable : public ITagLookUpTableBase {
public:
    ITagLookUpTable* AsLookUpTable() override { return this; }
    virtual void AddTag(int32_t id, std::string_view name) = 0;
    // The id of a name, or -1 when the table does not hold it. Not const: a
    // table may add names on demand (the property container does).
    virtual int32_t FindTag(std::string_view name) = 0;
    // The name written for an id, or null when the id has none.
    virtual const char* GetTagName(int32_t id) const = 0;
    virtual void RemoveAll() = 0;
    // Adds every written name of the other table under its id.
    virtual void AddTagsFrom(const ITagLookUpTable& other) = 0;
    // Highest id + 1 that may carry a name.
    virtual int32_t TagCount() const = 0;
};

// Storage shared by the tables: names by id, and a name map whose keys point
// into the owned strings (so the map owns no text of its own).
class CTagLookUpTable : public ITagLookUpTable {
public:
    CTagLookUpTable();
    ~CTagLookUpTable() override;
    CTagLookUpTable(const CTagLookUpTable&) = delete;
    CTagLookUpTable& operator=(const CTagLookUpTable&) = delete;

    void AddTag(int32_t id, std::string_view name) override;
    int32_t FindTag(std::string_view name) override;
    const char* GetTagName(int32_t id) const override;
    void AddTagsFrom(const ITagLookUpTable& other) override;
    int32_t TagCount() const override { return static_cast<int32_t>(m_names.size()); }

    // Forgets the name of one id (its entry becomes null); other names that
    // map to the id stay findable only if they were displaced earlier.
    void RemoveTag(int32_t id);

protected:
    void Clear();

    std::unordered_map<std::string_view, int32_t> m_map;
    std::vector<std::unique_ptr<std::string>> m_names;
    // Earlier names of ids that received a later name: still read, never written.
    std::vector<std::unique_ptr<std::string>> m_displaced;
};

// The one concrete table class.
class SStringTagLookUpTable : public CTagLookUpTable {
public:
    SStringTagLookUpTable() = default;
    // Builds a table from (id, name) pairs, in order: a later name of the same
    // id becomes its written name.
    SStringTagLookUpTable(std::initializer_list<std::pair<int32_t, const char*>> tags);
    void RemoveAll() override { Clear(); }
};
