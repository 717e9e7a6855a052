/*
 * Builds and runs the settings window: a searchable tree of records on the left, the chosen
 * record's page of controls on the right. A tree selection reaches OnInputDataChanged, which calls
 * ShowRecord; that retires the old view, empties the page, fills it with the new record's items
 * and builds a CSettingsPageView over them. The view copies item values to its controls through
 * watches and passes clicks back, with m_mirroring marking copies that are not the reader's doing.
 * Views hold references into the items, so a view has to be detached before its items are removed.
 */
#include "settingsui/SettingsManagerWnd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/MessageQueue.h"
#include "resources/StringTable.h"
#include "settings/ModalityTable.h"
#include "settings/NumericInputData.h"
#include "settings/TextCase.h"
#include "widgets/IconManager.h"
#include "widgets/ListWnd.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The text up to the first tab. Without a tab, find gives npos and substr keeps the whole text.
std::string ManagerText(int id) {
    std::string_view text = LoadStringText(id);
    return std::string(text.substr(0, text.find('\t')));
}

// A tree row's record.
class CSettingRecordInfo final : public IDescriptionInfo {
public:
    // Keeps a reference, so the definition tree under m_root has to outlive the rows made from it.
    // RecordOf reads the same reference to get from a row back to its record.
    explicit CSettingRecordInfo(const SSettingPage& record) : m_record(record) {}
    std::string GetName() const override { return m_record.m_name; }
    std::string GetDescription() const override { return m_record.m_name; }
    int32_t GetId() const override { return 0; }
    int32_t GetIconId() const override { return m_record.IsFolder() ? 0 : CSettingsManagerWnd::kPageIcon; }
    float GetWidth() const override { return -1.0f; }
    float GetHeight() const override { return 1.0f; }
    const SSettingPage& m_record;
};

// A record's row: a folder is a group of its visible children.
IListData* MakeSettingRow(const SSettingPage& record) {
    // The raw row belongs to whoever adds it to a list or group. Hidden records are skipped by the
    // caller, here for children and in ApplyFilter for the top level, so this function does not
    // test its own record.
    if (!record.IsFolder()) return new SCommandListDataWImg(new CSettingRecordInfo(record), true, CSettingsManagerWnd::kPageIcon);
    auto* group = new SCommandGroupListData(new CSettingRecordInfo(record), true);
    for (const auto& child : static_cast<const SSettingFolder&>(record).m_children)
        if (!child->m_hidden) group->AddChild(std::unique_ptr<IListData>(MakeSettingRow(*child)));
    return group;
}

// Moves along the innermost level to the row of that name (exact); false when none.
bool SeekRow(STQListItemPtr& at, const std::string& name) {
    // On success `at` stands on the matching row. On failure it has been moved along the level and
    // no longer marks where the search began, so callers needing the earlier place must walk
    // again.
    while (at.IsValid()) {
        if (at.Item()->GetName() == name) return true;
        if (!at.MoveNext(false)) return false;
    }
    return false;
}

}  // namespace

// --- one page's controls ---------------------------------------------------------------

struct CSettingsPageView::SWatch final : IInputDataCallback {
    // Declared before the holder, so it is destroyed after it: the holder lets go of its source
    // while the function still exists.
    std::function<void()> fn;
    // A shared_ptr<void> made from a typed shared_ptr keeps the typed deleter, so watches on
    // int32_t, double, string and list selections can share one vector and still be destroyed
    // correctly.
    std::shared_ptr<void> holder;  // an SDataInputHolder of the value's type
    void OnInputDataChanged(uint32_t) override {
        if (fn) fn();
    }
};

// Calls fn on changes of the source for as long as the entry stays in m_watches. The source must
// outlive that entry, or Detach must drop it first.
template <class T>
void CSettingsPageView::Watch(SInputData<T>& source, std::function<void()> fn) {
    // On the heap because the holder keeps this address as its callback; the object must not move
    // when m_watches grows. The function is set before the holder gets its source, so a
    // notification cannot meet an empty one.
    auto watch = std::make_unique<SWatch>();
    watch->fn = std::move(fn);
    auto holder = std::make_shared<SDataInputHolder<T>>(watch.get());
    holder->SetSource(&source);
    watch->holder = std::move(holder);
    m_watches.push_back(std::move(watch));
}

// The view is built for one set of items at one size. It keeps only a reference to the page, and a
// change of record gets a new view rather than an update of this one.
CSettingsPageView::CSettingsPageView(IToolbarMetrics* metrics, CSettingsPage& page, float widthUnits,
                                     float heightUnits)
    : CTQContainerPage(metrics), m_page(page) {
    Declare(widthUnits, heightUnits);
}

CSettingsPageView::~CSettingsPageView() {
    // The watches leave the items' values before the controls go.
    m_watches.clear();
    // Destroyed here and not left to the base class, because the controls use list models held in
    // this class's members, which go as soon as this body ends.
    DestroyWindow();
}

// Cuts the view's ties to the items so that it can outlive them for a while as the retired view.
// It must run while the items still exist, since it writes to the layout list item. That item's
// buttonsChanged function holds pointers to this view's buttons and would otherwise be called
// after they are gone.
void CSettingsPageView::Detach() {
    m_watches.clear();
    for (SBound& bound : m_bound)
        if (bound.layouts) bound.layouts->buttonsChanged = nullptr;
}

// The list windows exist only once the view has been created, so their columns are added here and
// not in Declare. The HasColumns test keeps a second Layout from adding them again.
void CSettingsPageView::Layout() {
    CTQContainerPage::Layout();
    for (SUIItemData* list : m_layoutLists)
        if (auto* window = dynamic_cast<CTQListWnd*>(list->widget); window && !window->HasColumns()) {
            window->AddColumn(CHPManagerSettingsPage::kNameColumn);
            window->AddColumn(CHPManagerSettingsPage::kModalityColumn);
        }
}

// The item's state value (v >= 0 active, ~v greyed) shown on a kit button.
void CSettingsPageView::Mirror(SInputData<int32_t>& from, SInputData<int32_t>& to) {
    // Example: 2 shows picture 2 active, while -3 gives ~-3 = 2, the same picture greyed. The
    // complement, unlike a minus sign, can also grey picture 0, as -1. Both references must stay
    // valid as long as the watch does.
    auto copy = [this, &from, &to] {
        const int32_t v = from.Get();
        // The buttons' handlers test this flag. Without it, Set on the button could count as a
        // click and write a value the reader never chose.
        m_mirroring = true;
        to.Set(v < 0 ? ~v : v);
        to.SetEnabled(v >= 0);
        m_mirroring = false;
    };
    // Run once by hand for the starting state; the watch then follows later changes.
    copy();
    Watch(from, copy);
}

namespace {

// In units: kInheritStep is a one-unit button and a 1/32 gap. kButtonRoom is what a label leaves
// free at the right: a one-unit check button, the default button, the 1/32 between them and a
// one-unit space before them.
constexpr float kButtonRoom = 3.03125f, kInheritStep = 1.03125f, kThin = 0.03125f, kItemGap = 0.25f;

// A text's height in units, wrapped to a width (0 for no text).
float TextUnits(const IToolbarMetrics& metrics, const std::string& text, const gfx::CFont& font, float widthUnits) {
    if (text.empty()) return 0;
    // One pixel is enough, as the bitmap only provides a graphics object to measure with and
    // nothing is drawn on it.
    gfx::CBitmap scratch(1, 1);
    gfx::CGraphics g(scratch);
    gfx::StringFormat format;
    // Measured in pixels and at least one wide, so a very small width still gives a valid box. The
    // height limit is 64 times the width; the result is rounded to whole pixels before it goes
    // back to units.
    const float box = static_cast<float>(std::max(1, metrics.Scale(widthUnits)));
    const gfx::RectF r = g.MeasureString(text, font, {0, 0, box, 64 * box}, format);
    return metrics.Unscale(static_cast<int>(std::lround(r.Height)));
}

// The label in the normal font and the description under it (small beside a
// label, else normal): their heights in units.
struct SLabelHeights {
    float label = 0, text = 0;
    float Total() const { return label + text; }
};
SLabelHeights MeasureLabelAndText(const IToolbarMetrics& metrics, const std::string& label, const std::string& text,
                                  float widthUnits) {
    SLabelHeights h;
    h.label = TextUnits(metrics, label, metrics.GetFont(), widthUnits);
    // The font choice must match placeLabelAndText, which draws the description small only when a
    // label stands above it. Otherwise the measured row would not fit the drawn text.
    h.text = TextUnits(metrics, text, label.empty() ? metrics.GetFont() : metrics.GetSmallFont(), widthUnits);
    return h;
}

SLabelStyle Style(int horizontal, int vertical, bool wrap, bool bold, bool small) {
    SLabelStyle s;
    s.horizontalAlign = horizontal, s.verticalAlign = vertical, s.wrap = wrap, s.bold = bold, s.small = small;
    return s;
}

}  // namespace

// Works in two passes over the page's items: the first finds each row's height, the second places
// the controls. The split is needed because a stretching row can only be sized once the heights of
// the others are known.
void CSettingsPageView::Declare(float widthUnits, float heightUnits) {
    IToolbarMetrics& metrics = *m_metrics;
    // The page's columns: 0.2 on either side of the items.
    const float left = 0.2f, W = std::max(4.0f, widthUnits - 0.4f);
    float y = 0;
    if (m_page.ModalityIndex() >= 0) {
        // The modality chooser at the top right, "Modality:" before it.
        m_modalities = std::make_unique<CTQListDataContainer>(1001, 1002);
        // Each row carries its modality index as data, which the watch below reads back, so the
        // choice does not depend on the row's text.
        for (int i = 0; i < kModalityCount; ++i) m_modalities->AddItem(new SConstListDataWData(ModalityName(i), i));
        STQListItemPtr at(m_modalities.get(), STQListItemPtr::At::First);
        // Steps down from the first row, so index 2 takes two moves. An index past the end leaves
        // no valid position, and nothing is selected.
        for (int i = 0; i < m_page.ModalityIndex() && at.IsValid(); ++i) at.MoveNext(false);
        if (at.IsValid()) m_modalities->Select(at);
        AddTextLabel(ManagerText(CSettingsManagerWnd::kModalityText) + ":", widthUnits - 3 - 5 - 0.2f, 0.125f, 5, 1,
                     Style(2, 1, false, false, false));
        AddDropList(m_modalities.get(), -1, 10, 3, widthUnits - 3, 0.125f, 3, 1);
        // Set up after the starting row has been selected, so that selection has no watcher yet
        // that would call SetModality.
        Watch(m_modalities->Selection(), [this] {
            const STQListItemPtr& sel = m_modalities->SelectionRef();
            const auto* entry = sel.IsValid() ? dynamic_cast<const SConstListDataWData*>(sel.Item()) : nullptr;
            if (entry) m_page.SetModality(static_cast<int>(entry->m_data));
        });
        y = 1.25f;
    }
    // Extra room for the inherit button. It is 0 without a modality selector, where
    // addStateButtons leaves that button out and the value control moves into its place.
    const float inherit = m_page.ModalityIndex() >= 0 ? kInheritStep : 0.0f;

    // Each item's row: (size, minimum, stretch); the layout list stretches.
    struct SRow {
        float size = 0;
        bool stretch = false;
    };
    std::vector<SRow> rows;
    float fixed = 0;
    for (const auto& owned : m_page.Items()) {
        ISettingsItem* item = owned.get();
        SRow r;
        // Null for header, space, link and layout list, which have no value of their own. The
        // cases below that use it are those whose items derive from CSettingsDefaultItem.
        auto* value = dynamic_cast<CSettingsDefaultItem*>(item);
        switch (item->Kind()) {
            case ESettingKind::kHeader:
                r.size = static_cast<const SHeaderSettingData&>(static_cast<CPlainSettingsItem*>(item)->Record()).m_height;
                break;
            case ESettingKind::kSpace:
                r.size = static_cast<const SSpaceSettingData&>(static_cast<CPlainSettingsItem*>(item)->Record()).m_height;
                break;
            case ESettingKind::kLink: r.size = 1; break;
            case ESettingKind::kHPList:
                r.size = 8;
                // The same kind is also used by a plain item when the page has no layout list to
                // show. That one keeps the fixed 8 units and does not stretch.
                r.stretch = dynamic_cast<CHPManagerSettingsPage*>(item) != nullptr;
                break;
            case ESettingKind::kCheck:
                // The text counts as at least 0.75, and 0.5 is added. A label and description of
                // 1.5 units together give a row of 2; an item with neither gives 1.25, enough for
                // the one-unit buttons at its bottom.
                r.size = std::max(0.75f, MeasureLabelAndText(metrics, value->Label(), value->Text(), W - kButtonRoom - inherit).Total()) + 0.5f;
                break;
            case ESettingKind::kNumeric:
            case ESettingKind::kNumericInt:
                // A narrow field stands beside the description, a wide one below it.
                if (value->ControlWidth() <= W / 3)
                    r.size = std::max(0.75f, MeasureLabelAndText(metrics, value->Label(), value->Text(),
                                                                 W - kButtonRoom - inherit - value->ControlWidth()).Total()) + 0.5f;
                else
                    r.size = std::max(0.75f, MeasureLabelAndText(metrics, value->Label(), value->Text(), W - kButtonRoom - inherit).Total()) + 1.1f;
                break;
            case ESettingKind::kText:
            case ESettingKind::kDropList:
            case ESettingKind::kStringDropList:
            case ESettingKind::kScript:
                // These kinds have their control on a line of its own under the text: one unit for
                // the control and 0.1 of air.
                r.size = std::max(0.75f, MeasureLabelAndText(metrics, value->Label(), value->Text(), W - kButtonRoom).Total()) + 1.1f;
                break;
        }
        if (!r.stretch) fixed += r.size;
        // The gap is counted for stretching rows too, though their size is not. With a height of
        // 14, y at 1.25, a one-unit header and the layout list, fixed is 1 + 0.25 + 0.25 = 1.5 and
        // the list gets 14 - 1.25 - 1.5 = 11.25.
        fixed += kItemGap;
        rows.push_back(r);
    }
    // A stretching row takes the page's free height, never below its minimum.
    for (SRow& r : rows)
        if (r.stretch) r.size = std::max(r.size, heightUnits - y - fixed);

    // Pairs each item with its measured row, so both passes have to visit the same items in the
    // same order.
    size_t index = 0;
    for (const auto& owned : m_page.Items()) {
        ISettingsItem* item = owned.get();
        const float H = rows[index++].size, Y = y;
        // Moved on before the switch, so an item that places no control still takes up its height.
        // H and Y keep this item's own place.
        y += H + kItemGap;
        SBound bound;
        bound.item = item;
        auto* value = dynamic_cast<CSettingsDefaultItem*>(item);
        // Label and description from the item's top, in the width left of its controls.
        auto placeLabelAndText = [&](float width, float height) {
            // Measured again because the label's height decides where the description starts. The
            // description gets what is left of the given height, never less than 0.
            const SLabelHeights h = MeasureLabelAndText(metrics, value->Label(), value->Text(), width);
            if (h.label > 0) AddTextLabel(value->Label(), left, Y, width, h.label, Style(0, 3, true, true, false));
            if (!value->Text().empty())
                AddTextLabel(value->Text(), left, Y + h.label, width, std::max(0.0f, height - h.label),
                             Style(0, 3, true, false, h.label > 0));
        };
        // The default button at the right edge of the bottom unit row, the
        // inherit button left of it.
        auto addStateButtons = [&](CSettingsDefaultItem& v) {
            // The handler refers to the item directly, so the item has to exist as long as the
            // button can be pressed. Mirror follows at once to replace the starting value 0 with
            // the item's state.
            SInputData<int32_t>& def =
                AddToggle(-1, left + W - 1, Y + H - 1, 1, 1, 0, [this, &v](int32_t st) { if (!m_mirroring) v.OnDefaultButton(st); },
                          {CSettingsManagerWnd::kDefaultPicture, CSettingsManagerWnd::kDefaultPicture});
            Mirror(v.DefaultButton(), def);
            bound.defaultButton = &def;
            // On a page without a modality selector there is no "Default" modality to follow, so
            // no button is made.
            if (v.Inheritable()) {
                SInputData<int32_t>& inh =
                    AddToggle(-1, left + W - 2.03125f, Y + H - 1, 1, 1, 0, [this, &v](int32_t st) { if (!m_mirroring) v.SetInherited(st); },
                              {CSettingsManagerWnd::kOwnValuePicture, CSettingsManagerWnd::kInheritedPicture});
                Mirror(v.InheritButton(), inh);
                bound.inheritButton = &inh;
            }
        };
        // The value control's place: its right edge 1/32 left of the buttons.
        auto controlX = [&](CSettingsDefaultItem& v) {
            // Also limits the item's width, so it has to run before the width is used to place the
            // control. With W = 14 and an inherit button, g is 14 - 2.03125 - 1.03125 = 10.9375. A
            // width of 3 then starts at left + 8.9375 and ends at left + 11.9375, 1/32 before the
            // inherit button; a width of 20 is lowered to 10.9375.
            const float g = W - 2.03125f - inherit;
            v.SetControlWidth(std::min(v.ControlWidth(), std::max(1.0f, g)));
            return left + g - v.ControlWidth() + 1;
        };
        switch (item->Kind()) {
            case ESettingKind::kHeader: {
                const auto& r = static_cast<const SHeaderSettingData&>(static_cast<CPlainSettingsItem*>(item)->Record());
                AddTextLabel(r.m_text, left, Y, W, H, Style(1, 1, true, true, false));
                break;
            }
            case ESettingKind::kSpace: break;
            case ESettingKind::kLink: {
                auto* plain = static_cast<CPlainSettingsItem*>(item);
                const auto& r = static_cast<const SLinkSettingData&>(plain->Record());
                // A negative state is a greyed button and is ignored. Following a link can replace
                // the page while this handler is still running, which is one reason DestroyView
                // keeps the old view for a while.
                bound.link = &AddActionButton(r.m_text, -1, left, Y, W, H,
                                              [plain](int32_t st) { if (st >= 0) plain->FollowLink(); });
                break;
            }
            case ESettingKind::kCheck: {
                auto* check = static_cast<CCheckSettingsItem*>(item);
                placeLabelAndText(W - kButtonRoom - inherit, H);
                // Takes the inherit button's place when there is none, otherwise the place one
                // step further left. Either way one unit stays free between the text and the check
                // button.
                SInputData<int32_t>& toggle =
                    AddToggle(-1, left + W - 2.03125f - inherit, Y + H - 1, 1, 1, 0,
                              [this, check](int32_t st) { if (!m_mirroring) check->OnCheck(st); },
                              {CSettingsManagerWnd::kCheckOffPicture, CSettingsManagerWnd::kCheckOnPicture});
                Mirror(check->CheckButton(), toggle);
                bound.check = &toggle;
                addStateButtons(*check);
                break;
            }
            case ESettingKind::kNumeric:
            case ESettingKind::kNumericInt: {
                auto* number = static_cast<CNumericSettingsItem*>(item);
                // Decided before controlX can lower the width, so that it agrees with the height
                // chosen in the first pass.
                const bool beside = number->ControlWidth() <= W / 3;
                if (beside) placeLabelAndText(W - kButtonRoom - inherit - number->ControlWidth(), H - 0.4f);
                else placeLabelAndText(W - kButtonRoom - inherit, H - 1);
                const float x = controlX(*number);
                // The field has a value of its own, apart from the item's, so two watches link
                // them: item to field through copy, and field to item through OnNumber.
                SNumericInputData& field = AddValueInputAt(std::string(), number->Number().Get(), number->Minimum(),
                                                           number->Maximum(), x, Y + H - 1, number->ControlWidth(), 1);
                auto copy = [this, number, &field] {
                    m_mirroring = true;
                    field.Set(number->Number().Get());
                    field.SetEnabled(number->Number().IsEnabled());
                    m_mirroring = false;
                };
                copy();
                Watch(number->Number(), copy);
                // The guard breaks the circle. Without it, a value the item reloaded, perhaps an
                // inherited one, would come back through OnNumber as if the reader had typed it.
                Watch<double>(field, [this, number, &field] {
                    if (!m_mirroring) number->OnNumber(field.Get());
                });
                bound.number = &field;
                addStateButtons(*number);
                break;
            }
            case ESettingKind::kText: {
                auto* text = static_cast<CTextSettingsItem*>(item);
                placeLabelAndText(W - kButtonRoom - inherit, H - 1);
                const float x = controlX(*text);
                // Unlike the number field, this one is bound to the item's own value, so no
                // copying is needed. The watch below only hands the text to OnText, which stores
                // it as pending until the item is committed.
                AddTextField(&text->TextValue(), text->Label(), std::string(), std::string(),
                             text->IsPassword() ? kTextFieldPassword : 0, x, Y + H - 1, text->ControlWidth(), 1);
                // Refers to the control just added, so this line has to follow AddTextField
                // directly.
                m_controls.back()->forbidden = text->Forbidden();
                Watch(text->TextValue(), [text] { text->OnText(text->TextValue().Get()); });
                bound.text = &text->TextValue();
                addStateButtons(*text);
                break;
            }
            case ESettingKind::kDropList:
            case ESettingKind::kStringDropList: {
                auto* drop = static_cast<CDropListSettingsItem*>(item);
                placeLabelAndText(W - kButtonRoom, H - 1);
                auto list = std::make_unique<CTQListDataContainer>(0, 1);
                // The raw pointer stays good when the list is moved into m_lists below, since only
                // the ownership moves. The view, not the item, owns this model.
                CTQListDataContainer* rowsModel = list.get();
                // Rebuilds the rows from the item and selects its present one. The flag is up
                // throughout, because emptying and selecting both touch the selection that is
                // watched below.
                auto fill = [this, drop, rowsModel] {
                    m_mirroring = true;
                    rowsModel->RemoveAll(true);
                    for (size_t i = 0; i < drop->Rows().size(); ++i)
                        rowsModel->AddItem(new SConstListDataWData(drop->Rows()[i].name, i));
                    STQListItemPtr at(rowsModel, STQListItemPtr::At::First);
                    for (int i = 0; i < drop->Selection() && at.IsValid(); ++i) at.MoveNext(false);
                    // A selection of -1 makes no moves and leaves `at` on the first row, so it has
                    // to be tested here or the first entry would appear chosen.
                    if (drop->Selection() >= 0 && at.IsValid()) rowsModel->Select(at);
                    rowsModel->NotifyChanged();
                    m_mirroring = false;
                };
                fill();
                const float x = controlX(*drop);
                AddDropList(rowsModel, -1, 10, drop->ControlWidth(), x, Y + H - 1, drop->ControlWidth(), 1);
                Watch(rowsModel->Selection(), [this, drop, rowsModel] {
                    if (m_mirroring) return;
                    const STQListItemPtr& sel = rowsModel->SelectionRef();
                    const auto* entry = sel.IsValid() ? dynamic_cast<const SConstListDataWData*>(sel.Item()) : nullptr;
                    // Choosing the row the item already has is no change and writes nothing.
                    if (entry && static_cast<int>(entry->m_data) != drop->Selection())
                        drop->OnSelect(static_cast<int>(entry->m_data));
                });
                // The item keeps its rows and selection in plain members that cannot be watched.
                // Its default button's value can be, and serves as the signal to fill the list
                // again.
                Watch(drop->DefaultButton(), fill);
                bound.rows = rowsModel;
                m_lists.push_back(std::move(list));
                addStateButtons(*drop);
                break;
            }
            case ESettingKind::kScript: {
                auto* script = static_cast<CScriptSettingsItem*>(item);
                placeLabelAndText(W - kButtonRoom, H - 1);
                // The button's right edge 1/32 inside the item's.
                bound.link = &AddActionButton(script->Button(), -1, left + W - kThin - script->ControlWidth(), Y + H - 1,
                                              script->ControlWidth(), 1,
                                              [script](int32_t st) { if (st >= 0) script->Run(); });
                break;
            }
            case ESettingKind::kHPList: {
                auto* layouts = dynamic_cast<CHPManagerSettingsPage*>(item);
                // A plain item stands here: the row's space stays empty, and the item is still
                // entered in m_bound.
                if (!layouts) break;
                // Title, list, a row of four equal buttons.
                const float listHeight = H - 2 - 2 * kThin;
                // From top to bottom the row is one unit of title, 1/32, the list, 1/32 and one
                // unit of buttons. With H = 8 the list gets 5.9375.
                AddLabel(CHPManagerSettingsPage::kTitle, left, Y, W, 1, Style(0, 1, false, false, false));
                AddListAt(&layouts->Rows(), left, Y + 1 + kThin, W, listHeight);
                // Remembered so that Layout can give it columns once its window exists.
                m_layoutLists.push_back(m_controls.back().get());
                // Four widths and three gaps fill W exactly: for W = 14, (14 - 0.09375) / 4 =
                // 3.4765625 each.
                const float buttonWidth = (W - 3 * kThin) / 4, buttonY = Y + H - 1;
                for (int i = 0; i < 4; ++i) {
                    const auto which = static_cast<CHPManagerSettingsPage::EButton>(i);
                    SInputData<int32_t>& button =
                        AddActionButton(ManagerText(CHPManagerSettingsPage::kButtonTexts[i]), -1,
                                        left + i * (buttonWidth + kThin), buttonY, buttonWidth, 1,
                                        [layouts, which](int32_t st) { if (st >= 0) layouts->Press(which); });
                    bound.layoutButtons[i] = &button;
                }
                // Takes a copy of the button pointers, because `bound` is a local that ends with
                // this turn of the loop. The item then holds this function, and Detach has to
                // clear it before the buttons go.
                auto follow = [layouts, buttons = bound.layoutButtons] {
                    for (int i = 0; i < 4; ++i)
                        buttons[i]->SetEnabled(layouts->ButtonEnabled(static_cast<CHPManagerSettingsPage::EButton>(i)));
                };
                follow();
                layouts->buttonsChanged = follow;
                bound.layouts = layouts;
                break;
            }
        }
        m_bound.push_back(bound);
    }
}

// --- the window ------------------------------------------------------------------------

CSettingsManagerWnd::CSettingsManagerWnd(IToolbarMetrics* metrics, CPropertyManager& tree,
                                         std::string_view definition, int actualModality, SServices services)
    : CTQFloatingWindow(metrics),
      m_services(std::move(services)),
      m_page(tree, CSettingsPage::SHost{
                       [this](const std::string& path, const SSettingPage* start) { NavigateToPath(path, start); },
                       [this](const SSettingPage* record) {
                           // Posted and not done at once, since the request comes from an item of
                           // the page that the reload removes. Without a window there is no view
                           // to rebuild, and the request is dropped.
                           if (GetSafeHwnd()) PostMessage(GetSafeHwnd(), kReloadMessage, reinterpret_cast<WPARAM>(record), 0);
                       },
                       [this](const std::string& script) {
                           if (m_services.runScript) m_services.runScript(script);
                       },
                       m_services.keyFile,
                       [this]() -> std::unique_ptr<ISettingsItem> {
                           if (!m_services.layouts) return nullptr;
                           // A copy, because the services are moved into the list item and a later
                           // page may need them again.
                           CHPManagerSettingsPage::SServices services = m_services.layoutServices;
                           services.metrics = m_metrics;
                           // Asked for at the time of use, as the window does not exist yet when
                           // this constructor runs.
                           services.window = [this] { return GetSafeHwnd(); };
                           return std::make_unique<CHPManagerSettingsPage>(*m_services.layouts, std::move(services));
                       }}) {
    SetWindowId(kCaptionText);
    // Can leave m_root null. The tree then stays empty, and NavigateToPath and Create test for it
    // too.
    m_root = ReadSettingsDefinition(definition, actualModality);
    // From here on, changes of the selection and of the search text arrive at OnInputDataChanged,
    // which tells them apart by id.
    m_selectionWatch.SetSource(&m_visible.Selection());
    m_searchWatch.SetSource(&m_search);

    SUILayoutGrid& grid = Grid();
    // The first column holds the search field and the tree, the second is a gap, and the third
    // holds the page and the OK button under it.
    grid.AddColumn(9, 1, 3), grid.AddColumn(0.5f, 0, 0), grid.AddColumn(20, 1, 14);
    grid.AddRow(16.125f, 1, 8.6875f);
    SUILayoutGrid* treeSide = grid.GetSubGrid(0, 0);
    treeSide->AddColumn(1, 1, 0);
    treeSide->AddRow(1, 0, 0), treeSide->AddRow(0.0625f, 0, 0), treeSide->AddRow(1, 1, 0);
    SUILayoutGrid* searchRow = treeSide->GetSubGrid(0, 0);
    searchRow->AddRow(1, 0, 0);
    searchRow->AddColumn(1, 1, 0), searchRow->AddColumn(0.03125f, 0, 0), searchRow->AddColumn(1, 0, 0);
    AddTextInput(&m_search, ManagerText(kFilterHint), ManagerText(kDisabledText), searchRow->GetCellPath(0, 0));
    m_search.SetEnabled(true);
    m_clearButton = &AddCommandButton(std::string(), -1, searchRow->GetCellPath(2, 0), [this](int32_t s) {
        if (s >= 0) ClearText();
    });
    // Applies to the button just added, so it has to come before another control is.
    m_controls.back()->iconId = kClearPicture;
    m_clearButton->SetEnabled(false);
    AddList(&m_visible, -1, 3, treeSide->GetCellPath(0, 2));

    SUILayoutGrid* pageSide = grid.GetSubGrid(2, 0);
    pageSide->AddColumn(1, 1, 0);
    pageSide->AddRow(1, 1, 0), pageSide->AddRow(0.25f, 0, 0), pageSide->AddRow(1, 0, 0);
    // Has to stay the first rectangle added, because ShowRecord takes m_rects.front() as the
    // page's place.
    AddRect(kPageCell, pageSide->GetCellPath(0, 0));
    SUILayoutGrid* buttons = pageSide->GetSubGrid(0, 2);
    buttons->AddRow(1, 0, 0);
    buttons->AddColumn(1, 1, 0), buttons->AddColumn(5, 0, 0), buttons->AddColumn(0.03125f, 0, 0);
    buttons->AddColumn(3, 0, 0);
    AddCommandButton(ManagerText(kOkText), -1, buttons->GetCellPath(3, 0), [this](int32_t s) {
        if (s >= 0) OnOk();
    });

    if (m_root) ApplyFilter();
}

CSettingsManagerWnd::~CSettingsManagerWnd() {
    // The order matters. The watches go first, so that the clearing below does not call back into
    // a half-destroyed window. Then the view goes before the items it refers to, and the window
    // before the row model its list shows.
    m_selectionWatch.SetSource(nullptr);
    m_searchWatch.SetSource(nullptr);
    DestroyView();
    // DestroyView only retires the view; this destroys it while the items still exist.
    m_retired.reset();
    m_page.RemoveAllItems(true);
    DestroyWindow();
    m_visible.RemoveAll(false);
}

// Gives null for a null row and for a row not made by MakeSettingRow. The record belongs to the
// definition tree, so the pointer stays good when the rows are rebuilt.
const SSettingPage* CSettingsManagerWnd::RecordOf(const IListData* row) {
    const auto* command = dynamic_cast<const SCommandListData*>(row);
    const auto* info = command ? dynamic_cast<const CSettingRecordInfo*>(command->m_item) : nullptr;
    return info ? &info->m_record : nullptr;
}

// Hides the view and keeps it instead of deleting it, because the call can come from a handler of
// one of its own controls, such as a link. The retired view is freed by the next call, so a second
// call in a row finishes off the first.
void CSettingsManagerWnd::DestroyView() {
    m_retired.reset();
    if (!m_view) return;
    m_view->Detach();
    if (m_view->GetSafeHwnd()) ShowWindow(m_view->GetSafeHwnd(), SW_HIDE);
    m_retired = std::move(m_view);
}

// Replaces the page; null just empties it. The view goes before the items, as Detach needs them.
// Before the window is created the items are made but no view is.
void CSettingsManagerWnd::ShowRecord(const SSettingPage* record) {
    DestroyView();
    m_page.RemoveAllItems(true);
    if (!record) return;
    m_page.Show(*record);
    if (!GetSafeHwnd()) return;
    const RECT cell = GetCellPixelRect(m_rects.empty() ? nullptr : m_rects.front().cell.get());
    const int width = cell.right - cell.left, height = cell.bottom - cell.top;
    // Declare lays out in units, so the cell's pixel size is converted here. The view is created
    // in pixels again below.
    m_view = std::make_unique<CSettingsPageView>(m_metrics, m_page, m_metrics->Unscale(width), m_metrics->Unscale(height));
    if (!m_view->Create(GetSafeHwnd(), POINT{cell.left, cell.top}, SIZE{width, height}, this)) {
        m_view.reset();
        return;
    }
    m_view->Layout();
    ShowWindow(m_view->GetSafeHwnd(), SW_SHOW);
}

// Rebuilds the visible rows for the present search text, then tries to put the selection back
// where the reader last had it.
void CSettingsManagerWnd::ApplyFilter() {
    // Held while the rows are taken out and put back, so that half-built states are not reported;
    // the notifications come at the end.
    m_visible.ChangeCounter().SetHold(true);
    m_visible.Selection().SetHold(true);
    m_visible.RemoveAll(false);
    const std::u16string lowered = FoldCase(m_search.Get());
    // A search that only grows keeps what the shorter one hid hidden.
    const bool force = !(m_lastFilter.size() < lowered.size() && lowered.compare(0, m_lastFilter.size(), m_lastFilter) == 0);
    bool restored = false;
    for (const auto& child : m_root->m_children) {
        child->FilterByText(lowered, force);
        if (child->m_hidden) continue;
        m_visible.AddItem(MakeSettingRow(*child));
    }
    if (!m_selectedPath.empty()) {
        // Down the recorded names as far as they match, then to the first leaf below.
        size_t matched = 0;
        // This pass only counts how many names still match. For a path of A, B, C where C is now
        // hidden it stops with matched = 2, but the probe has by then entered B's level, so a
        // second walk with `at` is needed.
        for (STQListItemPtr probe(&m_visible, STQListItemPtr::At::First);
             matched < m_selectedPath.size() && SeekRow(probe, m_selectedPath[matched]);) {
            ++matched;
            if (matched == m_selectedPath.size() || !probe.EnterGroup()) break;
        }
        if (matched > 0) {
            STQListItemPtr at(&m_visible, STQListItemPtr::At::First);
            SeekRow(at, m_selectedPath[0]);
            for (size_t i = 1; i < matched; ++i) {
                at.EnterGroup();
                SeekRow(at, m_selectedPath[i]);
            }
            while (at.Item()->GetChildren() && at.EnterGroup()) {
            }
            if (at.IsValid()) {
                // Keeps this selection from overwriting m_selectedPath. A row picked only because
                // of the filter must not replace the reader's own choice, which comes back when
                // the search is cleared.
                m_recordPath = false;
                m_visible.Select(at);
                restored = true;
            }
        }
    }
    if (m_visible.Items().empty()) ShowRecord(nullptr);
    // m_lastFilter still holds the previous text here, so clearing a search also picks a first
    // page. On the first call both are empty and nothing is selected, which leaves Create free to
    // show the root page.
    if (!restored && (!lowered.empty() || !m_lastFilter.empty())) {
        STQListItemPtr at(&m_visible, STQListItemPtr::At::First);
        while (at.IsValid() && at.Item()->GetChildren() && at.EnterGroup()) {
        }
        if (at.IsValid()) {
            m_recordPath = false;
            m_visible.Select(at);
        }
    }
    m_lastFilter = lowered;
    m_visible.NotifyValueHolders(true);
    m_visible.NotifyChanged();
}

void CSettingsManagerWnd::OnInputDataChanged(uint32_t id) {
    if (id == m_visible.Selection().GetId()) {
        const STQListItemPtr& at = m_visible.SelectionRef();
        // A cleared selection leaves the page as it is. NavigateToPath relies on this when it
        // shows a hidden record and then clears the selection.
        if (!at.IsValid()) return;
        if (m_recordPath) {
            m_selectedPath.clear();
            // Follows the nested positions from the top level inwards and stores one name for
            // each. Names are kept, not positions, because ApplyFilter replaces the rows.
            for (const STQListItemPtr* level = &at; level; level = level->m_child.get())
                if (level->m_list && level->m_position != level->m_list->end())
                    m_selectedPath.push_back((*level->m_position)->GetName());
        }
        // The flag holds for a single selection, so the reader's next choice is recorded again.
        m_recordPath = true;
        ShowRecord(RecordOf(at.Innermost().Item()));
    } else if (id == m_search.GetId()) {
        m_clearButton->SetEnabled(!m_search.Get().empty());
        ApplyFilter();
    }
}

// Compares record addresses, not names, so equal names in different folders are not confused. It
// fails for a record the search has hidden, as that has no row.
bool CSettingsManagerWnd::SelectRecord(const SSettingPage* record) {
    STQListItemPtr at(&m_visible, STQListItemPtr::At::First);
    if (!record || !at.FindIf([record](const IListData* row) { return RecordOf(row) == record; }, true)) return false;
    m_visible.Select(at);
    return true;
}

// The path is taken from start, which must be a folder, or from the root when start is null. If
// the first name is not found, the window stays as it was.
void CSettingsManagerWnd::NavigateToPath(const std::string& path, const SSettingPage* start) {
    if (path.empty() || !m_root) return;
    if (start && !start->IsFolder()) return;
    const SSettingPage* at = start ? start : m_root.get();
    const SSettingPage* target = nullptr;
    size_t from = 0;
    // For "A/B" the first turn takes "A" and sets from to 2; the second finds no slash, takes "B"
    // and sets from past the end. Empty parts are skipped, so "/A//B/" leads to the same record.
    while (from <= path.size()) {
        const size_t slash = path.find('/', from);
        const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        from = slash == std::string::npos ? path.size() + 1 : slash + 1;
        if (part.empty()) continue;
        target = static_cast<const SSettingFolder*>(at)->FindChild(part);
        // A page ends the walk and later parts are ignored. A missing name leaves target null, so
        // a path that is only partly right does not stop at the folder above. `at` is only ever
        // set to a folder, which the cast above needs.
        if (!target || !target->IsFolder()) break;
        at = target;
    }
    if (!target) return;
    if (SelectRecord(target)) return;
    // Hidden by the search: shown all the same, the tree without a selection.
    ShowRecord(target);
    m_visible.ClearSelection();
}

void CSettingsManagerWnd::OnOk() {
    // The page is taken down before the loop ends. The OK button belongs to the window and not to
    // the view, so its handler can do this.
    DestroyView();
    m_page.RemoveAllItems(true);
    EndModalLoop(1);
}

// With an empty text ApplyFilter shows the rows again and returns to the path recorded before the
// search.
void CSettingsManagerWnd::ClearText() {
    m_search.Set(std::string());
    m_clearButton->SetEnabled(false);
    ApplyFilter();
}

LRESULT CSettingsManagerWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kReloadMessage) {
        const auto* record = reinterpret_cast<const SSettingPage*>(wParam);
        if (!record) return -1;
        // ShowRecord calls DestroyView again, and that frees the view retired here. This is
        // possible because the message was posted, so the item's handler that asked for it has
        // returned.
        DestroyView();
        m_page.RemoveAllItems(false);
        // The record may have gone with a rebuilt page; only the shown ones are taken.
        ShowRecord(record);
        return 0;
    }
    if (msg == WM_MOUSEWHEEL) {
        // The wheel scrolls the tree or the page under the pointer, whatever
        // has the focus; a turn that comes back while one is forwarded is dropped.
        if (m_wheelGuard) return 0;
        m_wheelGuard = true;
        // The message carries screen coordinates as signed 16-bit halves. On a monitor left of the
        // main one, 0xFFF6 has to be read as -10 and not 65526.
        POINT at{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                 static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))};
        LRESULT result = 0;
        // Only the copy in `at` is converted; the child gets the unchanged message with screen
        // coordinates. ChildWindowFromPoint gives the window itself where no child lies, and
        // sending to that would come straight back here.
        if (ScreenToClient(GetSafeHwnd(), &at))
            if (HWND child = ChildWindowFromPoint(GetSafeHwnd(), at); child && child != GetSafeHwnd())
                result = SendMessage(child, msg, wParam, lParam);
        m_wheelGuard = false;
        return result;
    }
    if (msg == WM_CLOSE) {
        // The window manager's close box: the loop ends with 2 and the window
        // stays for its owner to destroy (destroyed here, the loop would run
        // on without it).
        if (IsRunningModal()) {
            EndModalLoop(2);
            return 0;
        }
    }
    return CTQFloatingWindow::WindowProc(msg, wParam, lParam);
}

void CSettingsManagerWnd::DrawBackground(const SBackgroundPaint& paint) {
    CTQFloatingWindow::DrawBackground(paint);
    // The watermark from the window's top-left corner.
    if (!m_watermark || !paint.graphics) return;
    // Limited to the area being painted. The negative offsets tie the picture to the window and
    // not to the surface: one that starts at 200, 50 draws it at -200, -50, so neighbouring parts
    // join up.
    paint.graphics->SetClip({static_cast<float>(paint.x), static_cast<float>(paint.y), static_cast<float>(paint.width),
                             static_cast<float>(paint.height)});
    paint.graphics->DrawImage(*m_watermark, static_cast<float>(-paint.offsetX), static_cast<float>(-paint.offsetY));
    paint.graphics->ResetClip();
}

int CSettingsManagerWnd::CalcWidth() { return m_metrics->Scale(m_width + 2 * GetMargin()); }

int CSettingsManagerWnd::CalcHeight() {
    return m_metrics->Scale(m_height + GetTopOffset() + GetMargin() + m_bottomGap);
}

// The result is shared with the cache, so a caller's picture stays alive after the cache has moved
// on to another glyph or height. Null without a usable glyph or height.
std::shared_ptr<const gfx::CBitmap> FadedWatermark(const gfx::CBitmap* glyph, int height) {
    if (!glyph || glyph->Width() <= 0 || glyph->Height() <= 0 || height <= 0) return nullptr;
    // The last picture made, with the glyph's pixels it was made from: a
    // window opened again (or another one of the same height) takes it as
    // it is; a glyph drawn anew in other colours or at another size makes
    // a new one.
    struct SMade {
        std::vector<uint8_t> glyphPixels;
        int glyphWidth = 0, glyphHeight = 0, height = 0;
        std::shared_ptr<const gfx::CBitmap> picture;
    };
    static SMade made;
    const CPixelSurface& source = *glyph->Surface();
    const size_t rowBytes = size_t(source.Width()) * 4;
    std::vector<uint8_t> pixels(rowBytes * size_t(source.Height()));
    // Copied row by row into a tightly packed buffer, so that two glyphs can be compared with a
    // single vector comparison.
    for (int y = 0; y < source.Height(); ++y) std::memcpy(&pixels[size_t(y) * rowBytes], source.Row(y), rowBytes);
    if (made.picture && made.height == height && made.glyphWidth == source.Width() &&
        made.glyphHeight == source.Height() && made.glyphPixels == pixels)
        return made.picture;
    // The glyph faded to a tenth at its own size, then scaled to the
    // window's height: never a colour matrix over the large picture.
    gfx::CBitmap faded(glyph->Width(), glyph->Height());
    {
        gfx::CGraphics g(faded);
        gfx::ColorMatrix matrix;
        matrix.m[3][3] = 0.1f;
        g.DrawImage(*glyph, {0, 0, static_cast<float>(glyph->Width()), static_cast<float>(glyph->Height())}, matrix);
    }
    // Keeps the glyph's proportions: 64 by 32 at height 600 gives 600 * 64 / 32 = 1200.
    // Multiplying first avoids losing the fraction, and a very narrow glyph still gets one pixel.
    const int width = std::max(1, height * glyph->Width() / glyph->Height());
    auto picture = std::make_shared<gfx::CBitmap>(width, height);
    {
        gfx::CGraphics g(*picture);
        g.DrawImage(faded, {0, 0, static_cast<float>(width), static_cast<float>(height)});
    }
    made = {std::move(pixels), source.Width(), source.Height(), height, picture};
    return picture;
}

// Fits the size to the monitor, makes the watermark, creates the window and shows the first page.
// False when the window cannot be created.
bool CSettingsManagerWnd::Create(HWND owner, POINT centre) {
    Grid().Measure(true);
    m_width = kWidth, m_height = kHeight;
    RECT work{};
    if (m_metrics->GetMonitorWorkArea(centre, &work)) {
        const int w = work.right - work.left, h = work.bottom - work.top;
        // Only lowers the size: a work area larger than the default changes nothing, and an empty
        // one is ignored.
        if (w > 0 && w < m_metrics->Scale(kWidth)) m_width = m_metrics->Unscale(w);
        if (h > 0 && h < m_metrics->Scale(kHeight)) m_height = m_metrics->Unscale(h);
    }
    SetAvailableSize(m_width, m_height);
    SetTitle(ManagerText(kCaptionText));
    if (CIconManager* icons = GetIconManager(); icons && !m_watermark)
        m_watermark = FadedWatermark(icons->GetImage(kWatermark), m_metrics->Scale(m_height + 1 + GetTopOffset()));
    if (!CTQFloatingWindow::Create(owner, kMovable)) return false;
    // Has to come before ShowRecord, which reads the page cell's pixel rectangle from the finished
    // layout.
    Layout();
    // The root page: the top-level folders and pages under a "Settings" header.
    if (m_root && !m_page.Shown()) ShowRecord(m_root.get());
    return true;
}

int ShowSettingsWindow(IToolbarMetrics* metrics, HWND frame, CPropertyManager& tree, std::string_view definition,
                       int actualModality, CSettingsManagerWnd::SServices services, const std::string& startPath) {
    // Returns 0 when there are no metrics or the window cannot be created, otherwise the modal
    // loop's result: 1 from OK, 2 from the close box.
    if (!metrics) return 0;
    POINT centre{0, 0};
    if (frame) {
        RECT r{};
        GetWindowRect(frame, &r);
        centre = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    CSettingsManagerWnd window(metrics, tree, definition, actualModality, std::move(services));
    if (!window.Create(frame, centre)) return 0;
    // Runs after Create, so a view can be built for the target. An empty path returns at once and
    // leaves the root page showing.
    window.NavigateToPath(startPath, nullptr);
    return window.DoModal();
}
