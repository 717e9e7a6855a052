#pragma once
// CViewerSettings: the viewer switches the application keeps per modality as
// plain arrays, so that the rest of the viewer reads them without the
// settings tree. Element 0 of every array is the general value; element i
// (1-54) the value of modality i, or the key's follow-general sentinel. The
// five prefetch switches and the in-use compression copies live here too.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ModalityTable.h"

class IPropertyManager;
class CProfileAccess;

enum EViewerKey : int {
    kVkGridMode, kVkEnableBiRads, kVkAutoFindLocalizers, kVkAllLocalizerLines, kVkAllHashMarks,
    kVkAutoSplitGroups, kVkAutoSplitThreshold, kVkAutoSortGroups, kVkAutoOrderGroups, kVkSagittalOrdering,
    kVkCoronalOrdering, kVkAxialOrdering, kVkDicomCompress, kVkCompression, kVkImgQuality, kVkOverrideWL,
    kVkUnifyWL, kVkUnifyWLTruncImage, kVkUnifyWLTruncValue, kVkWLFilter, kVkWLAggressiveFilter, kVkZoomFit,
    kVkStretch, kVkSplitLength, kVkFigureSize, kVkShowOrientInfo, kVkAutoOrientLR, kVkAutoOrientPA,
    kVkUseVOILUT, kVkStackRuler,
    kViewerKeyCount
};

struct SViewerKey {
    const char* name;       // the leaf name under "Settings" and each modality container
    int32_t defaultValue;   // registered in the default layer
    int32_t sentinel;       // stands for "follow the general value"
    bool effective;         // no sentinel: elements hold the value in effect
};
extern const SViewerKey kViewerKeys[kViewerKeyCount];

// The code of a modality in settings paths and profile sections: the code
// table's, with "SC_DI" for index 46; "Default" outside 0-54.
const char* ModalityPathCode(int index);
// The one code of a multi-valued modality text ("CT\PT") that the viewer
// settings follow: the first, except that SR, OT and SC give way to later
// codes and a code beginning with "PT" wins over what came before.
std::string SelectPrimaryModality(std::string_view list);

// The older index maps that stored settings still refer to: each name's
// index in its lookup list, -1 when absent.
std::vector<int> BuildOverlayPositionMap();
std::vector<int> BuildLegacyModalityMap();

class CViewerSettings {
public:
    static constexpr int kCount = kModalityCount;

    CViewerSettings();

    // The default layer: the general keys, the inheriting modality
    // containers with their empty leaves, the per-modality defaults.
    static void RegisterDefaults(IPropertyManager& tree);
    // Fills every array from the tree; the in-use compression copies only
    // when no document is current.
    void Load(IPropertyManager& tree, bool documentCurrent);
    void Store(IPropertyManager& tree) const;
    // A node without any value gives the sentinel; otherwise its integer
    // (a failed read leaves the member).
    static void ReadModalityValue(IPropertyManager& tree, const std::string& path, int32_t& member, int32_t sentinel);
    // The sentinel removes the node's user value; anything else is set if different.
    static void StoreModalityValue(IPropertyManager& tree, const std::string& path, int32_t value, int32_t sentinel);

    int32_t& Value(EViewerKey key, int modality) { return m_values[key][Clamp(modality)]; }
    int32_t Value(EViewerKey key, int modality) const { return m_values[key][Clamp(modality)]; }
    // Element i, or element 0 where element i holds the key's sentinel.
    int32_t Effective(EViewerKey key, int modality) const;
    // The value named by its key's leaf name ("GridMode"), -1 for an unknown name.
    int32_t ValueByName(std::string_view name, int modality) const;
    std::u16string& TemplateName(int modality) { return m_templates[Clamp(modality)]; }
    const std::u16string& TemplateName(int modality) const { return m_templates[Clamp(modality)]; }

    // Makes a modality current: the current-modality values follow it.
    // Returns the modality whose split length applies (the index, or 0).
    int MakeCurrent(int modality);
    int CurrentModality() const { return m_current; }
    bool CurrentAutoSplit() const { return m_autoSplit; }
    void SetCurrentAutoSplit(bool on) { m_autoSplit = on; }
    int32_t CurrentZoomFit() const { return m_zoomFit; }
    int32_t CurrentStretch() const { return m_stretch; }
    int32_t CurrentSplitLength() const { return m_splitLength; }
    // The current values of the zoom fit (its entries hold it with bit 0
    // inverted) and the stretch: an equal value changes nothing; otherwise
    // the current modality's own entry is written only where the value in
    // effect there differs, so a modality that follows the general value
    // keeps following it.
    void SetCurrentZoomFit(int32_t flags);
    void SetCurrentStretch(int32_t mode);
    // The study card's image size ("FigureSize"): 16 to 384 in steps of 16;
    // a size below 8 (or past the int range) becomes 16, and a size is
    // rounded to the nearest step below size + 8. Returns whether the
    // current value changed (the views then refresh their thumbnails).
    bool SetStudyCardImageSize(int32_t size);
    // Commands 306/307 one step up, 308/309 one step down (other ids no
    // step); the ends hold.
    bool StepStudyCardImageSize(int commandId);
    int32_t CurrentStudyCardImageSize() const { return m_cardSize; }
    static int32_t StudyCardSizeStep(int64_t size);
    // The grid mode in effect: the current modality's, or 15 once the grid
    // was sized for the series it shows.
    int32_t CurrentGridMode() const { return m_gridMode; }
    // The options' layout code in use (until the next modality is made current).
    void SetCurrentGridMode(int32_t mode) { m_gridMode = mode; }
    // The grid is sized for its series: the mode in effect becomes 15, and so
    // does the current modality's own unless the mode that applies to it is 15.
    void UseSeriesGridMode();
    static constexpr int32_t kSeriesGridMode = 15;

    // The prefetch switches: defaults, the profile sections
    // "Prefetch\Modality\<code>" (read and written there alike) with the
    // range checks of the load, and the 275 writes of a save.
    void InitPrefetchSwitches();
    void LoadPrefetchSwitches(CProfileAccess& profile);
    void SavePrefetchSwitches(CProfileAccess& profile) const;
    int32_t UseStudySettings(int m) const { return m_useStudy[Clamp(m)]; }
    int32_t UseImageSettings(int m) const { return m_useImage[Clamp(m)]; }
    int32_t PrefetchDicomCompress(int m) const { return m_prefetchDicomCompress[Clamp(m)]; }
    int32_t PrefetchCompression(int m) const { return m_prefetchCompression[Clamp(m)]; }
    int32_t PrefetchImgQuality(int m) const { return m_prefetchImgQuality[Clamp(m)]; }
    void SetPrefetchSwitches(int m, int32_t useStudy, int32_t dicomCompress, int32_t useImage, int32_t compression,
                             int32_t quality);
    // Copies Compression and ImgQuality into the in-use arrays.
    void CopyCompressionToEffective();
    int32_t InUseCompression(int m) const { return m_inUseCompression[Clamp(m)]; }
    int32_t InUseImgQuality(int m) const { return m_inUseImgQuality[Clamp(m)]; }

    // The answers of the service interface's option tables.
    int ModalityOption(int modality, bool bypass, bool fallback) const;
    int ModalitySwitch(int modality, int selector) const;
    int ModalityLayoutOption(int modality, bool prefetch) const;

private:
    static int Clamp(int m) { return m >= 0 && m < kCount ? m : 0; }

    int32_t m_values[kViewerKeyCount][kCount];
    std::u16string m_templates[kCount];
    int32_t m_inUseCompression[kCount];
    int32_t m_inUseImgQuality[kCount];
    int32_t m_useStudy[kCount], m_prefetchDicomCompress[kCount], m_useImage[kCount];
    int32_t m_prefetchCompression[kCount], m_prefetchImgQuality[kCount];
    int m_current = 0;
    bool m_autoSplit = false;
    int32_t m_zoomFit = 0, m_stretch = 2, m_splitLength = 0, m_cardSize = 256;
    void StoreCurrentEntry(EViewerKey key, int32_t value);
    int32_t m_gridMode = 1;
};
