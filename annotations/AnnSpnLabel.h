#pragma once
// A spine label placed on an image (kind 13): a point on a vertebra or an
// interspace with its name in a small text box beside it, and a dashed
// leader from the point to the box while the label set shows lines (or the
// label is highlighted). A click in spine-labelling mode makes one: the
// labelling manager names it and steps to the next name; the label then
// joins its group in the document's spine label groups, which carry it to
// every image of the same frame of reference it reaches.
#include <string>
#include <string_view>

#include "annotations/AnnText.h"
#include "viewport/SpineLabelRegistry.h"

class CAnnSpnLabel final : public CAnnText, public ISpineLabel {
public:
    // Hit parts beyond the common ones.
    static constexpr int kPartPoint = 26, kPartText = 27;

    ~CAnnSpnLabel() override;
    int GetKind() const override { return kAnnSpineLabel; }
    bool CanEditText() const override { return false; }
    void Draw(gfx::CGraphics& g, double scale) override;
    // The text box: vertically centred on the text anchor, 3 pixels right of
    // it for a vertebra, left of it for an interspace.
    int GetTextRect(RECT* out) const override;
    RECT GetBounds() const override;
    void BeginDrag(int part) override;
    int HitTestPart(POINT screen, bool select, bool create) override;
    void DragTo(POINT screen, int part, RECT& dirty) override;
    // Named by the manager (which steps on), registered with the groups;
    // 3 when there is no name, 1 outside the image, else 0.
    int FinishCreation() override;
    void SaveState() override;
    void RestoreState() override;
    std::string WriteLine(bool relative) override;
    bool ReadLine(int version, std::string_view line, bool notify) override;

    // After a drag: the label's group follows its new point.
    void ApplyToGroups();
    void OnDragEnded() override {
        if (m_propagationRequest) ApplyToGroups();
    }
    // A label made by propagation: named already, no manager step; its box
    // stands beside its point, as a new label's does.
    void SetPropagated() {
        m_awaitingName = false;
        m_textAnchor = m_savedTextAnchor = m_origin;
    }

    // ISpineLabel
    CTileImg* GetLabelTile() const override { return m_tile; }
    POINT GetLabelPoint() const override { return m_origin; }
    void MoveLabelTo(POINT image) override;
    SSpineLabelLook GetLook() const override;
    void SetLook(const SSpineLabelLook& look) override;
    bool TakePropagationRequest() override;
    void SetOutOfPlane(bool on) override { m_outOfPlane = on; }
    bool IsStandAlone() const override { return m_noPatientPosition; }
    void ResetLabelNumber() override { m_number = kNoSpineLabelNumber; }

    int GetLabelType() const { return m_labelType; }
    int GetNumber() const { return m_number; }
    bool IsOutOfPlane() const { return m_outOfPlane; }
    POINT GetTextAnchor() const { return m_textAnchor; }

    // Where the leader leaves the text box: the point itself when it lies in
    // the box grown by 3, else the middle of the box's side facing it.
    POINT GetLeaderStart() const;
    // The text anchor as the view can show it: mapped to the screen and back
    // (also the saved anchor).
    void ReanchorText();

private:
    bool ShowsLeader() const;

    int m_labelType = 0;  // 0 vertebra (box to the right), 1 interspace (to the left)
    int m_sizeRegion = 0;
    int m_number = kNoSpineLabelNumber;
    bool m_awaitingName = true;
    bool m_outOfPlane = false;
    bool m_noPatientPosition = false;
    bool m_propagationRequest = false;
    POINT m_textAnchor{}, m_savedTextAnchor{};
    double m_regionSize[2] = {0, 0};
};
