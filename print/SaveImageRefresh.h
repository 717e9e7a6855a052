#pragma once
// What an image's download pump holds while the save-image preview shows
// "Downloading...": its completion (on the pump's worker) posts the figure
// to the panel's window, which repaints when that figure is shown. The post
// happens under the record's lock, and the panel withdraws the record under
// the same lock before it goes: once `Forget` has returned nothing is posted
// any more, even by a completion that had already begun.
#include <atomic>
#include <functional>
#include <mutex>

#include "dicom/ImageRecordServices.h"
#include "platform/Window.h"

class CFigureData;

class SSaveImagePanelRefreshingData final : public IImagePumpCallback {
public:
    // Posts the figure to the window (the program's PostMessage; a test's own).
    using FPost = std::function<void(HWND window, CFigureData* figure)>;
    SSaveImagePanelRefreshingData(HWND window, CFigureData* figure, FPost post)
        : m_window(window), m_figure(figure), m_post(std::move(post)) {}

    void AddRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    void OnPumpCompleted() override {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_window != nullptr && m_post) m_post(m_window, m_figure);
    }
    // After it returns no completion posts to the window.
    void Forget() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_window = nullptr;
    }
    CFigureData* Figure() const { return m_figure; }

private:
    ~SSaveImagePanelRefreshingData() = default;
    std::mutex m_lock;
    HWND m_window;
    CFigureData* const m_figure;
    FPost m_post;
    std::atomic<int> m_refs{0};
};
