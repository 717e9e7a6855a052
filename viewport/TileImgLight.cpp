// The tile's light: window and level or a curve, invert and greyscale, the
// preset they came from, the shared light characteristic the renderer uses,
// and the reset of the whole display state to the image's initial one.
#include <climits>
#include <cmath>
#include <cstdlib>

#include "dicom/DcvImage.h"
#include "dicom/DisplayLUT.h"
#include "dicom/LUTInfo.h"
#include "imaging/DicomImage.h"
#include "imaging/DicomImagePixels.h"
#include "imaging/LightCharacteristic.h"
#include "settings/TextCase.h"
#include "viewport/TileImg.h"

namespace {

// Two missing curves count as the same, and a missing and a present one as different. Distinct
// objects are compared by content, so a reloaded copy of a curve is no change.
bool SameCurve(const CLUTInfo* a, const CLUTInfo* b) {
    if (a == b) return true;
    return a != nullptr && b != nullptr && a->IsEqual(*b);
}

// The count of halvings until the value range reaches 0.
int32_t RangeBits(int64_t range) {
    int32_t bits = 0;
    // A range of 4095 gives 12 bits, 4096 gives 13, and 0 gives 0.
    for (range = std::llabs(range); range != 0; range /= 2) ++bits;
    return bits;
}

}  // namespace

// Shared by the width and centre setters. "changed" works both ways: nonzero on entry forces the
// update even for an equal value, and on return it tells whether anything was done. Callers chain
// setters by passing the same variable on, so one change carries through to the last step, which
// does the redraw.
void CTileImg::SetLightValue(double& field, double value, int textLine, void (ITileHost::*tell)(double),
                             int& changed, bool notify) {
    if (!changed && value == field) {
        changed = 0;
        return;
    }
    changed = 1;
    // A forced call with an equal value leaves field and text line alone, but the host is still
    // told and the redraw still happens.
    if (value != field) {
        field = value;
        InvalidateTextLine(textLine);
    }
    ITileHost* host = GetTileHost();
    if (host != nullptr && host->IsActiveTile(this)) (host->*tell)(value);
    if (notify) {
        RefreshDisplay(0);
        CheckFigureTextChanged();
        UpdateModifiedState();
    }
}

void CTileImg::SetWindowWidth(double window, int& changed, bool notify) {
    SetLightValue(m_light.width, window, 0, &ITileHost::OnActiveWindowChanged, changed, notify);
}

void CTileImg::SetWindowCentre(double level, int& changed, bool notify) {
    SetLightValue(m_light.centre, level, 1, &ITileHost::OnActiveLevelChanged, changed, notify);
}

// A curve takes precedence over a window, so it is dropped first, and doing so forces both
// setters. Just the second setter gets the caller's notify, which makes one redraw for the pair.
void CTileImg::SetWindowLevel(double window, double level, int& changed, bool notify) {
    if (changed || m_light.GetCurve() != nullptr) {
        changed = 1;
        m_light.SetCurve(nullptr);
    }
    SetWindowWidth(window, changed, false);
    SetWindowCentre(level, changed, notify);
}

void CTileImg::SetCurve(CLUTInfo* curve, int& changed, bool notify) {
    // Passing null asks for the removal of the curve, which is a change just when there is one.
    const bool different = curve != nullptr ? !SameCurve(curve, m_light.GetCurve()) : m_light.GetCurve() != nullptr;
    if (!changed && !different) {
        changed = 0;
        return;
    }
    changed = 1;
    m_light.SetCurve(curve);
    // The width and centre are overwritten when a different curve comes in. Removing a curve
    // leaves its equivalent window in place as the current one.
    if (curve != nullptr && different) {
        // A curve shows its own equivalent window.
        const double window = curve->GetWindowWidth(), level = curve->GetWindowCentre();
        if (window != m_light.width) {
            m_light.width = window;
            InvalidateTextLine(0);
        }
        if (level != m_light.centre) {
            m_light.centre = level;
            InvalidateTextLine(1);
        }
    }
    if (notify) {
        RefreshDisplay(0);
        CheckFigureTextChanged();
        UpdateModifiedState();
    }
}

// Does not touch m_light.name; a caller that applies a named setting records the name itself.
void CTileImg::SetLight(const CLightSetting& setting, int invert, int greyscale, int& changed, bool notify) {
    // A curve in a setting without a name is passed over and the setting's width and centre are
    // used instead.
    if (setting.GetCurve() != nullptr && !setting.name.empty()) {
        SetCurve(setting.GetCurve(), changed, false);
    } else {
        if (changed || m_light.GetCurve() != nullptr) {
            changed = 1;
            m_light.SetCurve(nullptr);
        }
        SetWindowWidth(setting.width, changed, false);
        SetWindowCentre(setting.centre, changed, false);
    }
    // Once changed is set, it stays set through both flag tests. Any earlier change therefore
    // reaches the greyscale block, and its single redraw covers light, invert and greyscale
    // together.
    if (changed || invert != m_bInvert) {
        m_bInvert = invert;
        changed = 1;
    } else {
        changed = 0;
    }
    if (changed || greyscale != m_bGreyscale) {
        m_bGreyscale = greyscale;
        changed = 1;
        if (notify) {
            RefreshDisplay(0);
            CheckFigureTextChanged();
            UpdateModifiedState();
        }
    } else {
        changed = 0;
    }
}

// The image's own settings win over the host's presets, and the presets for the modality win over
// the default list. An unknown name leaves the light as it is, sets changed to 0 and returns
// false.
bool CTileImg::SetLightPreset(const std::string& name, int invert, int greyscale, int& changed, bool notify) {
    CLightSetting preset;
    bool found = false;
    if (m_pImage != nullptr) {
        if (const CLightSetting* own = m_pImage->FindLightSetting(name)) {
            preset = *own;
            found = true;
        }
    }
    ITileHost* host = GetTileHost();
    if (!found && host != nullptr) {
        // Without an image the modality is taken as 0.
        const int modality = m_pImage != nullptr ? m_pImage->GetDisplayModality() : 0;
        for (int list : {modality, ITileHost::kDefaultPresets}) {
            for (const STilePreset& entry : host->GetPresets(list)) {
                if (EqualNoCase(entry.setting.name, name)) {
                    preset = entry.setting;
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
    }
    if (!found) {
        changed = 0;
        return false;
    }
    if (preset.GetCurve() != nullptr)
        SetCurve(preset.GetCurve(), changed, false);
    else
        SetWindowLevel(preset.width, preset.centre, changed, false);
    // The flags follow as in SetLight, and with them the one redraw.
    if (changed || invert != m_bInvert) {
        m_bInvert = invert;
        changed = 1;
    }
    if (changed || greyscale != m_bGreyscale) {
        m_bGreyscale = greyscale;
        changed = 1;
        if (notify) {
            RefreshDisplay(0);
            CheckFigureTextChanged();
            UpdateModifiedState();
        }
    }
    // The name is recorded even when nothing changed, because two presets can have the same values
    // and the tile should remember which one was chosen.
    m_light.name = name;
    return true;
}

// A curve and a window are unequal even if the curve's equivalent window has the same numbers.
// Widths and centres are compared exactly, without tolerance.
bool CTileImg::LightEquals(const CLightSetting& setting) const {
    if (m_light.GetCurve() != nullptr && SameCurve(m_light.GetCurve(), setting.GetCurve())) return true;
    if (m_light.GetCurve() != nullptr || setting.GetCurve() != nullptr) return false;
    return m_light.width == setting.width && m_light.centre == setting.centre;
}

// Tells whether the light still has the values of the preset it is named after; the name stays
// when the reader changes the window by hand.
bool CTileImg::IsLightPresetCurrent() {
    if (m_pImage == nullptr) return false;
    const std::string& name = m_light.name;
    // These three names are looked up in the image alone, so a host preset of the same name cannot
    // stand in for them.
    if (name == "Actual Range" || name == "Initial" || name == "Auto Range") {
        const CLightSetting* own = m_pImage->FindLightSetting(name);
        return own != nullptr && LightEquals(*own);
    }
    if (const CLightSetting* own = m_pImage->FindLightSetting(name)) return LightEquals(*own);
    ITileHost* host = GetTileHost();
    if (host == nullptr) return false;
    for (const STilePreset& entry : host->GetPresets(m_pImage->GetDisplayModality())) {
        // The first visible entry with this exact name decides; later ones of the same name are
        // not looked at.
        if (entry.hidden || entry.setting.name != name) continue;
        return LightEquals(entry.setting);
    }
    return false;
}

bool CTileImg::MakeLightValues(CLightCharacteristic::SValues& values, double width, double centre,
                               CLUTInfo* curve) const {
    if (m_pImage == nullptr || m_pPixelImage == nullptr) return false;
    return MakeImageLightValues(*m_pImage, m_bInvert, m_bProcessingActive, width, centre, curve, values);
}

bool MakeImageLightValues(const CDcvImage& image, int invert, bool processingActive, double width, double centre,
                          CLUTInfo* curve, CLightCharacteristic::SValues& values) {
    // The pixel object the image holds now (the remembered one may be gone).
    const CDicomImage* pixels = CDicomImagePixels::ImageOf(image.GetPixelObject());
    if (pixels == nullptr) return false;
    // INT_MAX and INT_MIN mark a minimum or maximum that is not known. One of them is enough to
    // treat the whole range as unknown.
    const bool hasRange = image.GetMinimum() != INT_MAX && image.GetMaximum() != INT_MIN;
    const int64_t lowest = hasRange ? image.GetMinimum() : 0;
    // The subtraction is done in 64 bits because the difference of two 32-bit values can overflow
    // 32 bits.
    const int64_t range = hasRange ? int64_t{image.GetMaximum()} - image.GetMinimum() : 0;
    // Without a known value range the stored bits tell the table's size.
    int32_t bits = hasRange ? RangeBits(range) : image.GetBitsStored();
    // Active processing gets one more bit of table input, so 12 becomes 13. Tables of 8 bits or
    // fewer and of 16 or more keep their size.
    if (processingActive && bits >= 9 && bits <= 15) ++bits;

    // Values held backwards (a MONOCHROME1 image the archive stored from its
    // maximum down) count down from the minimum: the scale's slope is
    // negative, and the table shows them as their complement.
    const SModalityScale scale =
        MakeModalityScale(int32_t(lowest), image.GetDirection(), image.GetRescaleSlope(), image.GetRescaleIntercept(),
                          0, nullptr);
    values.intercept = scale.intercept;
    values.slope = scale.slope;
    if (CLUTInfo* lut = image.GetModalityLUT()) {
        // The reference is added before the pointer goes into its holder, so that the values have
        // a count of their own beside the image's. The curve below is treated the same way.
        lut->AddRef();
        values.modalityLUT = CLUTInfoRef(lut);
    }
    if (curve != nullptr) {
        curve->AddRef();
        values.voiLUT = CLUTInfoRef(curve);
    }
    values.width = width;
    values.centre = centre;
    values.function = image.GetVOILUTFunction();
    values.params.invert = invert;
    values.params.inputBits = bits;
    values.params.shift = image.GetPixelValueShift();
    values.params.outputBits = 8;
    // The pixel image's sample size: 16-bit grey samples index a full table.
    values.params.secondInputBits = pixels->GetPixelKind() == 2 ? 16 : 8;
    values.modalityIndex = image.GetModality();
    return true;
}

// Must run after a change of window, curve or invert for the renderer to see it. If the values
// cannot be made, the present characteristic stays.
void CTileImg::RebuildLightCharacteristic() {
    CLightCharacteristic::SValues values;
    if (!MakeLightValues(values, m_light.width, m_light.centre, m_light.GetCurve())) return;

    // Matching values keep the shared object. Otherwise the old one is given back before another
    // is acquired, so the tile holds one at a time.
    if (m_pLightChar != nullptr && m_pLightChar->Matches(values)) return;
    ReleaseSharedLight(m_pLightChar);
    m_pLightChar = AcquireSharedLight(values);
}

// Collects changes in "any" and redraws once at the end. When nothing differs, the caller's
// changed is left untouched instead of being set to 0. With relayout false, layout and redraw are
// left to the caller.
void CTileImg::ResetToInitial(int& changed, bool relayout) {
    int any = 0;
    ITileHost* host = GetTileHost();
    const int stretch = host != nullptr ? host->GetDefaultStretchMode() : 0;
    if (m_nStretchMode != stretch) {
        m_nStretchMode = stretch;
        any = 1;
    }
    // Orientation and factors are saved before they are reset, because UpdateLayoutKeepingCentre
    // needs the old ones.
    const int oldCode = m_nOrientation;
    const double oldX = m_dDisplayFactorX, oldY = m_dDisplayFactorY;
    int step = 0;
    SetOrientation(DefaultOrientation(), step, false);
    any |= step;
    // The step is cleared before each setter, since a nonzero value on entry would force the
    // change.
    step = 0;
    SetZoom(DefaultZoomMode(), 1.0, 1.0, step, false, true, 2);
    any |= step;
    if (m_nZoomFlags & kZoomExplicit) {
        step = 0;
        FitToPanelTile(step);
        any |= step;
    }
    if (m_pImage != nullptr) {
        if (const CLightSetting* initial = m_pImage->FindLightSetting("Initial")) {
            step = 0;
            SetLight(*initial, m_pImage->GetInverted() ? 1 : 0, 0, step, false);
            any |= step;
        }
    }
    m_light.name = "Initial";
    if (!any) return;
    changed = 1;
    if (relayout) {
        UpdateLayoutKeepingCentre(oldCode, oldX, oldY);
        RefreshDisplay(0);
        CheckFigureTextChanged();
        UpdateModifiedState();
    }
}

// "before" is the initial setting as it was; the image already holds the new one. The tile follows
// just if it is still named "Initial" and still shows the old values.
void CTileImg::OnInitialWindowChanged(const CLightSetting& before) {
    if (m_pImage == nullptr || m_light.name != "Initial") return;
    // A window the reader set meanwhile stays.
    const bool showsBefore = before.GetCurve() != nullptr
                                 ? m_light.GetCurve() == before.GetCurve()
                                 : m_light.GetCurve() == nullptr && std::fabs(m_light.width - before.width) <= 1 &&
                                       std::fabs(m_light.centre - before.centre) <= 1;
    if (!showsBefore) return;
    const CLightSetting* initial = m_pImage->FindLightSetting("Initial");
    if (initial == nullptr) return;
    int changed = 0;
    // Invert and greyscale are passed back as they stand, so only the window or curve is replaced,
    // unlike in ResetToInitial.
    SetLight(*initial, m_bInvert, m_bGreyscale, changed, true);
    m_light.name = "Initial";
}
