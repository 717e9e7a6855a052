#pragma once
// The spine labelling manager: the list of spine label sets, the set in use
// (the default one, or a working copy per frame of reference of the set
// whose keywords fit the image's series or study), the texts of its
// vertebrae and interspaces, the label to place next and the stepping
// after each placed label, and the "Spine tool" window. The application
// makes one at start-up and hands it the sets of the profile.
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "annotations/SpineManager.h"
#include "settings/InputData.h"

class CDcvImage;
class CSpineLabelWnd;
class IToolbarMetrics;

// The set whose keywords best match the series texts (body part, series
// description) of the image's group, or its study description; null when
// none matches. A keyword matches whole words only; the longest match
// wins, the earlier set of equals.
const SSpineLabelSet* FindSpineLabelSetForGroup(const SpineLabelSetList& sets, const CDcvImage& image);
const SSpineLabelSet* FindSpineLabelSetForStudy(const SpineLabelSetList& sets, const CDcvImage& image);
// The listed set a study description names (null: none).
const SSpineLabelSet* FindSpineLabelSetForStudyText(const SpineLabelSetList& sets, const std::string& description);
// The length of the longest keyword found as whole words in the text (0: none).
size_t LongestKeywordMatch(const std::string& text, const std::vector<std::string>& keywords);

class CSpineManager final : public ISpineManager, public IInputDataCallback {
public:
    static constexpr uint32_t kLabelIndexId = 100;
    struct SServices {
        // The image of the active panel (null: none).
        std::function<const CDcvImage*()> activeImage;
        // With no such image: the description of every study of the current
        // document, in list order (empty: no document).
        std::function<std::vector<std::string>()> studyDescriptions;
        // The toolbar metrics of the monitor under a screen point, and its
        // work area (null metrics: no window).
        std::function<IToolbarMetrics*(POINT)> metricsAt;
        std::function<RECT(POINT)> workAreaAt;
        // The main frame the window belongs to.
        std::function<HWND()> parentFrame;
        // "Reset all": every placed label of the current document goes.
        std::function<void()> removeAllLabels;
    };

    explicit CSpineManager(SServices services);
    ~CSpineManager() override;

    const std::string* GetCurrentLabelText() const override;
    int GetCurrentRegion() const override;
    int GetCurrentIndex() const override { return m_index.GetValue(); }
    int GetLabelType() const override { return m_current->labelType; }
    const float* GetSizes() const override { return m_current->sizes.data(); }
    bool GetShowLines() const override { return m_current->showLines; }
    bool GetHideAutomatically() const override { return m_current->hideAuto; }
    bool GetReverse() const override { return m_current->reverse; }
    bool GetIncludeL6() const override { return m_current->includeL6; }
    bool GetAxial() const override { return m_current->axial; }
    bool GetSagittal() const override { return m_current->sagittal; }
    bool GetCoronal() const override { return m_current->coronal; }
    bool GetAppliedPlane() const override { return m_current->applied; }
    void SetLabelType(int type) override { m_current->labelType = type; }
    void SetShowLines(bool on) override { m_current->showLines = on; }
    void SetHideAutomatically(bool on) override { m_current->hideAuto = on; }
    void SetReverse(bool on) override { m_current->reverse = on; }
    void SetIncludeL6(bool on) override;
    void SetAxial(bool on) override;
    void SetSagittal(bool on) override;
    void SetCoronal(bool on) override;
    void SetAppliedPlane(bool on) override;
    void NextLabel() override { Step(+1); }
    void PreviousLabel() override { Step(-1); }
    void ResetLabelling() override;
    void ForgetFrameSets() override;
    void ShowWindowAt(POINT screen) override;
    void HideWindow() override;
    bool IsWindowShown() const override { return m_shown; }
    void SelectSetForActiveImage() override;
    void SetSets(const SpineLabelSetList& sets) override;
    const SpineLabelSetList& GetSets() const override { return m_sets; }
    void LoadSets(IPropertyManager& tree) override;
    void SaveSets(IPropertyManager& tree) override;
    int GetPlaneMask() const override { return m_planeMask; }
    void SetPlaneMask(int mask) override { m_planeMask = mask; }

    // "Reset all" of the window: the labels go, the labelling starts afresh.
    void ResetAll();
    // The window tells of its end.
    void OnWindowDestroyed(CSpineLabelWnd* window);

    SInputData<int32_t>& LabelIndex() { return m_index; }
    const std::string& VertebraText(int index) const { return m_vertebrae[static_cast<size_t>(index)]; }
    const std::string& InterspaceText(int index) const { return m_interspaces[static_cast<size_t>(index)]; }
    const SSpineLabelSet& CurrentSet() const { return *m_current; }
    size_t FrameSetCount() const { return m_frameSets.size(); }
    CSpineLabelWnd* Window() const { return m_window.get(); }

    void OnInputDataChanged(uint32_t id) override;

private:
    // The texts of the current set's prefixes (the index stays).
    void BuildTexts();
    // The texts, then the index at the set's start, then the window.
    void BuildLabelNames();
    void Step(int delta);
    void Refresh();
    void RewritePlaneMask();

    SServices m_services;
    std::unique_ptr<CSpineLabelWnd> m_window;
    bool m_shown = false;
    std::list<std::pair<std::string, SSpineLabelSet>> m_frameSets;
    std::string m_vertebrae[30];
    std::string m_interspaces[29];
    SInputData<int32_t> m_index{kLabelIndexId, 0};
    SDataInputHolder<int32_t> m_indexHolder{this};
    SSpineLabelSet m_default;
    SSpineLabelSet* m_current = &m_default;
    SpineLabelSetList m_sets;
    int m_planeMask = 0;
};
