#pragma once
// Free texts placed on the image: CAnnText (typed in the annotation text
// editor when it is placed and through "Edit text"), CAnnFignr (the figure
// number under which the image is cited in its study's report; written as
// a plain text) and CAnnTextOverlay (a text of a presentation state, placed
// from its bounding box or anchor, never edited).
#include <string>
#include <string_view>
#include <utility>

#include "annotations/Annotation.h"

// The last figure number cited so far and the next one. These stand in for
// the report's own figure counter until the reports carry it.
int NextFigureNumber();
void NoteFigureNumber(int n);

class CAnnText : public CAnnotation {
public:
    int GetKind() const override { return kAnnText; }
    void Draw(gfx::CGraphics& g, double scale) override;
    POINT GetPoint1() const override { return POINT{m_origin.x + m_rel1.x, m_origin.y + m_rel1.y}; }
    void SetPoint1(POINT p) override { m_rel1 = POINT{p.x - m_origin.x, p.y - m_origin.y}; }
    POINT GetPoint2(int) const override { return POINT{m_origin.x + m_rel2.x, m_origin.y + m_rel2.y}; }
    void SetPoint2(POINT p) override { m_rel2 = POINT{p.x - m_origin.x, p.y - m_origin.y}; }
    void UpdateMeasurement() override;
    RECT GetBounds() const override;
    void BeginDrag(int part) override;
    int HitTestPart(POINT screen, bool select, bool create) override;
    void DragTo(POINT screen, int part, RECT& dirty) override;
    // 0 kept, 1 its centre lies outside the image; an empty text waits for
    // the editor (TakeEditRequest), which runs from the message loop.
    int FinishCreation() override;
    bool IsEmpty() const override { return m_text.empty(); }
    void SaveState() override;
    void RestoreState() override;
    std::string WriteLine(bool relative) override;
    bool ReadLine(int version, std::string_view line, bool notify) override;
    int GetEditMenuTextId() const override { return CanEditText() ? 42232 : 0; }
    // Runs the annotation text editor over the tile's view; true when the
    // text was set.
    bool Edit() override;

    virtual bool CanEditText() const { return true; }
    const std::string& GetText() const { return m_text; }
    void SetText(const std::string& text) { m_text = text; }
    // The text's screen rectangle, shifted by the view's orientation code so
    // that the text keeps its place when the view turns; the answer is the
    // escapement in tenths of a degree (0).
    virtual int GetTextRect(RECT* out) const;
    void SetTextExtent(SIZE s) { m_textExtent = s; }
    bool TakeEditRequest() override { return std::exchange(m_awaitingText, false); }

protected:
    std::string WriteTextLine(const char* keyword, bool relative);

    std::string m_text;
    SIZE m_textExtent{};
    bool m_awaitingText = false;
};

// Created as kind 12 with the report's next figure number; afterwards a text.
class CAnnFignr final : public CAnnText {
public:
    // Shows n; the tile's figure number becomes n.
    void SetFigureNumber(int n);
};

class CAnnTextOverlay final : public CAnnText {
public:
    CAnnTextOverlay();
    int GetKind() const override { return kAnnTextOverlay; }
    bool CanEditText() const override { return false; }
    std::string WriteLine(bool relative) override;
    // Scales display-fraction boxes and anchors (units 1) by the image size
    // and takes the origin from the box, else the anchor, else (0, 0).
    void PlaceOverlay(SIZE imageSize);

    bool m_hasBox = false;
    int m_boxUnits = 2;
    double m_boxTopLeft[2] = {0, 0}, m_boxBottomRight[2] = {0, 0};
    int m_justification = 0;
    bool m_hasAnchor = false;
    int m_anchorUnits = 2;
    double m_anchorPoint[2] = {0, 0};
    bool m_anchorVisible = false;
};
