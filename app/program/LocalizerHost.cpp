/*
 * Answers the localizer lines' questions from the settings, a shared colour table and whichever
 * document the callback returns at that moment. The class keeps no copy of a result, so a changed
 * setting or document counts from the next call.
 */
#include "app/program/LocalizerHost.h"

#include <algorithm>
#include <cmath>

#include "documents/DicomDoc.h"
#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"

double CProgramLocalizerHost::GetLocalizerCosine() const {
    double degrees = kDefaultLocalizerAngle;
    // The setting holds whole degrees; the default stays when GetInt returns false.
    if (int32_t value = 0; m_settings.GetInt("Settings/LocalizerAngle", value, false)) degrees = value;
    return LocalizerCosineOfAngle(degrees);
}

double CProgramLocalizerHost::GetHashmarkDistance() const {
    double value = 0.0;
    if (int32_t whole = 0; m_settings.GetInt("Settings/HashmarkDist", whole, false)) value = whole;
    // A negative or unreadable distance thins nothing.
    return std::isfinite(value) ? std::max(value, 0.0) : 0.0;
}

std::array<COLORREF, 2> CProgramLocalizerHost::GetLocalizerColours(int modality) const {
    // A modality outside the table takes row 0: -1 and kColorModalityCount itself both end there.
    const int row = modality < 0 || modality >= kColorModalityCount ? 0 : modality;
    const int line = ColorIndexOfKey("HashLineCol"), shadow = ColorIndexOfKey("HashShadCol");
    return {GetModalityColor(m_colours, row, line), GetModalityColor(m_colours, row, shadow)};
}

bool CProgramLocalizerHost::FindRegistration(const std::string& from, const std::string& to,
                                             FramePointMap& map) const {
    CDicomDoc* document = m_currentDocument ? m_currentDocument() : nullptr;
    const CSpatialRegistration* registration = document ? document->FindSpatialRegistration(from, to) : nullptr;
    // The caller's map is left untouched on false, so it must test the result before using the
    // map.
    if (registration == nullptr || !registration->IsValid()) return false;
    // The document keeps its registrations while it is open; the map is used
    // at once, while the lines are built.
    map = [registration](const SVector3& p) {
        const std::array<double, 3> q = registration->TransformPoint({p.x, p.y, p.z});
        return SVector3{q[0], q[1], q[2]};
    };
    return true;
}
