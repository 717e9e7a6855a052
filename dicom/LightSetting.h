#pragma once
// One window/level setting of an image ("light setting"): a window, or a VOI
// look-up table whose width and centre are the table's equivalent window.
#include <string>

class CLUTInfo;

class CLightSetting {
public:
    enum Kind : int { kFixed = 0, kFromObject = 2 };

    CLightSetting() = default;
    explicit CLightSetting(std::string name, double width = 0.0, double centre = 0.0, int kind = kFixed);
    // Same name, window, kind and a counted reference to the same curve.
    CLightSetting(const CLightSetting& other);
    CLightSetting& operator=(const CLightSetting& other);
    ~CLightSetting();

    // Takes a counted reference to `curve` (may be null) and drops the old.
    void SetCurve(CLUTInfo* curve);
    // Takes over the caller's reference to `curve`.
    void AdoptCurve(CLUTInfo* curve);
    CLUTInfo* GetCurve() const { return m_curve; }
    // Copies window and curve (not the name): the curve's equivalent window
    // when it has one.
    void CopyValuesFrom(const CLightSetting& other);

    std::string name;
    double width = 0.0;
    double centre = 0.0;
    int kind = kFixed;

private:
    CLUTInfo* m_curve = nullptr;
};
