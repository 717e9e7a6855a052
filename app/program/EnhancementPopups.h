#pragma once
// The image-enhancement tool windows of the main frames, as the enhancement
// manager drives them: one tool window per frame, made on first use next to
// the active tile's panel and owned by the frame (its attached window, which
// goes with the frame); one of them is shown at a time, bound to the active
// tile.

#include <functional>
#include <memory>
#include <vector>

#include "imaging/ImageEnhancementDlgManager.h"
#include "platform/Types.h"

class CImageProcessingContainerWnd;
class IToolbarMetrics;

class CEnhancementPopups final : public IEnhancementPopupHost {
public:
    using MetricsOf = std::function<IToolbarMetrics*(HWND frame)>;

    explicit CEnhancementPopups(CImageEnhancementDlgManager& manager);
    ~CEnhancementPopups();
    CEnhancementPopups(const CEnhancementPopups&) = delete;
    CEnhancementPopups& operator=(const CEnhancementPopups&) = delete;

    // Without metrics no window is made.
    void SetMetricsOf(MetricsOf metricsOf) { m_metricsOf = std::move(metricsOf); }

    bool IsPopupShown() override;
    void ShowPopupFor(IImageProcessingManager* tile) override;
    void BindPopupToTile(IImageProcessingManager* tile) override;
    void HidePopup() override;

    // The shown tool window (null: none).
    CImageProcessingContainerWnd* ShownTool() const;

private:
    struct SFramePopup;
    SFramePopup* FindFrame(HWND frame);
    // The slot's tool window while it still lives (null: none).
    CImageProcessingContainerWnd* Live(const SFramePopup* slot) const;

    CImageEnhancementDlgManager& m_manager;
    MetricsOf m_metricsOf;
    std::vector<std::unique_ptr<SFramePopup>> m_frames;
    SFramePopup* m_shown = nullptr;
};
