#include "settingsui/SettingsItems.h"

#include <cmath>

#include "settings/PropertyManager.h"
#include "settings/TextHelpers.h"

namespace {

std::u16string Widen(const std::string& text) {
    std::u16string out;
    Utf8ToWide(text, out);
    return out;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    WideToUtf8(text, out);
    return out;
}

// A stored user value that is the reader's own (not the inherit marker).
bool HasOwnValue(CPropertyManager& tree, const std::string& path) {
    return tree.HasUserValues(path) && !tree.IsMissing(path, false);
}

}  // namespace

void CPlainSettingsItem::FollowLink() {
    if (const auto* link = dynamic_cast<const SLinkSettingData*>(&m_record)) m_page.NavigateTo(link->m_path);
}

// --- the base ------------------------------------------------------------------------

CSettingsDefaultItem::CSettingsDefaultItem(ISettingsContainerPage& page, const SSettingDataWithLabelAndText& record,
                                           std::string property, int changeMode)
    : m_page(page),
      m_enabled(record.Enabled()),
      m_changeMode(changeMode),
      m_label(record.m_label),
      m_text(record.m_text),
      m_property(std::move(property)) {}

std::string CSettingsDefaultItem::GetPropertyPath() {
    const int m = m_page.ModalityIndex();
    const int v = m_page.DefineVersion();
    if (!m_path.empty() && m == m_cachedModality && v == m_cachedVersion) return m_path;
    m_cachedVersion = v;
    std::string path = m_page.ExpandDefines(m_property);
    if (Inheritable() && m > 0) path = InsertModalityPart(path, m);
    m_cachedModality = m;
    m_path = path;
    return m_path;
}

void CSettingsDefaultItem::ReadStates(bool hasDefault) {
    const std::string path = GetPropertyPath();
    if (hasDefault) {
        m_defaultInherited = Tree().IsMissing(path, true);
        m_storedInherited = Tree().IsMissing(path, false);
        m_atDefault = !Tree().HasUserValues(path);
        m_noValue = false;
    } else {
        m_noValue = true;
        m_atDefault = true;
        m_storedInherited = false;
        m_defaultInherited = true;
    }
}

void CSettingsDefaultItem::FinishReload(bool notify) {
    m_changed = false;
    m_inheritState = m_storedInherited;
    if (m_noValue) {
        m_defaultButton.Set(-1);
        m_inheritButton.Set(-1);
        SetControlEnabled(false);
        return;
    }
    m_defaultButton.Set(m_atDefault ? 1 : 0);
    const int32_t inherit = m_storedInherited ? 1 : 0;
    m_inheritButton.Set(Inheritable() ? (m_atDefault ? ~inherit : inherit) : -1);
    if (notify) UpdateInheritState();
}

bool CSettingsDefaultItem::UpdateInheritState() {
    // An item whose path has no value anywhere is dead: it writes nothing,
    // so that clearing the page never removes a value it could not show.
    if (m_noValue) return false;
    bool changedValue = false;
    const bool selector = Inheritable();
    const int modality = m_page.ModalityIndex();
    if (m_atDefault) {
        changedValue = ApplyDefault();
        if (selector) {
            if (modality == 0) {
                m_inheritButton.Set(-1);
            } else {
                if (m_changed) m_inheritState = Enabled(m_inheritButton.Get()) != 0;
                m_inheritButton.Set(m_defaultInherited ? -2 : -1);
            }
        }
        m_changed = false;
    } else if (selector && modality != 0) {
        m_inheritButton.Set(m_inheritState ? 1 : 0);
        if (m_inheritState) {
            changedValue = ApplyInherit();
            m_changed = false;
        } else {
            changedValue = ApplyValue();
            m_changed = true;
        }
    } else {
        changedValue = ApplyValue();
        m_changed = true;
    }
    if (changedValue) {
        switch (m_changeMode) {
            case kUpdateConditions: m_page.UpdateConditionsOthers(this); break;
            case kReloadOthers: m_page.ReloadOthers(this); break;
            case kRebuildPage: m_page.PostReload(); break;
            default: break;
        }
    }
    return changedValue;
}

void CSettingsDefaultItem::OnDefaultButton(int32_t value) {
    if (m_noValue) return;
    m_defaultButton.Set(value);
    m_atDefault = value != 0;
    UpdateInheritState();
}

void CSettingsDefaultItem::SetInherited(int32_t value) {
    if (!Inheritable() || m_atDefault || m_page.ModalityIndex() == 0) return;
    const bool on = !(value == 0 || value == -1);
    if (on == m_inheritState) return;
    m_inheritState = on;
    UpdateInheritState();
}

void CSettingsDefaultItem::UpdateConditions() {
    if (!m_enabled || m_noValue) return;
    const bool on = const_cast<CDataConditionParser*>(m_enabled)->IsTrue(m_page);
    if (!on) {
        m_defaultButton.Set(Disabled(m_defaultButton.Get()));
        if (Inheritable()) m_inheritButton.Set(Disabled(m_inheritButton.Get()));
        SetControlEnabled(false);
        return;
    }
    if (m_defaultButton.Get() >= 0) return;
    m_defaultButton.Set(Enabled(m_defaultButton.Get()));
    if (m_defaultButton.Get() == 1) return;
    if (Inheritable()) {
        m_inheritButton.Set(Enabled(m_inheritButton.Get()));
        if (m_inheritButton.Get() == 1) return;
    }
    SetControlEnabled(true);
}

// --- on/off ----------------------------------------------------------------------------

CCheckSettingsItem::CCheckSettingsItem(ISettingsContainerPage& page, const SCheckSettingData& record)
    : CSettingsDefaultItem(page, record, record.m_property, kUpdateConditions) {}

void CCheckSettingsItem::Reload(bool notify) {
    const std::string path = GetPropertyPath();
    int32_t byDefault = 0;
    const bool hasDefault = !path.empty() && Tree().GetInt(path, byDefault, true);
    ReadStates(hasDefault);
    m_current = 0;
    if (hasDefault) {
        int32_t own = byDefault;
        m_current = !m_atDefault && Tree().GetInt(path, own, false) ? own : byDefault;
    }
    m_pending = m_current;
    const int32_t checked = m_current != 0 ? 1 : 0;
    if (m_noValue) m_check.Set(-1);
    else m_check.Set(m_atDefault || (Inheritable() && m_storedInherited) ? ~checked : checked);
    FinishReload(notify);
}

void CCheckSettingsItem::OnCheck(int32_t value) {
    if (m_atDefault || m_inheritState || m_noValue) return;
    m_pending = value;
    UpdateInheritState();
}

void CCheckSettingsItem::SetControlEnabled(bool enabled) {
    if (enabled) m_check.Set(m_pending != 0 ? 1 : 0);
    else if (m_check.Get() >= 0) m_check.Set(~(m_pending != 0 ? 1 : 0));
}

bool CCheckSettingsItem::ApplyValue() {
    m_check.Set(m_pending != 0 ? 1 : 0);
    const std::string path = GetPropertyPath();
    if (path.empty()) return false;
    int32_t stored = 0;
    if (HasOwnValue(Tree(), path) && Tree().GetInt(path, stored, false) && stored == m_pending) return false;
    Tree().SetInt(path, m_pending, false);
    return true;
}

bool CCheckSettingsItem::ApplyFollowing(bool inherit) {
    const std::string path = GetPropertyPath();
    if (path.empty()) return false;
    if (inherit) Tree().SetInherit(path);
    else Tree().ClearUserValues(path);
    if (m_changed) m_pending = Enabled(m_check.Get());
    int32_t value = m_pending;
    Tree().GetInt(path, value, false);
    const bool changed = value != m_pending;
    m_check.Set(~(value != 0 ? 1 : 0));
    return changed;
}

// --- numbers -----------------------------------------------------------------------------

CNumericSettingsItem::CNumericSettingsItem(ISettingsContainerPage& page, const SNumericSettingData& record)
    : CSettingsDefaultItem(page, record, record.m_property, kUpdateConditions),
      m_integer(record.Kind() == ESettingKind::kNumericInt),
      m_min(record.m_min),
      m_max(record.m_max),
      m_number(1001, record.m_default) {
    m_controlWidth = record.m_width;
}

bool CNumericSettingsItem::ReadValue(double& value, bool fromDefault) {
    const std::string path = GetPropertyPath();
    if (path.empty()) return false;
    if (m_integer) {
        int32_t v = 0;
        if (!Tree().GetInt(path, v, fromDefault)) return false;
        value = v;
        return true;
    }
    return Tree().GetFloat(path, value, fromDefault);
}

void CNumericSettingsItem::WriteValue(double value) {
    const std::string path = GetPropertyPath();
    if (path.empty()) return;
    if (m_integer) {
        Tree().SetInt(path, WholeNumberOfControl(value), false);
        return;
    }
    double stored = 0;
    if (HasOwnValue(Tree(), path) && Tree().GetFloat(path, stored, false) && stored == value) return;
    Tree().SetFloat(path, value, false);
}

void CNumericSettingsItem::Reload(bool notify) {
    double byDefault = 0;
    const bool hasDefault = ReadValue(byDefault, true);
    ReadStates(hasDefault);
    m_current = 0;
    if (hasDefault) {
        double own = byDefault;
        m_current = !m_atDefault && ReadValue(own, false) ? own : byDefault;
    }
    m_pending = m_current;
    m_number.Set(m_current);
    FinishReload(notify);
}

void CNumericSettingsItem::OnNumber(double value) {
    if (std::isnan(value) || m_noValue) return;
    // The field never passes a number outside its bounds.
    m_pending = std::min(std::max(value, m_min), m_max);
    UpdateInheritState();
}

bool CNumericSettingsItem::ApplyValue() {
    const double shown = m_number.Get();
    const bool changed = std::isnan(shown) || shown != m_pending;
    m_number.Set(m_pending);
    SetControlEnabled(true);
    WriteValue(m_pending);
    return changed;
}

bool CNumericSettingsItem::ApplyFollowing(bool inherit) {
    const std::string path = GetPropertyPath();
    if (path.empty()) return false;
    if (inherit) Tree().SetInherit(path);
    else Tree().ClearUserValues(path);
    if (m_changed) m_pending = m_number.Get();
    double value = m_pending;
    ReadValue(value, false);
    const bool changed = m_number.Get() != value;
    m_number.Set(value);
    SetControlEnabled(false);
    return changed;
}

// --- texts -------------------------------------------------------------------------------------

CTextSettingsItem::CTextSettingsItem(ISettingsContainerPage& page, const STextSettingData& record)
    : CSettingsDefaultItem(page, record, record.m_property, kUpdateConditions),
      m_password(record.m_password),
      m_forbidden(record.m_forbidden) {
    m_controlWidth = record.m_width;
}

bool CTextSettingsItem::ReadRaw(std::string& out, bool fromDefault) {
    const std::string path = GetPropertyPath();
    if (path.empty()) return false;
    std::u16string wide;
    if (Tree().GetStringW(path, wide, fromDefault)) {
        out = Narrow(wide);
        return true;
    }
    // Some texts are kept as 8-bit strings (UTF-8): read and written so.
    if (!Tree().GetString(path, out, fromDefault)) return false;
    if (fromDefault) m_narrow = true;
    return true;
}

bool CTextSettingsItem::ReadText(std::string& out, bool fromDefault) {
    if (!ReadRaw(out, fromDefault)) return false;
    if (m_password) out = password_value::Open(out, m_page.PasswordKeyFile());
    return true;
}

void CTextSettingsItem::Store(const std::string& path, const std::string& text) {
    if (m_narrow) Tree().SetString(path, text, false);
    else Tree().SetStringW(path, Widen(text), false);
}

void CTextSettingsItem::Reload(bool notify) {
    m_narrow = false;
    std::string byDefault;
    const bool hasDefault = ReadText(byDefault, true);
    ReadStates(hasDefault);
    m_current.clear();
    if (hasDefault) {
        std::string own;
        m_current = !m_atDefault && ReadText(own, false) ? own : byDefault;
    }
    m_pending = m_current;
    m_shown.Set(m_current);
    FinishReload(notify);
}

bool CTextSettingsItem::ApplyValue() {
    m_shown.Set(m_pending);
    SetControlEnabled(true);
    const std::string path = GetPropertyPath();
    if (path.empty()) return false;
    if (HasOwnValue(Tree(), path)) {
        std::string raw;
        const bool plainPassword = m_password && ReadRaw(raw, false) && !password_value::IsProtected(raw);
        std::string stored;
        // A password an earlier profile kept in clear is protected now, even unchanged.
        if (!plainPassword && ReadText(stored, false) && stored == m_pending) return false;
    }
    if (m_password) {
        const std::string sealed = password_value::Protect(m_pending, m_page.PasswordKeyFile());
        // Without the key it is not stored at all: never in clear.
        if (sealed.empty()) return false;
        Store(path, sealed);
    } else {
        Store(path, m_pending);
    }
    return true;
}

bool CTextSettingsItem::ApplyFollowing(bool inherit) {
    const std::string path = GetPropertyPath();
    if (path.empty()) return false;
    if (inherit) Tree().SetInherit(path);
    else Tree().ClearUserValues(path);
    if (m_changed) m_pending = m_shown.Get();
    std::string value;
    ReadText(value, !inherit);
    const bool changed = m_shown.Get() != value;
    m_shown.Set(value);
    SetControlEnabled(false);
    return changed;
}

// --- drop lists -----------------------------------------------------------------------------------

CDropListSettingsItem::CDropListSettingsItem(ISettingsContainerPage& page, const SDropListSettingData& record)
    : CSettingsDefaultItem(page, record, record.m_property, record.m_changeMode),
      m_byName(record.Kind() == ESettingKind::kStringDropList),
      m_record(record) {
    m_controlWidth = record.m_width;
}

bool CDropListSettingsItem::ReadRow(int& row, bool fromDefault) {
    const std::string path = GetPropertyPath();
    if (path.empty()) return false;
    if (m_byName) {
        std::u16string name;
        if (!Tree().GetStringW(path, name, fromDefault)) return false;
        row = FindEntryByName(m_rows, Narrow(name));
        return true;
    }
    int32_t id = 0;
    if (!Tree().GetInt(path, id, fromDefault)) return false;
    row = FindEntryById(m_rows, id);
    return true;
}

void CDropListSettingsItem::Reload(bool notify) {
    m_rows.clear();
    if (!m_record.m_source.empty()) {
        if (!m_record.m_updateScript.empty()) m_page.RunScript(m_record.m_updateScript);
        // The program's writers keep some lists as 8-bit (UTF-8) text.
        std::u16string text;
        std::string narrow;
        if (Tree().GetStringW(m_record.m_source, text, false)) m_rows = ParseSourceList(text);
        else if (Tree().GetString(m_record.m_source, narrow, false) && Utf8ToWide(narrow, text))
            m_rows = ParseSourceList(text);
    } else {
        for (const auto& entry : m_record.m_entries)
            if (entry->IsVisible(m_page)) m_rows.push_back({entry->m_id, entry->m_name, entry->m_define});
    }
    int byDefault = -1;
    const bool hasDefault = ReadRow(byDefault, true);
    ReadStates(hasDefault);
    m_current = -1;
    if (hasDefault) {
        int own = byDefault;
        m_current = !m_atDefault && ReadRow(own, false) ? own : byDefault;
    }
    m_selection = m_pending = m_current;
    FinishReload(notify);
}

void CDropListSettingsItem::UpdateConditions() {
    CSettingsDefaultItem::UpdateConditions();
    if (m_controlEnabled && !m_noValue) Reload(true);
}

void CDropListSettingsItem::OnSelect(int row) {
    if (row < -1 || row >= static_cast<int>(m_rows.size()) || m_noValue) return;
    m_selection = row;
    m_pending = row;
    UpdateInheritState();
}

void CDropListSettingsItem::UpdateDefine() {
    if (m_record.m_define.empty()) return;
    m_page.SetDefine(m_record.m_define, m_selection >= 0 ? m_rows[static_cast<size_t>(m_selection)].define : "");
    if (m_changeMode < kReloadOthers) m_changeMode = kReloadOthers;
}

bool CDropListSettingsItem::ApplyValue() {
    m_selection = m_pending;
    SetControlEnabled(true);
    const std::string path = GetPropertyPath();
    if (path.empty()) return false;
    const SSourceListEntry* row = m_selection >= 0 ? &m_rows[static_cast<size_t>(m_selection)] : nullptr;
    if (m_byName) {
        const std::string value = row ? row->name : std::string();
        std::u16string stored;
        if (HasOwnValue(Tree(), path) && Tree().GetStringW(path, stored, false) && Narrow(stored) == value)
            return false;
        Tree().SetStringW(path, Widen(value), false);
        return true;
    }
    const int32_t value = row ? row->id : -1;
    int32_t stored = 0;
    if (HasOwnValue(Tree(), path) && Tree().GetInt(path, stored, false) && stored == value) {
        UpdateDefine();
        return false;
    }
    Tree().SetInt(path, value, false);
    // The other items write what they show under the old define first.
    if (!m_record.m_define.empty()) m_page.CommitOthers(this);
    UpdateDefine();
    return true;
}

bool CDropListSettingsItem::ApplyFollowing(bool inherit) {
    const std::string path = GetPropertyPath();
    if (path.empty()) return false;
    if (inherit) Tree().SetInherit(path);
    else Tree().ClearUserValues(path);
    if (m_changed) m_pending = m_selection;
    int row = -1;
    ReadRow(row, !inherit);
    const bool changed = m_selection != row;
    m_selection = row;
    SetControlEnabled(false);
    if (changed && !m_record.m_define.empty()) m_page.CommitOthers(this);
    UpdateDefine();
    return changed;
}

// --- scripts --------------------------------------------------------------------------------------------

CScriptSettingsItem::CScriptSettingsItem(ISettingsContainerPage& page, const SScriptSettingData& record)
    : CSettingsDefaultItem(page, record, std::string(), kUpdateConditions),
      m_button(record.m_button),
      m_script(record.m_script) {
    m_controlWidth = record.m_width;
}

std::unique_ptr<ISettingsItem> CreateSettingsItem(const SSettingData& record, ISettingsContainerPage& page) {
    if (!record.IsVisible(page)) return nullptr;
    switch (record.Kind()) {
        case ESettingKind::kCheck:
            return std::make_unique<CCheckSettingsItem>(page, static_cast<const SCheckSettingData&>(record));
        case ESettingKind::kNumeric:
        case ESettingKind::kNumericInt:
            return std::make_unique<CNumericSettingsItem>(page, static_cast<const SNumericSettingData&>(record));
        case ESettingKind::kText:
            return std::make_unique<CTextSettingsItem>(page, static_cast<const STextSettingData&>(record));
        case ESettingKind::kDropList:
        case ESettingKind::kStringDropList:
            return std::make_unique<CDropListSettingsItem>(page, static_cast<const SDropListSettingData&>(record));
        case ESettingKind::kScript:
            return std::make_unique<CScriptSettingsItem>(page, static_cast<const SScriptSettingData&>(record));
        case ESettingKind::kHeader:
        case ESettingKind::kSpace:
        case ESettingKind::kLink:
            return std::make_unique<CPlainSettingsItem>(record, page);
        case ESettingKind::kHPList:
            if (auto list = page.MakeLayoutList()) return list;
            return std::make_unique<CPlainSettingsItem>(record, page);
    }
    return nullptr;
}
