#pragma once
// The "Images" page of the options sheet: modality by modality ("Settings
// for:"), the compression and wavelet quality asked of the archive, the
// automatic window/level override, unify and range with its aggressive
// variant, the interpolation, the zoom mode, the VOI tables and the
// automatic orientation ("Settings/AutoOrientLR" and "AutoOrientPA", as
// the settings window edits them); a modality other than Default either
// has its own value or follows Default (each group's use-default box, or
// the third choice of unify and aggressive). Four numbers of the whole
// viewer: the magnifier's zoom, the enhanced ROI zoom, the snap zoom and
// the progression overlap.
// At OK the page tells whether its change concerns a modality of the open
// document (the viewer then offers to refresh it). The "Use W/L range"
// group has no setting behind it and is greyed.

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/settings/ViewerSettings.h"
#include "settingsui/PropSheet.h"

class CPropImages final : public CPropPage {
public:
    static constexpr int kTemplateId = 703;
    static constexpr uint32_t kBit = 0x8;
    enum EControl : int {
        kModality = 3142, kCompression = 3100, kQuality = 3104, kOverride = 3110, kInterpolation = 3062,
        kZoomMode = 3475, kDefaultCompression = 3153, kDefaultQuality = 3154, kDefaultOverride = 3155,
        kDefaultRange = 3156, kDefaultInterpolation = 3157, kDefaultZoomMode = 3158, kUnify = 3115, kAggressive = 3132,
        kRange = 3130, kVoiLut = 3330, kLeftRight = 3144, kLeftRightSide = 3145, kPosteriorAnterior = 3147,
        kPosteriorAnteriorSide = 3148, kRangeMin = 3331, kRangeMax = 3332, kRangeAutomatic = 3333, kMagicZoom = 3373,
        kEnhancedZoom = 3380, kSnapZoom = 3382, kProgression = 3534,
    };
    static constexpr int kModalities = 55;
    using Table = std::array<int32_t, kModalities>;

    // The modalities of the open document (none: no document).
    explicit CPropImages(std::function<std::vector<int>()> documentModalities = {});

    // The tables the loaded-study test reads.
    struct STransferTables {
        Table compression{}, quality{}, override{}, range{};
    };
    // Whether changing `before` into `after` concerns one of `modalities`
    // (indexes 1-54): a compression in force that changed ("Auto" counts as
    // uncompressed), and under "Wavelet" the quality, the override, and
    // under an override the W/L range.
    static bool ChangesLoadedStudy(const STransferTables& before, const STransferTables& after,
                                   const std::vector<int>& modalities);
    // Whether the orientation boxes may be used for a modality.
    static bool LeftRightAllowed(int modality);
    static bool PosteriorAnteriorAllowed(int modality);

    void OnAdded() override;
    void OnInitPage() override;
    bool StoreValues() override;
    void OnResetAll() override;
    void OnCheckClicked(int id) override;
    void OnListChoice(int id) override;
    void OnEditFocusLost(int id) override;

private:
    struct SGroup {
        EViewerKey key;
        int list, useDefault;
        std::vector<int> values;
        int marker;
    };
    static const std::array<SGroup, 5> kGroups;
    void DeriveFlags();
    void ShowAll();
    void ShowGroup(size_t g);
    void ShowRange();
    void Commit();
    Table& T(EViewerKey key) { return m_tables[key]; }

    std::function<std::vector<int>()> m_documentModalities;
    std::map<EViewerKey, Table> m_tables;
    int m_shown = 0;
    std::array<bool, 5> m_useDefault{};
    bool m_rangeDefault = false;
    double m_enhancedZoom = 1.0, m_snapZoom = 1.0, m_magicZoom = 3.0;
    bool m_changing = false;
};
