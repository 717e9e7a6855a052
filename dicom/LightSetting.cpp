/*
 * Manages the counted curve reference that a window setting holds. Copying, assigning and
 * destroying go through SetCurve, which adds a reference and leaves the drop of the old one to
 * AdoptCurve.
 */
#include "dicom/LightSetting.h"

#include <utility>

#include "dicom/LUTInfo.h"

CLightSetting::CLightSetting(std::string name_, double width_, double centre_, int kind_)
    : name(std::move(name_)), width(width_), centre(centre_), kind(kind_) {}

CLightSetting::CLightSetting(const CLightSetting& other)
    : name(other.name), width(other.width), centre(other.centre), kind(other.kind) {
    SetCurve(other.m_curve);
}

CLightSetting& CLightSetting::operator=(const CLightSetting& other) {
    if (this == &other) return *this;
    name = other.name;
    width = other.width;
    centre = other.centre;
    kind = other.kind;
    SetCurve(other.m_curve);
    return *this;
}

CLightSetting::~CLightSetting() { SetCurve(nullptr); }

void CLightSetting::SetCurve(CLUTInfo* curve) {
    // Setting the curve already held must leave its count alone.
    if (curve == m_curve) return;
    if (curve != nullptr) curve->AddRef();
    AdoptCurve(curve);
}

void CLightSetting::AdoptCurve(CLUTInfo* curve) {
    // Adopting the curve already held is fine too: the old reference goes and the caller's stays.
    if (m_curve != nullptr) m_curve->Release();
    m_curve = curve;
}

void CLightSetting::CopyValuesFrom(const CLightSetting& other) {
    width = other.width;
    centre = other.centre;
    SetCurve(other.m_curve);
    // The curve's own window overrides the copied numbers.
    if (m_curve != nullptr) {
        width = m_curve->GetWindowWidth();
        centre = m_curve->GetWindowCentre();
    }
}
