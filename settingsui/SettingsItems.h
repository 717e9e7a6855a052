#pragma once
// The items of a settings page and the page as they see it. Each value item
// edits one property path: it shows the value that applies, writes the
// reader's own value, and has a "default" button (back to the built-in
// value) and, on a page with a modality selector, an "inherit" button
// (follow the "Default" modality). The buttons are state values: v >= 0 an
// active button showing picture v, v < 0 a greyed one showing picture ~v.
// The controls bind to the items' observable values.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/DataCondition.h"
#include "settings/InputData.h"
#include "settingsui/SettingValues.h"
#include "settingsui/SettingsDefinition.h"

class CPropertyManager;
class ISettingsItem;

// The page the items stand on.
class ISettingsContainerPage : public ISettingsPageTransformer {
public:
    // -1 without a modality selector, 0 "Default", else the modality's index.
    virtual int ModalityIndex() const = 0;
    virtual int DefineVersion() const = 0;
    virtual std::string ExpandDefines(std::string_view path) = 0;
    virtual void SetDefine(const std::string& name, const std::string& value) = 0;
    virtual void CommitOthers(ISettingsItem* except) = 0;
    virtual void ReloadOthers(ISettingsItem* except) = 0;
    virtual void UpdateConditionsOthers(ISettingsItem* except) = 0;
    // The page is built again once the present message has been handled.
    virtual void PostReload() = 0;
    virtual void NavigateTo(const std::string& path) = 0;
    // Runs a macro text of named commands ("Name();").
    virtual void RunScript(const std::string& script) = 0;
    // Where passwords' key lives.
    virtual std::filesystem::path PasswordKeyFile() = 0;
    // The layout list's item (null: the page has no layout list to show).
    virtual std::unique_ptr<ISettingsItem> MakeLayoutList() { return nullptr; }
};

class ISettingsItem {
public:
    virtual ~ISettingsItem() = default;
    virtual void Commit() {}
    virtual void Reload(bool notify) { (void)notify; }
    virtual void UpdateConditions() {}
    virtual ESettingKind Kind() const = 0;
};

// Header, space and link (and the layout list where the page has none to
// show): no value of their own.
class CPlainSettingsItem final : public ISettingsItem {
public:
    CPlainSettingsItem(const SSettingData& record, ISettingsContainerPage& page) : m_record(record), m_page(page) {}
    ESettingKind Kind() const override { return m_record.Kind(); }
    const SSettingData& Record() const { return m_record; }
    // A link's button.
    void FollowLink();

private:
    const SSettingData& m_record;
    ISettingsContainerPage& m_page;
};

class CSettingsDefaultItem : public ISettingsItem {
public:
    // Change modes: re-test the others' conditions, reload them, rebuild the page.
    enum : int { kUpdateConditions = 1, kReloadOthers = 2, kRebuildPage = 3 };

    CSettingsDefaultItem(ISettingsContainerPage& page, const SSettingDataWithLabelAndText& record,
                         std::string property, int changeMode);

    void Commit() override { UpdateInheritState(); }
    void UpdateConditions() override;
    bool UpdateInheritState();
    // The buttons' handlers.
    void OnDefaultButton(int32_t value);
    void SetInherited(int32_t value);
    std::string GetPropertyPath();

    SInputData<int32_t>& InheritButton() { return m_inheritButton; }
    SInputData<int32_t>& DefaultButton() { return m_defaultButton; }
    bool Inheritable() const { return m_page.ModalityIndex() != -1; }
    bool NoValue() const { return m_noValue; }
    bool AtDefault() const { return m_atDefault; }
    bool InheritState() const { return m_inheritState; }
    const std::string& Label() const { return m_label; }
    const std::string& Text() const { return m_text; }
    // The control's width in units as the definition gives it; a page too
    // narrow for it lowers it, and the item keeps the lowered width.
    float ControlWidth() const { return m_controlWidth; }
    void SetControlWidth(float width) { m_controlWidth = width; }

protected:
    virtual void SetControlEnabled(bool enabled) = 0;
    virtual bool ApplyValue() = 0;
    virtual bool ApplyInherit() = 0;
    virtual bool ApplyDefault() = 0;
    // The flags Reload sets for a path that reads (hasDefault) or not.
    void ReadStates(bool hasDefault);
    void FinishReload(bool notify);
    CPropertyManager& Tree() { return m_page.PropertyManager(); }
    static int32_t Disabled(int32_t v) { return v >= 0 ? ~v : v; }
    static int32_t Enabled(int32_t v) { return v < 0 ? ~v : v; }

    ISettingsContainerPage& m_page;
    SInputData<int32_t> m_inheritButton{1, -1};
    SInputData<int32_t> m_defaultButton{2, -1};
    bool m_noValue = false, m_atDefault = false, m_changed = false, m_inheritState = false;
    bool m_storedInherited = false, m_defaultInherited = false;
    const CDataConditionParser* m_enabled;
    int m_changeMode;
    std::string m_label, m_text, m_property;
    float m_controlWidth = 1;

private:
    std::string m_path;
    int m_cachedModality = 0, m_cachedVersion = -1;
};

// "OnOff": 0 or 1; a click writes at once.
class CCheckSettingsItem final : public CSettingsDefaultItem {
public:
    CCheckSettingsItem(ISettingsContainerPage& page, const SCheckSettingData& record);
    ESettingKind Kind() const override { return ESettingKind::kCheck; }
    void Reload(bool notify) override;
    // The check button was clicked (its new state).
    void OnCheck(int32_t value);
    SInputData<int32_t>& CheckButton() { return m_check; }

private:
    void SetControlEnabled(bool enabled) override;
    bool ApplyValue() override;
    bool ApplyInherit() override { return ApplyFollowing(true); }
    bool ApplyDefault() override { return ApplyFollowing(false); }
    bool ApplyFollowing(bool inherit);
    int32_t m_pending = 0, m_current = 0;
    SInputData<int32_t> m_check{3, -1};
};

// "Numeric" and "NumericInt": a number written at once.
class CNumericSettingsItem final : public CSettingsDefaultItem {
public:
    CNumericSettingsItem(ISettingsContainerPage& page, const SNumericSettingData& record);
    ESettingKind Kind() const override { return m_integer ? ESettingKind::kNumericInt : ESettingKind::kNumeric; }
    void Reload(bool notify) override;
    // The field's number changed (NaN: not a number, ignored).
    void OnNumber(double value);
    SInputData<double>& Number() { return m_number; }
    double Minimum() const { return m_min; }
    double Maximum() const { return m_max; }

private:
    void SetControlEnabled(bool enabled) override { m_number.SetEnabled(enabled); }
    bool ApplyValue() override;
    bool ApplyInherit() override { return ApplyFollowing(true); }
    bool ApplyDefault() override { return ApplyFollowing(false); }
    bool ApplyFollowing(bool inherit);
    bool ReadValue(double& value, bool fromDefault);
    void WriteValue(double value);
    bool m_integer;
    double m_min, m_max, m_pending = 0, m_current = 0;
    SInputData<double> m_number;
};

// "TextInput": typed text reaches the tree when the item is committed.
class CTextSettingsItem final : public CSettingsDefaultItem {
public:
    CTextSettingsItem(ISettingsContainerPage& page, const STextSettingData& record);
    ESettingKind Kind() const override { return ESettingKind::kText; }
    void Reload(bool notify) override;
    void OnText(const std::string& text) { m_pending = text; }
    SInputData<std::string>& TextValue() { return m_shown; }
    bool IsPassword() const { return m_password; }
    const std::string& Forbidden() const { return m_forbidden; }

private:
    void SetControlEnabled(bool enabled) override { m_shown.SetEnabled(enabled); }
    bool ApplyValue() override;
    bool ApplyInherit() override { return ApplyFollowing(true); }
    bool ApplyDefault() override { return ApplyFollowing(false); }
    bool ApplyFollowing(bool inherit);
    // The readable text at the path (passwords opened), the stored one, and
    // a write in the type the default has.
    bool ReadText(std::string& out, bool fromDefault);
    bool ReadRaw(std::string& out, bool fromDefault);
    void Store(const std::string& path, const std::string& text);
    bool m_password;
    bool m_narrow = false;
    std::string m_forbidden;
    std::string m_pending, m_current;
    SInputData<std::string> m_shown{1001};
};

// "DropList" (stores the entry's id) and "StringDropList" (its name).
class CDropListSettingsItem final : public CSettingsDefaultItem {
public:
    CDropListSettingsItem(ISettingsContainerPage& page, const SDropListSettingData& record);
    ESettingKind Kind() const override { return m_byName ? ESettingKind::kStringDropList : ESettingKind::kDropList; }
    void Reload(bool notify) override;
    void UpdateConditions() override;
    // The reader chose row `row` (-1 none).
    void OnSelect(int row);
    const std::vector<SSourceListEntry>& Rows() const { return m_rows; }
    int Selection() const { return m_selection; }
    bool ControlEnabled() const { return m_controlEnabled; }

private:
    void SetControlEnabled(bool enabled) override { m_controlEnabled = enabled; }
    bool ApplyValue() override;
    bool ApplyInherit() override { return ApplyFollowing(true); }
    bool ApplyDefault() override { return ApplyFollowing(false); }
    bool ApplyFollowing(bool inherit);
    bool ReadRow(int& row, bool fromDefault);
    void UpdateDefine();
    bool m_byName;
    const SDropListSettingData& m_record;
    std::vector<SSourceListEntry> m_rows;
    int m_selection = -1, m_pending = -1, m_current = -1;
    bool m_controlEnabled = true;
};

// "Script": a button that runs its macro text.
class CScriptSettingsItem final : public CSettingsDefaultItem {
public:
    CScriptSettingsItem(ISettingsContainerPage& page, const SScriptSettingData& record);
    ESettingKind Kind() const override { return ESettingKind::kScript; }
    void Run() { m_page.RunScript(m_script); }
    const std::string& Button() const { return m_button; }

private:
    void SetControlEnabled(bool) override {}
    bool ApplyValue() override { return false; }
    bool ApplyInherit() override { return false; }
    bool ApplyDefault() override { return false; }
    std::string m_button, m_script;
};

// The item a record makes on the page; null when its Visibility is false.
std::unique_ptr<ISettingsItem> CreateSettingsItem(const SSettingData& record, ISettingsContainerPage& page);
