#pragma once
// CLUTInfo: one modality LUT or VOI LUT as the images of a study share it.
// Counted (starts at 1, the last Release deletes it). The entries are kept as
// 32-bit values whatever the descriptor's bits, so 8-bit, 16-bit and the
// image record's 32-bit modality tables read alike.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CLUTInfo {
public:
    static constexpr int32_t kMaxEntries = 65536;

    // A table from its descriptor and data as the LUT item reader keeps them:
    // one byte per entry for 8 bits or fewer, else one 16-bit word per entry
    // (host order). An entry count of 0 stands for 65536 entries. Null when
    // the descriptor is not usable (count outside 1..65536, bits outside
    // 1..16) or the data hold fewer entries than the descriptor names.
    static CLUTInfo* Create(int32_t entryCount, int32_t firstMapped, int32_t bits, const uint8_t* data,
                            size_t bytes, std::string explanation = {}, std::string lutType = {});
    // A table of the given values (1..65536 of them); null otherwise.
    static CLUTInfo* FromValues(int32_t firstMapped, int32_t bits, std::vector<int32_t> values,
                                std::string explanation = {}, std::string lutType = {});

    CLUTInfo(const CLUTInfo&) = delete;
    CLUTInfo& operator=(const CLUTInfo&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    int32_t GetCount() const { return static_cast<int32_t>(m_values.size()); }
    int32_t GetFirstMapped() const { return m_firstMapped; }
    int32_t GetBits() const { return m_bits; }
    const int32_t* GetData() const { return m_values.data(); }
    int32_t First() const { return m_values.front(); }
    int32_t Last() const { return m_values.back(); }
    // The entry at `index`, held to the first and last entry outside the table.
    int32_t AtClamped(int64_t index) const {
        if (index <= 0) return m_values.front();
        if (index >= static_cast<int64_t>(m_values.size())) return m_values.back();
        return m_values[static_cast<size_t>(index)];
    }
    const std::string& GetExplanation() const { return m_explanation; }
    const std::string& GetLUTType() const { return m_lutType; }

    // The window that the table stands for: a least-squares line through
    // the table between its flat ends, from where it meets the first value
    // to where it meets the last (whole numbers); a flat table's window is
    // its input range.
    double GetWindowWidth() const { return m_windowWidth; }
    double GetWindowCentre() const { return m_windowCentre; }

    // -1 marks a modality LUT of an image whose stored values run backwards;
    // the display table then uses rescale slope and intercept instead.
    int32_t GetDirection() const { return m_direction.load(std::memory_order_relaxed); }
    void SetDirection(int32_t direction) { m_direction.store(direction, std::memory_order_relaxed); }

    // Same descriptor, texts and entries.
    bool IsEqual(const CLUTInfo& other) const;

private:
    CLUTInfo(int32_t firstMapped, int32_t bits, std::vector<int32_t> values, std::string explanation,
             std::string lutType);
    ~CLUTInfo() = default;
    void DeriveWindow();

    std::atomic<int32_t> m_refs{1};
    int32_t m_firstMapped = 0;
    int32_t m_bits = 0;
    std::vector<int32_t> m_values;
    std::string m_explanation;
    std::string m_lutType;
    double m_windowWidth = 0.0;
    double m_windowCentre = 0.0;
    std::atomic<int32_t> m_direction{1};
};

// Holds one reference for a scope (or a member's lifetime).
class CLUTInfoRef {
public:
    CLUTInfoRef() = default;
    // Takes over the caller's reference.
    explicit CLUTInfoRef(CLUTInfo* adopted) : m_lut(adopted) {}
    CLUTInfoRef(const CLUTInfoRef& other) : m_lut(other.m_lut) {
        if (m_lut) m_lut->AddRef();
    }
    CLUTInfoRef& operator=(CLUTInfoRef other) {
        std::swap(m_lut, other.m_lut);
        return *this;
    }
    ~CLUTInfoRef() {
        if (m_lut) m_lut->Release();
    }
    CLUTInfo* get() const { return m_lut; }
    CLUTInfo* operator->() const { return m_lut; }
    CLUTInfo& operator*() const { return *m_lut; }
    explicit operator bool() const { return m_lut != nullptr; }

private:
    CLUTInfo* m_lut = nullptr;
};
