#pragma once
// Observable values. An SInputData holds a value and the holders bound to it;
// setting a different value tells every bound holder's owner (through
// IInputDataCallback) except the holder the change came through, so an
// object never hears of its own changes. Used on the user-interface thread.

#include <algorithm>
#include <cstdint>
#include <vector>

class IInputDataCallback {
public:
    // id: the data id of the value that changed; bit 31 may be set by some
    // setters, so receivers clear it before comparing.
    virtual void OnInputDataChanged(uint32_t id) = 0;

protected:
    ~IInputDataCallback() = default;
};

template <class T>
class SDataInputHolder;

template <class T>
class SInputData {
public:
    explicit SInputData(uint32_t id, T value = T{}) : m_id(id), m_value(value) {}
    SInputData(const SInputData&) = delete;
    SInputData& operator=(const SInputData&) = delete;
    ~SInputData() {
        for (SDataInputHolder<T>* holder : m_holders) holder->m_data = nullptr;
    }

    uint32_t GetId() const { return m_id; }
    const T& Get() const { return m_value; }
    // A value equal to the stored one tells nobody.
    void Set(const T& value, SDataInputHolder<T>* except = nullptr) {
        if (m_value == value) return;
        m_value = value;
        Notify(except);
    }
    // Tells every holder's owner except the one of `except`.
    void Notify(SDataInputHolder<T>* except = nullptr) {
        // A callback may bind or unbind holders; walk a copy.
        const std::vector<SDataInputHolder<T>*> holders = m_holders;
        for (SDataInputHolder<T>* holder : holders) {
            if (holder == except || !holder->m_owner) continue;
            if (std::find(m_holders.begin(), m_holders.end(), holder) == m_holders.end()) continue;
            holder->m_owner->OnInputDataChanged(m_id);
        }
    }
    size_t HolderCount() const { return m_holders.size(); }

private:
    friend class SDataInputHolder<T>;
    uint32_t m_id;
    T m_value;
    std::vector<SDataInputHolder<T>*> m_holders;
};

template <class T>
class SDataInputHolder {
public:
    explicit SDataInputHolder(IInputDataCallback* owner = nullptr) : m_owner(owner) {}
    SDataInputHolder(const SDataInputHolder&) = delete;
    SDataInputHolder& operator=(const SDataInputHolder&) = delete;
    ~SDataInputHolder() { Unbind(); }

    void Bind(SInputData<T>* data) {
        if (data == m_data) return;
        Unbind();
        m_data = data;
        if (m_data) m_data->m_holders.push_back(this);
    }
    void Unbind() {
        if (!m_data) return;
        auto& holders = m_data->m_holders;
        holders.erase(std::remove(holders.begin(), holders.end(), this), holders.end());
        m_data = nullptr;
    }
    SInputData<T>* GetData() const { return m_data; }
    bool IsBound() const { return m_data != nullptr; }
    T Get() const { return m_data ? m_data->Get() : T{}; }
    // Changes the bound value without telling this holder's owner.
    void Set(const T& value) {
        if (m_data) m_data->Set(value, this);
    }

private:
    friend class SInputData<T>;
    IInputDataCallback* m_owner;
    SInputData<T>* m_data = nullptr;
};
