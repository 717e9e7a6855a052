/*
 * Holds the viewer settings as a table of one value per key and modality, where column 0 is the
 * general value and the other columns may inherit from it. RegisterDefaults prepares the property
 * tree, Load and Store move the table between tree and memory, and Effective resolves inheritance.
 * MakeCurrent copies the values of one modality into working members, and the setters for the
 * current modality write back to the table. Compression and image quality are also kept as an
 * in-use copy, and prefetching has its own columns with their own load and save.
 */
#include "app/settings/ViewerSettings.h"

#include <algorithm>
#include <cctype>

#include "app/settings/ProfileAccess.h"
#include "settings/PropertyManager.h"

// The rows are indexed by EViewerKey, so their order must match that enumeration. The two numbers
// are the default and the sentinel, the value by which a modality says "use the general one": for
// Compression that is 3, for SagittalOrdering 4. Rows ending in true have no inheritance; each
// modality holds a value of its own.
const SViewerKey kViewerKeys[kViewerKeyCount] = {
    {"GridMode", 1, 0, false},           {"EnableBiRads", 0, -1, false},     {"AutoFindLocalizers", 1, -1, false},
    {"AllLocalizerLines", 1, -1, false}, {"AllHashMarks", 0, -1, false},     {"AutoSplitGroups", 0, -1, false},
    {"AutoSplitThreshold", 5, -1, false}, {"AutoSortGroups", 0, -1, false},  {"AutoOrderGroups", 1, -1, false},
    {"SagittalOrdering", 0, 4, false},   {"CoronalOrdering", 0, 4, false},   {"AxialOrdering", 0, 4, false},
    {"DicomCompress", 2, -1, false},     {"Compression", 128, 3, false},     {"ImgQuality", 1, -1, false},
    {"OverrideWL", 0, -1, false},        {"UnifyWL", 0, -1, false},          {"UnifyWLTruncImage", 10, -1, false},
    {"UnifyWLTruncValue", 10, -1, false}, {"WLFilter", 95, -1, false},       {"WLAggressiveFilter", 0, -1, false},
    {"ZoomFit", 1, -1, false},           {"Stretch", 2, -1, false},          {"SplitLength", 0, -1, false},
    {"FigureSize", 256, -1, false},      {"ShowOrientInfo", 0, 0, true},     {"AutoOrientLR", 0, 0, true},
    {"AutoOrientPA", 0, 0, true},        {"UseVOILUT", 1, 0, true},          {"StackRuler", 0, 0, true},
};

namespace {

constexpr char16_t kDefaultTemplate[] = u"~ Smart Grid";
// A type code outside the value types: the leaf exists and holds no value
// in either layer, so that a read falls through to the general key.
constexpr int32_t kEmptyLeaf = -1;

std::string GeneralPath(std::string_view leaf) { return "Settings/" + std::string(leaf); }
std::string ModalityPath(int m, std::string_view leaf) {
    return "Settings/Modality/" + std::string(ModalityPathCode(m)) + "/" + std::string(leaf);
}
std::string PrefetchSection(int m) { return std::string("Prefetch\\Modality\\") + ModalityPathCode(m); }

std::u16string WithoutMark(const std::u16string& name) {
    // The stored form has no leading "-"; an element edited to an empty
    // text stores an empty text.
    return name.empty() ? name : name.substr(1);
}

}  // namespace

// The code becomes part of tree paths and of prefetch section names, so changing one cuts off the
// settings already stored under it.
const char* ModalityPathCode(int index) {
    if (index == kModalitySC_DI) return "SC_DI";
    return ModalityName(index);
}

std::string SelectPrimaryModality(std::string_view list) {
    std::string result;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find('\\', start);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view v = list.substr(start, end - start);
        start = end + 1;
        if (v.empty()) continue;
        // The first entry normally stays. "SR" gives way to whatever follows, "OT" to "SC" or a
        // real modality, "SC" to anything but itself, and an entry starting with "PT" replaces any
        // other. So "SR\CT\MR" gives "CT", "OT\SC\CR" gives "CR" and "CT\PT" gives "PT".
        const bool replace = result.empty() || result == "SR" || (v == "SC" && result == "OT") ||
                             (v != "SC" && (result == "OT" || result == "SC" || v.substr(0, 2) == "PT"));
        if (replace) result.assign(v);
    }
    return result;
}

// Translates an index in the first list to the index of the same name in the second, giving 0, 1,
// 2, 3, -1, 8, 9. "Info Panel" has no counterpart and gets -1, which callers must test before
// using it as an index.
std::vector<int> BuildOverlayPositionMap() {
    static const char* const kNames[] = {"Top-Left",   "Top-Right",    "Bottom-Left", "Bottom-Right",
                                         "Info Panel", "Print Header", "Print Caption"};
    static const char* const kLookUp[] = {"Top-Left",         "Top-Right",        "Bottom-Left",   "Bottom-Right",
                                          "Thumbnail Header", "Thumbnail Footer", "Thumbnail Top", "Thumbnail Bottom",
                                          "Print Header",     "Print Caption"};
    std::vector<int> map;
    for (const char* name : kNames) {
        const auto it = std::find_if(std::begin(kLookUp), std::end(kLookUp),
                                     [&](const char* l) { return std::string_view(l) == name; });
        map.push_back(it == std::end(kLookUp) ? -1 : static_cast<int>(it - std::begin(kLookUp)));
    }
    return map;
}

// As the codes are distinct and searched in their own list, each index maps to itself: "CT" at 7
// gives 7. Reordering the codes would change what an index stands for, though the map would look
// the same.
std::vector<int> BuildLegacyModalityMap() {
    static const char* const kCodes[] = {"Default", "AS", "BI",     "CD",      "CP",     "CR",       "CS",
                                         "CT",      "DD", "DG",     "DM",      "EC",     "ES",       "FA",
                                         "FS",      "HC", "LP",     "LS",      "MA",     "MR",       "MS",
                                         "NM",      "OT", "PT",     "RF",      "RG",     "RTDOSE",   "RTIMAGE",
                                         "RTPLAN",  "RTSTRUCT", "ST", "TG",    "US",     "XA"};
    // The lookup list holds the same codes in the same order.
    std::vector<int> map;
    for (const char* code : kCodes) {
        const auto it = std::find_if(std::begin(kCodes), std::end(kCodes),
                                     [&](const char* l) { return std::string_view(l) == code; });
        map.push_back(it == std::end(kCodes) ? -1 : static_cast<int>(it - std::begin(kCodes)));
    }
    return map;
}

CViewerSettings::CViewerSettings() {
    for (int k = 0; k < kViewerKeyCount; ++k) {
        m_values[k][0] = kViewerKeys[k].defaultValue;
        // Inheriting keys start at their sentinel, so a modality follows the general value until
        // it gets one of its own.
        for (int m = 1; m < kCount; ++m)
            m_values[k][m] = kViewerKeys[k].effective ? kViewerKeys[k].defaultValue : kViewerKeys[k].sentinel;
    }
    m_templates[0] = std::u16string(u"-") + kDefaultTemplate;
    for (int m = 1; m < kCount; ++m) m_templates[m] = u"*";
    InitPrefetchSwitches();
    CopyCompressionToEffective();
    // Comes last because it reads the table filled above.
    MakeCurrent(0);
}

// Writes to the default layer, not the user's. The modality leaves are first created empty, so a
// modality inherits unless the table below gives it a default, such as 75 instead of 95 for the
// WLFilter of CR.
void CViewerSettings::RegisterDefaults(IPropertyManager& tree) {
    for (const SViewerKey& key : kViewerKeys) tree.SetInt(GeneralPath(key.name), key.defaultValue, true);
    tree.SetStringW("Settings/TemplateName", kDefaultTemplate, true);
    tree.Create("Settings/Modality", kPropOverlay);
    for (int m = 1; m < kCount; ++m) {
        tree.Create(std::string("Settings/Modality/") + ModalityPathCode(m), kPropOverlay);
        for (const SViewerKey& key : kViewerKeys) tree.Create(ModalityPath(m, key.name), kEmptyLeaf);
        tree.Create(ModalityPath(m, "TemplateName"), kEmptyLeaf);
    }
    struct SModalityDefault {
        int modality;
        EViewerKey key;
        int32_t value;
    };
    static const SModalityDefault kModalityDefaults[] = {
        {kModalityMG, kVkEnableBiRads, 1},  {kModalityMG, kVkWLAggressiveFilter, 0}, {kModalityMG, kVkZoomFit, 4097},
        {kModalityMG, kVkStackRuler, 14},   {kModalityCT, kVkOverrideWL, 2},         {kModalityMR, kVkOverrideWL, 2},
        {kModalityCR, kVkWLFilter, 75},     {kModalityCR, kVkSplitLength, 8},        {kModalityDR, kVkWLFilter, 75},
        {kModalityDR, kVkSplitLength, 8},   {13 /* DX */, kVkWLFilter, 75},          {13 /* DX */, kVkSplitLength, 8},
        {53 /* XA */, kVkWLFilter, 75},     {53 /* XA */, kVkSplitLength, 8},        {kModalityUS, kVkWLFilter, 100},
    };
    for (const SModalityDefault& d : kModalityDefaults)
        tree.SetInt(ModalityPath(d.modality, kViewerKeys[d.key].name), d.value, true);
}

// No value at the path means inherit. A value that exists but cannot be read as a number leaves
// the member as it was.
void CViewerSettings::ReadModalityValue(IPropertyManager& tree, const std::string& path, int32_t& member,
                                        int32_t sentinel) {
    if (!tree.HasValue(path)) {
        member = sentinel;
        return;
    }
    int32_t value = 0;
    if (tree.GetInt(path, value, false)) member = value;
}

void CViewerSettings::StoreModalityValue(IPropertyManager& tree, const std::string& path, int32_t value,
                                         int32_t sentinel) {
    // An inherited value is stored by removing the user's entry; writing the sentinel would put it
    // in the profile as if it were a setting.
    if (value == sentinel) tree.ClearUserValues(path);
    else tree.SetIntIfDifferent(path, value, false);
}

void CViewerSettings::Load(IPropertyManager& tree, bool documentCurrent) {
    for (int k = 0; k < kViewerKeyCount; ++k) {
        // These two are read together below, so that a new filter is not combined with an old
        // aggressive setting. The rule covers the general column; the modality columns read each
        // key by itself.
        if (k == kVkWLFilter || k == kVkWLAggressiveFilter) continue;
        int32_t value = 0;
        if (tree.GetInt(GeneralPath(kViewerKeys[k].name), value, false)) m_values[k][0] = value;
    }
    {
        // The filter pair changes together or not at all.
        int32_t filter = 0, aggressive = 0;
        if (tree.GetInt("Settings/WLFilter", filter, false) && tree.GetInt("Settings/WLAggressiveFilter", aggressive, false)) {
            m_values[kVkWLFilter][0] = filter;
            m_values[kVkWLAggressiveFilter][0] = aggressive;
        }
    }
    std::u16string name;
    if (!tree.GetStringW("Settings/TemplateName", name, false)) name.clear();
    // Template names in memory carry a mark: "-" before a name of its own, or "*" alone for
    // inheriting. A failed read therefore gives "-", an empty name, and not "*".
    m_templates[0] = u"-" + name;

    for (int m = 1; m < kCount; ++m) {
        for (int k = 0; k < kViewerKeyCount; ++k) {
            const SViewerKey& key = kViewerKeys[k];
            const std::string path = ModalityPath(m, key.name);
            if (key.effective) {
                int32_t value = 0;
                if (tree.GetInt(path, value, false)) m_values[k][m] = value;
            } else {
                ReadModalityValue(tree, path, m_values[k][m], key.sentinel);
            }
        }
        const std::string path = ModalityPath(m, "TemplateName");
        std::u16string own;
        // A name counts as the modality's own when the user layer holds it; a default alone leaves
        // the modality inheriting.
        if (tree.HasUserValues(path) && !tree.IsMissing(path, false) && tree.GetStringW(path, own, false))
            m_templates[m] = u"-" + own;
        else
            m_templates[m] = u"*";
    }
    // With a document current, the compression values in use stay as they are, and the newly
    // loaded ones wait for a later copy.
    if (!documentCurrent) CopyCompressionToEffective();
    // The lowest bit is kept inverted in the working member: the MG default 4097 becomes 4096
    // here, and SetCurrentZoomFit turns it back. Split, split length and grid mode are taken over
    // by MakeCurrent, not here.
    m_zoomFit = Effective(kVkZoomFit, m_current) ^ 1;
    m_stretch = Effective(kVkStretch, m_current);
    // Out of range in the profile: the nearest size the card shows.
    m_cardSize = StudyCardSizeStep(Effective(kVkFigureSize, m_current));
}

void CViewerSettings::Store(IPropertyManager& tree) const {
    for (int k = 0; k < kViewerKeyCount; ++k)
        tree.SetIntIfDifferent(GeneralPath(kViewerKeys[k].name), m_values[k][0], false);
    // "*" has to be handled before WithoutMark, which drops the first character whatever it is and
    // would store an empty name.
    if (m_templates[0] == u"*") tree.ClearUserValues("Settings/TemplateName");
    else tree.SetStringWIfDifferent("Settings/TemplateName", WithoutMark(m_templates[0]), false);
    for (int m = 1; m < kCount; ++m) {
        for (int k = 0; k < kViewerKeyCount; ++k) {
            const SViewerKey& key = kViewerKeys[k];
            const std::string path = ModalityPath(m, key.name);
            if (key.effective) tree.SetIntIfDifferent(path, m_values[k][m], false);
            else StoreModalityValue(tree, path, m_values[k][m], key.sentinel);
        }
        const std::string path = ModalityPath(m, "TemplateName");
        if (m_templates[m] == u"*") tree.ClearUserValues(path);
        else tree.SetStringWIfDifferent(path, WithoutMark(m_templates[m]), false);
    }
}

// A modality value equal to the sentinel is replaced by the general one: Compression 3 for CT with
// 128 in column 0 gives 128. Keys without inheritance return their own value even if it equals the
// sentinel.
int32_t CViewerSettings::Effective(EViewerKey key, int modality) const {
    const int m = Clamp(modality);
    const int32_t value = m_values[key][m];
    if (kViewerKeys[key].effective || value != kViewerKeys[key].sentinel) return value;
    return m_values[key][0];
}

// Accepts the name with or without "Settings/" and returns the raw entry, so an inheriting
// modality yields its sentinel. An unknown name gives -1, which is also the sentinel of many keys.
int32_t CViewerSettings::ValueByName(std::string_view name, int modality) const {
    if (name.substr(0, 9) == "Settings/") name.remove_prefix(9);
    for (int k = 0; k < kViewerKeyCount; ++k)
        if (name == kViewerKeys[k].name) return m_values[k][Clamp(modality)];
    return -1;
}

// Returns the column that supplied the split length, which is 0 when the modality inherits it.
// With the defaults in memory and CR current that is column 0 and length 0; once CR has its 8
// loaded, it is the column of CR.
int CViewerSettings::MakeCurrent(int modality) {
    m_current = Clamp(modality);
    m_autoSplit = Effective(kVkAutoSplitGroups, m_current) != 0;
    m_zoomFit = Effective(kVkZoomFit, m_current) ^ 1;
    m_stretch = Effective(kVkStretch, m_current);
    const int f = m_values[kVkSplitLength][m_current] == -1 ? 0 : m_current;
    m_splitLength = m_values[kVkSplitLength][f];
    m_gridMode = Effective(kVkGridMode, m_current);
    return f;
}

// An inheriting modality goes on inheriting when the new value equals the general one. With
// general Stretch 2, setting 2 leaves -1 in place and setting 0 stores 0; setting 2 after that
// stores 2, not -1. While modality 0 is current, this changes the general value, and with it every
// modality that inherits.
void CViewerSettings::StoreCurrentEntry(EViewerKey key, int32_t value) {
    if (Effective(key, m_current) != value) m_values[key][m_current] = value;
}

void CViewerSettings::SetCurrentZoomFit(int32_t flags) {
    if (flags == m_zoomFit) return;
    m_zoomFit = flags;
    StoreCurrentEntry(kVkZoomFit, flags ^ 1);
}

void CViewerSettings::SetCurrentStretch(int32_t mode) {
    if (mode == m_stretch) return;
    m_stretch = mode;
    StoreCurrentEntry(kVkStretch, mode);
}

// Rounds to the nearest multiple of 16, halves upwards, within 16 to 384: 100 gives 96, 104 gives
// 112 and 400 gives 384. Sizes below 8, and those where adding 8 would pass the 32-bit range, give
// 16.
int32_t CViewerSettings::StudyCardSizeStep(int64_t size) {
    constexpr int64_t kSmallest = 16, kLargest = 384;
    const int64_t v = size >= 8 && size <= 0x7FFFFFF7 ? std::min<int64_t>(size + 8, kLargest) : kSmallest;
    return static_cast<int32_t>(v & ~int64_t{15});
}

bool CViewerSettings::SetStudyCardImageSize(int32_t size) {
    const int32_t v = StudyCardSizeStep(size);
    if (v == 0 || v == m_cardSize) return false;
    m_cardSize = v;
    StoreCurrentEntry(kVkFigureSize, v);
    return true;
}

// From 256, commands 306 and 307 lead to 272, and 308 and 309 to 240. At 384 or 16 a further step
// outwards is rounded back to the same size and returns false, so the caller sees no change.
bool CViewerSettings::StepStudyCardImageSize(int commandId) {
    const int32_t base = m_cardSize;
    int64_t wanted = base;
    if (commandId == 306 || commandId == 307) wanted = int64_t{base} + 16;
    else if (commandId == 308 || commandId == 309) wanted = int64_t{base} - 16;
    int32_t v = StudyCardSizeStep(wanted);
    if (v == base) return false;
    if (v == 0) v = 16;
    if (v > 375) v = 384;
    m_cardSize = v;
    StoreCurrentEntry(kVkFigureSize, v);
    return v != base;
}

void CViewerSettings::UseSeriesGridMode() {
    m_gridMode = kSeriesGridMode;
    if (Effective(kVkGridMode, m_current) != kSeriesGridMode) m_values[kVkGridMode][m_current] = kSeriesGridMode;
}

// The modality values -1, 3 and -1 are the sentinels of the matching viewer keys. Both use
// switches start at 1, so prefetching follows the viewing settings until told otherwise.
void CViewerSettings::InitPrefetchSwitches() {
    for (int m = 0; m < kCount; ++m) {
        m_useImage[m] = 1;
        m_useStudy[m] = 1;
        m_prefetchDicomCompress[m] = m == 0 ? 2 : -1;
        m_prefetchCompression[m] = m == 0 ? 128 : 3;
        m_prefetchImgQuality[m] = m == 0 ? 1 : -1;
    }
}

// Takes the values as given; the range checks are in LoadPrefetchSwitches.
void CViewerSettings::SetPrefetchSwitches(int m, int32_t useStudy, int32_t dicomCompress, int32_t useImage,
                                          int32_t compression, int32_t quality) {
    m = Clamp(m);
    m_useStudy[m] = useStudy;
    m_prefetchDicomCompress[m] = dicomCompress;
    m_useImage[m] = useImage;
    m_prefetchCompression[m] = compression;
    m_prefetchImgQuality[m] = quality;
}

void CViewerSettings::LoadPrefetchSwitches(CProfileAccess& profile) {
    // Profile values may come from a server: each is held in the range that
    // its later use as a table index or a quality needs.
    const auto read = [&](int m, const char* entry, int32_t fallback) {
        // The profile interface is unsigned, so -1 travels as 0xFFFFFFFF and becomes -1 again
        // through the cast.
        return static_cast<int32_t>(profile.GetProfileInt(PrefetchSection(m), entry, static_cast<uint32_t>(fallback)));
    };
    for (int m = 0; m < kCount; ++m) {
        const bool general = m == 0;
        m_useImage[m] = read(m, "UseImageSettings", 1) != 0 ? 1 : 0;
        // The image switch just read is the fallback here, so it has to be read first.
        m_useStudy[m] = read(m, "UseStudySettings", m_useImage[m]) != 0 ? 1 : 0;
        int32_t v = read(m, "PrefetchDicomCompress", general ? 2 : -1);
        if (v < 0 || v > 2) v = general ? 2 : -1;
        m_prefetchDicomCompress[m] = v;
        v = read(m, "PrefetchCompression", general ? 128 : 3);
        // Allowed are 0 to 4 and 128. Anything else falls back like a missing entry: 200 becomes
        // 128 in the general column and 3, meaning inherit, in a modality.
        if (v < 0 || (v >= 5 && v != 128)) v = general ? 128 : 3;
        m_prefetchCompression[m] = v;
        v = read(m, "PrefetchImgQuality", general ? 1 : -1);
        if (v < 1) v = general ? 1 : -1;
        m_prefetchImgQuality[m] = v;
    }
    for (int m = 0; m < kCount; ++m) {
        // Compression 1 is turned into 2 with quality 1, so a stored pair of 1 and 5 ends as 2 and
        // 1. This must follow the reading of the quality, which would otherwise overwrite it.
        if (m_prefetchCompression[m] == 1) {
            m_prefetchCompression[m] = 2;
            m_prefetchImgQuality[m] = 1;
        }
    }
}

void CViewerSettings::SavePrefetchSwitches(CProfileAccess& profile) const {
    for (int m = 0; m < kCount; ++m) {
        const std::string section = PrefetchSection(m);
        profile.WriteProfileInt(section, "UseStudySettings", m_useStudy[m] != 0 ? 1 : 0);
        profile.WriteProfileInt(section, "PrefetchDicomCompress", static_cast<uint32_t>(m_prefetchDicomCompress[m]));
        profile.WriteProfileInt(section, "UseImageSettings", m_useImage[m] != 0 ? 1 : 0);
        profile.WriteProfileInt(section, "PrefetchCompression", static_cast<uint32_t>(m_prefetchCompression[m]));
        profile.WriteProfileInt(section, "PrefetchImgQuality", static_cast<uint32_t>(m_prefetchImgQuality[m]));
    }
}

// Copies the raw entries, sentinels included; the readers resolve inheritance later. A changed
// Compression or ImgQuality entry takes effect for them after the next copy.
void CViewerSettings::CopyCompressionToEffective() {
    for (int m = 0; m < kCount; ++m) {
        m_inUseCompression[m] = m_values[kVkCompression][m];
        m_inUseImgQuality[m] = m_values[kVkImgQuality][m];
    }
}

// The in-use value 3 leads to the general one, and 128 there means no explicit choice, leaving the
// result to the fallback flag. With the defaults, CT goes from 3 to 128 and gives 2, or 0 with
// fallback set.
int CViewerSettings::ModalityOption(int modality, bool bypass, bool fallback) const {
    if (!bypass) {
        int32_t v = m_inUseCompression[Clamp(modality)];
        if (v == kViewerKeys[kVkCompression].sentinel) v = m_inUseCompression[0];
        if (v != 128) return v;
    }
    return fallback ? 0 : 2;
}

// Selector 0, or a set study switch, takes the viewing value; otherwise the prefetch value counts.
// The switch is tested again for column 0, so a modality on its prefetch value of -1 can end at
// the general viewing value. The table is read directly, so a change to DicomCompress shows at
// once.
int CViewerSettings::ModalitySwitch(int modality, int selector) const {
    const auto pick = [&](int m) {
        if (selector == 0 || m_useStudy[m] != 0) return m_values[kVkDicomCompress][m];
        return m_prefetchDicomCompress[m];
    };
    const int32_t v = pick(Clamp(modality));
    return v == -1 ? pick(0) : v;
}

// Follows the same pattern for image quality, with the image switch, but reads the in-use copy.
// With the defaults a modality holds -1 and gets the general 1.
int CViewerSettings::ModalityLayoutOption(int modality, bool prefetch) const {
    const auto pick = [&](int m) {
        if (!prefetch || m_useImage[m] != 0) return m_inUseImgQuality[m];
        return m_prefetchImgQuality[m];
    };
    const int32_t v = pick(Clamp(modality));
    return v == -1 ? pick(0) : v;
}
