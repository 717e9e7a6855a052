#pragma once
// The application's window/level presets: one list per modality (index 0
// Default, 1-54 the modality codes), kept as "Settings/Light/<code>" in the
// settings tree. A list is the default layer's presets with the user's of the
// same name in their place; saving writes to the user layer only the presets
// that differ from the defaults. The lists follow the tree: a list whose
// stored texts changed since it was read (a profile loaded after sign-in) is
// read again when next asked. User-interface thread only.
#include <array>
#include <string>
#include <vector>

#include "dicom/LightSetting.h"
#include "settings/ModalityTable.h"  // kModalityCount

class CPropertyManager;

class CLightSettingStore {
public:
    static constexpr int kLists = kModalityCount;

    struct SEntry {
        CLightSetting setting;
        // The system's or the image's preset: never stored, its name not reused.
        bool fixed = false;
    };

    explicit CLightSettingStore(CPropertyManager& settings) : m_settings(settings) {}

    // The preset list `index` (0-54; others give the Default list), read
    // again first when its stored texts changed.
    const std::vector<SEntry>& List(int index);
    // Reads the list from the tree: the defaults, then the user's presets.
    void Load(int index);
    void LoadAll();
    // Writes the list's non-fixed presets that differ from the defaults as
    // the user value; none left: the user value is removed.
    void Save(int index);
    void SaveAll();
    void Clear(int index);
    // The preset of the same name (case ignored) takes the new name, window,
    // level and curve; otherwise the new one is appended. Returns the one in
    // the list now.
    const SEntry& AddOrReplace(int index, const CLightSetting& setting, bool fixed = false);
    void Remove(int index, const std::string& name);
    // The first of that name in the list, else in the Default list; null.
    const SEntry* Find(int index, const std::string& name);
    // Only in list `index` itself.
    const SEntry* FindOwn(int index, const std::string& name);

    static int ClampIndex(int index) { return index < 0 || index >= kLists ? 0 : index; }

private:
    struct SList {
        std::vector<SEntry> entries;
        bool read = false;
        // The texts the list was read from or last saved as.
        std::string defaults, user;
    };
    static std::string PathOf(int index);
    // The tree's default and user texts of the list.
    void StoredTexts(int index, std::string& defaults, std::string& user);
    SList& Current(int index);

    CPropertyManager& m_settings;
    std::array<SList, kLists> m_lists;
};
