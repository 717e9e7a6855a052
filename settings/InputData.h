#pragma once
// Observable values. An SInputData holds a value and an ordered list of
// holders; a holder attaches one observer (IInputDataCallback) to one value.
// Setting a different value tells every holder except the one the change
// came through, so an object never hears of its own changes. An id with bit
// 31 set in a notification means that the value's enabled flag changed.
//
// Threads: the holders of a value live on the user-interface thread. A value
// may be written from any thread; once the application has installed a
// thread bridge, a write from another thread stores the value under the
// value's lock and hands the notification to the user-interface thread, so
// no holder is told on a worker thread and no value is read while written.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

inline constexpr uint32_t kInputDataEnabledBit = 0x80000000u;

class IInputDataCallback {
public:
    // id: the data id of the value that changed; with bit 31 set its enabled
    // flag changed instead.
    virtual void OnInputDataChanged(uint32_t id) = 0;

protected:
    ~IInputDataCallback() = default;
};

class IInputDataHolderCallback : public IInputDataCallback {
public:
    // The value is being destroyed: forget it.
    virtual void OnInputDataRemoved(uint32_t id) = 0;

protected:
    ~IInputDataHolderCallback() = default;
};

// How values reach the user-interface thread. The application installs one
// (its message window posts the closure); without one, notifications run on
// the writing thread.
class IInputDataThreadBridge {
public:
    virtual bool IsUIThread() = 0;
    virtual void PostToUIThread(std::function<void()> task) = 0;

protected:
    ~IInputDataThreadBridge() = default;
};
void SetInputDataThreadBridge(IInputDataThreadBridge* bridge);
IInputDataThreadBridge* GetInputDataThreadBridge();

template <class T>
class SDataInputHolderReader;

template <class T>
class SInputData {
public:
    explicit SInputData(uint32_t id, T value = T{}) : m_id(id & ~kInputDataEnabledBit), m_value(std::move(value)) {}
    SInputData(const SInputData&) = delete;
    SInputData& operator=(const SInputData&) = delete;
    virtual ~SInputData() {
        m_alive->store(false);
        // Each holder unlinks itself when told.
        while (!m_holders.empty()) {
            IInputDataHolderCallback* holder = m_holders.front();
            holder->OnInputDataRemoved(m_id);
            if (!m_holders.empty() && m_holders.front() == holder) m_holders.erase(m_holders.begin());
        }
    }

    uint32_t GetId() const { return m_id; }
    T GetValue() const {
        std::lock_guard lock(m_valueLock);
        return m_value;
    }
    T Get() const { return GetValue(); }
    // Without the lock: for owners that only ever touch the value on the
    // user-interface thread.
    const T& Ref() const { return m_value; }

    // A value equal to the stored one tells nobody.
    virtual void SetValue(const T& value, IInputDataHolderCallback* except) {
        {
            std::lock_guard lock(m_valueLock);
            if (m_value == value) return;
            m_value = value;
        }
        if (!m_hold) NotifyFromAnyThread(except, false);
    }
    void Set(const T& value, IInputDataHolderCallback* except = nullptr) { SetValue(value, except); }

    bool IsEnabled() const { return m_enabled.load(); }
    void SetEnabled(bool enabled) {
        if (m_enabled.exchange(enabled) == enabled) return;
        if (!m_hold) NotifyFromAnyThread(nullptr, true);
    }

    // While held, changes are stored and nobody is told.
    bool IsHeld() const { return m_hold.load(); }
    void SetHold(bool hold) { m_hold.store(hold); }

    // Tells every holder but except (user-interface thread).
    void Notify(IInputDataHolderCallback* except = nullptr, bool enabledChanged = false) {
        if (m_hold) return;
        const uint32_t id = enabledChanged ? (m_id | kInputDataEnabledBit) : m_id;
        const std::vector<IInputDataHolderCallback*> holders = m_holders;  // holders may leave while told
        for (IInputDataHolderCallback* holder : holders) {
            if (holder == except) continue;
            if (std::find(m_holders.begin(), m_holders.end(), holder) == m_holders.end()) continue;
            holder->OnInputDataChanged(id);
        }
    }

    // Notify when called on the user-interface thread; from another thread
    // the holders are told there (posted), as the change of a value is.
    void NotifyOnUIThread(IInputDataHolderCallback* except = nullptr, bool enabledChanged = false) {
        NotifyFromAnyThread(except, enabledChanged);
    }

    size_t HolderCount() const { return m_holders.size(); }
    bool HasHolder(const IInputDataHolderCallback* holder) const {
        return std::find(m_holders.begin(), m_holders.end(), holder) != m_holders.end();
    }
    void AddHolder(IInputDataHolderCallback* holder) { m_holders.push_back(holder); }
    void RemoveHolder(IInputDataHolderCallback* holder) {
        auto it = std::find(m_holders.begin(), m_holders.end(), holder);
        if (it != m_holders.end()) m_holders.erase(it);
    }

private:
    void NotifyFromAnyThread(IInputDataHolderCallback* except, bool enabledChanged) {
        IInputDataThreadBridge* bridge = GetInputDataThreadBridge();
        if (!bridge || bridge->IsUIThread()) {
            Notify(except, enabledChanged);
            return;
        }
        // The value may be gone when the task runs; the flag tells.
        bridge->PostToUIThread([this, alive = m_alive, except, enabledChanged] {
            if (alive->load()) Notify(except, enabledChanged);
        });
    }

    uint32_t m_id;
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_enabled{true};
    std::vector<IInputDataHolderCallback*> m_holders;
    mutable std::mutex m_valueLock;
    T m_value;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

// A holder that reads: forwards the notifications of its source to its
// callback (none: dropped).
template <class T>
class SDataInputHolderReader : public IInputDataHolderCallback {
public:
    explicit SDataInputHolderReader(IInputDataCallback* callback = nullptr) : m_callback(callback) {}
    SDataInputHolderReader(const SDataInputHolderReader&) = delete;
    SDataInputHolderReader& operator=(const SDataInputHolderReader&) = delete;
    virtual ~SDataInputHolderReader() { SetSource(nullptr); }

    // Leaves the old source and joins the end of the new one's list.
    void SetSource(SInputData<T>* source) {
        if (source == m_source) return;
        if (m_source) m_source->RemoveHolder(this);
        m_source = source;
        if (m_source) m_source->AddHolder(this);
    }
    void Bind(SInputData<T>* source) { SetSource(source); }
    void Unbind() { SetSource(nullptr); }
    SInputData<T>* GetSource() const { return m_source; }
    SInputData<T>* GetData() const { return m_source; }
    bool IsBound() const { return m_source != nullptr; }
    T Get() const { return m_source ? m_source->GetValue() : T{}; }

    void OnInputDataChanged(uint32_t id) override {
        if (m_callback) m_callback->OnInputDataChanged(id);
    }
    void OnInputDataRemoved(uint32_t) override {
        if (m_source) m_source->RemoveHolder(this);
        m_source = nullptr;
    }

    IInputDataCallback* m_callback;

protected:
    SInputData<T>* m_source = nullptr;
};

// A holder that also writes; its own writes are not told back to it.
template <class T>
class SDataInputHolder : public SDataInputHolderReader<T> {
public:
    using SDataInputHolderReader<T>::SDataInputHolderReader;
    void Set(const T& value) {
        if (this->m_source) this->m_source->SetValue(value, this);
    }
    void SetValue(const T& value) { Set(value); }
};
