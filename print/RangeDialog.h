#pragma once
// The image range (dialog 42817, "Image range"): which images of a panel
// to take, a custom range by From, To and Step or the images the panel's
// tiles show ("Visible images", which greys the three numbers and fills them
// with the shown range). The mode chosen is kept in
// "Settings/Print/RangeDialogMode", written only by OK.
#include <cstddef>
#include <vector>

#include "app/dialogs/QVDialog.h"

class CPropertyManager;
class CImagePanel;

struct SImageRange {
    int from = 1, to = 1, step = 1;
};

// The 0-based positions of a list of `count` the range takes: From,
// From + Step, ... up to To, within the list (From after To: none).
std::vector<size_t> TakeRangePositions(size_t count, SImageRange range);

// The 1-based positions the panel's tiles show: the first view's image in
// the panel's list, to as many more as there are views; 1 to 1 without one.
SImageRange VisibleImageRange(const CImagePanel& panel);

class CRangeDialog final : public CQVDialog {
public:
    static constexpr int kTemplateId = 42817;
    static constexpr int kMode = 1002, kFrom = 1003, kTo = 1004, kStep = 1005;
    enum EMode { kCustom = 0, kVisible = 1 };

    // `count` images, `visible` the range the tiles show.
    CRangeDialog(IToolbarMetrics* metrics, HWND parent, CPropertyManager& settings, int count, SImageRange visible);

    // After OK: the numbers chosen (rounded).
    SImageRange Chosen() const { return m_chosen; }

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    void OnListChoice(int id) override;

private:
    void ShowMode(int mode);

    CPropertyManager& m_settings;
    int m_count;
    SImageRange m_visible;
    SImageRange m_chosen;
    int m_mode = kCustom;
};
