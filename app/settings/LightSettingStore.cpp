/*
 * Builds each modality's preset list from two texts of the settings tree, the defaults and the
 * user's, and writes the user's part back. Each list remembers the texts it came from; Current
 * compares them with the tree and reads the list again when they differ. List, Save, Remove and
 * Find go through Current, while AddOrReplace and FindOwn work on the entries as they are. Changes
 * stay in memory until Save, and a reload before that drops them.
 */
#include "app/settings/LightSettingStore.h"

#include <algorithm>

#include "app/settings/ViewerSettings.h"
#include "dicom/LightSettingList.h"
#include "settings/PropertyManager.h"
#include "settings/TextCase.h"

std::string CLightSettingStore::PathOf(int index) {
    return std::string("Settings/Light/") + ModalityPathCode(ClampIndex(index));
}

// Both texts come back empty when the path does not exist. The user text stays empty unless the
// user layer has values there.
void CLightSettingStore::StoredTexts(int index, std::string& defaults, std::string& user) {
    const std::string path = PathOf(index);
    defaults.clear();
    user.clear();
    if (!m_settings.Exists(path)) return;
    m_settings.GetXML(path, defaults, true);
    if (m_settings.HasUserValues(path)) m_settings.GetXML(path, user, false);
}

CLightSettingStore::SList& CLightSettingStore::Current(int index) {
    index = ClampIndex(index);
    SList& list = m_lists[size_t(index)];
    std::string defaults, user;
    StoredTexts(index, defaults, user);
    if (!list.read || defaults != list.defaults || user != list.user) Load(index);
    return list;
}

const std::vector<CLightSettingStore::SEntry>& CLightSettingStore::List(int index) { return Current(index).entries; }

void CLightSettingStore::Clear(int index) {
    SList& list = m_lists[size_t(ClampIndex(index))];
    list.entries.clear();
    // Makes the next Current read the list from the tree again, even if the texts are the same.
    list.read = false;
}

void CLightSettingStore::Load(int index) {
    index = ClampIndex(index);
    Clear(index);
    SList& list = m_lists[size_t(index)];
    StoredTexts(index, list.defaults, list.user);
    list.read = true;
    // A user preset takes the place of the default of its name.
    for (const std::string* text : {&list.defaults, &list.user})
        for (const CLightSetting& setting : ReadLightSettingList(*text)) {
            // A full list still takes a preset whose name it has, since that only replaces. The
            // first new name ends the reading of that text.
            if (list.entries.size() >= kMaxLightSettings && !FindOwn(index, setting.name)) break;
            AddOrReplace(index, setting);
        }
}

void CLightSettingStore::LoadAll() {
    for (int i = 0; i < kLists; ++i) Load(i);
}

void CLightSettingStore::Save(int index) {
    index = ClampIndex(index);
    SList& list = Current(index);
    const std::vector<CLightSetting> defaults = ReadLightSettingList(list.defaults);
    std::vector<CLightSetting> changed;
    for (const SEntry& entry : list.entries) {
        if (entry.fixed || entry.setting.name.empty()) continue;
        const CLightSetting& s = entry.setting;
        // A preset counts as the default only if name, centre and width agree and neither side has
        // a curve. With a default of centre 40 and width 400, a user's width of 350 is stored; set
        // back to 400, it is not.
        const bool asDefault = std::any_of(defaults.begin(), defaults.end(), [&](const CLightSetting& d) {
            return EqualNoCase(d.name, s.name) && d.centre == s.centre && d.width == s.width && !d.GetCurve() &&
                   !s.GetCurve();
        });
        if (!asDefault) changed.push_back(s);
    }
    const std::string path = PathOf(index);
    // With nothing left to store, the user value is removed, so the list follows the defaults
    // again.
    if (changed.empty()) {
        if (m_settings.HasUserValues(path)) m_settings.ClearUserValues(path);
    } else {
        m_settings.SetXML(path, WriteLightSettingList(changed), false);
    }
    // What the tree holds now is what the list was made from.
    StoredTexts(index, list.defaults, list.user);
}

void CLightSettingStore::SaveAll() {
    for (int i = 0; i < kLists; ++i) Save(i);
}

// An entry that is replaced keeps its place and its own fixed flag; the argument counts only for a
// new one. The reference returned points into the vector, so it holds only until the list is next
// changed or reloaded.
const CLightSettingStore::SEntry& CLightSettingStore::AddOrReplace(int index, const CLightSetting& setting,
                                                                   bool fixed) {
    std::vector<SEntry>& entries = m_lists[size_t(ClampIndex(index))].entries;
    auto same = std::find_if(entries.begin(), entries.end(),
                             [&](const SEntry& e) { return EqualNoCase(e.setting.name, setting.name); });
    if (same == entries.end()) {
        entries.push_back(SEntry{setting, fixed});
        return entries.back();
    }
    same->setting.name = setting.name;
    same->setting.width = setting.width;
    same->setting.centre = setting.centre;
    same->setting.SetCurve(setting.GetCurve());
    return *same;
}

void CLightSettingStore::Remove(int index, const std::string& name) {
    std::vector<SEntry>& entries = Current(index).entries;
    auto same =
        std::find_if(entries.begin(), entries.end(), [&](const SEntry& e) { return EqualNoCase(e.setting.name, name); });
    if (same != entries.end()) entries.erase(same);
}

const CLightSettingStore::SEntry* CLightSettingStore::FindOwn(int index, const std::string& name) {
    const std::vector<SEntry>& entries = m_lists[size_t(ClampIndex(index))].entries;
    auto same =
        std::find_if(entries.begin(), entries.end(), [&](const SEntry& e) { return EqualNoCase(e.setting.name, name); });
    return same != entries.end() ? &*same : nullptr;
}

const CLightSettingStore::SEntry* CLightSettingStore::Find(int index, const std::string& name) {
    index = ClampIndex(index);
    // Called only to bring the list up to date, as FindOwn does not do so.
    Current(index);
    if (const SEntry* own = FindOwn(index, name)) return own;
    // Index 0 is the Default list itself, so there is no second list to search. An index out of
    // range was already turned into 0.
    if (index == 0) return nullptr;
    Current(0);
    return FindOwn(0, name);
}
