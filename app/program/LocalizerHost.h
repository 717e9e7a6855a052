#pragma once
// The application's side of the tiles' localizer lines: the settings they
// read, their colours (the "HashLineCol" and "HashShadCol" entries of the
// per-modality colours) and the open document's spatial registrations.
#include <functional>

#include "viewport/LocalizerLines.h"

class CDicomDoc;
class CPropertyManager;
struct ColorSet;

class CProgramLocalizerHost final : public ILocalizerHost {
public:
    CProgramLocalizerHost(CPropertyManager& settings, const ColorSet& colours,
                          std::function<CDicomDoc*()> currentDocument)
        : m_settings(settings), m_colours(colours), m_currentDocument(std::move(currentDocument)) {}

    double GetLocalizerCosine() const override;
    double GetHashmarkDistance() const override;
    std::array<COLORREF, 2> GetLocalizerColours(int modality) const override;
    // The document's directed registration from one frame into the other.
    bool FindRegistration(const std::string& from, const std::string& to, FramePointMap& map) const override;

private:
    CPropertyManager& m_settings;
    const ColorSet& m_colours;
    std::function<CDicomDoc*()> m_currentDocument;
};
