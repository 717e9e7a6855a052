#pragma once
// CQVDialog: the base of the viewer's dialogs. A dialog is built from its
// compiled-in template when it runs and is destroyed when the run ends, as
// a framework dialog is. The modal run forces the font "Microsoft Sans
// Serif" 8 whatever the template names, and raises the application's
// modal-state count meanwhile, so the message window defers its work.
// Message 41028 cancels a running dialog (the application closes every open
// dialog with it at exit).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs/DialogTemplate.h"
#include "app/dialogs/ModalManager.h"
#include "settings/DisableGUI.h"
#include "settings/ListDataContainer.h"
#include "widgets/FloatingWindow.h"
#include "widgets/ListWnd.h"
#include "widgets/ToolbarTip.h"

class CQVDialog : public CTQFloatingWindow, public IModalDialog {
public:
    static constexpr const char* kDefaultFontFamily = "Microsoft Sans Serif";
    static constexpr float kDefaultFontPoints = 8.0f;

    CQVDialog(int templateId, IToolbarMetrics* metrics, HWND parent);
    ~CQVDialog() override;

    // The run with the forced font; -1 (the count restored) when the
    // template is missing.
    int DoModalWithDefaultFont();
    // The run with the template's own font.
    int DoModalWithTemplateFont();
    // The same dialog beside its owner, which stays usable (forced font):
    // it returns once the dialog shows. OK, Cancel, the caption's close and
    // 41028 end the run as they end a modal one; `ended` then hears the
    // result, after the values are taken and the window is gone, from the
    // queue (it may delete the dialog). False when the dialog is running
    // already or cannot be made.
    bool ShowModeless(std::function<void(int result)> ended);
    // The font the last run used.
    const std::string& RunFontFamily() const { return m_runFamily; }
    float RunFontPoints() const { return m_runPoints; }

    // Control values: set before the run, read after it.
    void SetItemText(int id, const std::string& text) { m_texts[id] = text; }
    std::string GetItemText(int id) const;
    // Overwrites the dialog's copy of a text before letting it go (a password).
    void WipeItemText(int id);
    void SetCheck(int id, int state) { m_checks[id] = state; }
    int GetCheck(int id) const;
    // An edit's text is its item text (SetItemText, GetItemText).
    // Characters an edit never takes from the keyboard (before the run or
    // while it shows).
    void SetForbiddenCharacters(int id, std::string characters);
    // Enter presses the dialog's default button, OK, wherever the focus is
    // in the dialog but in a multi-line edit (where it breaks the line);
    // in this edit it presses OK at once, before anything else the key does
    // (set before the run).
    void SetEnterPressesOk(int id) { m_enterOk.insert(id); }
    // A number edit's value; before the run without one: its minimum.
    void SetNumber(int id, double value) { m_numbers[id] = value; }
    // A number's display format ("%.2f"; set before the run).
    void SetNumberFormat(int id, std::string format) { m_numberFormats[id] = std::move(format); }
    // A number's error beeps: a refused key, and leaving it with a typed
    // value out of its range (set before the run).
    void SetNumberBeeps(int id, bool refusedKey, bool leftOutOfRange) { m_numberBeeps[id] = {refusedKey, leftOutOfRange}; }
    std::optional<double> GetNumber(int id) const;
    // The rows of a list or drop list and the chosen row (-1: none).
    void SetListItems(int id, std::vector<std::string> rows) { m_rows[id] = std::move(rows); }
    void SetListChoice(int id, int row) { m_choices[id] = row; }
    int GetListChoice(int id) const;
    // A list's columns (right edges in units from its left) and a painter
    // of its cells (set before the run).
    void SetListColumns(int id, std::vector<float> rightEdges) { m_listColumns[id] = std::move(rightEdges); }
    void SetListCellPainter(int id, CTQListWnd::FCellPainter painter) { m_cellPainters[id] = std::move(painter); }

    // IModalDialog: the application runs the forced-font variant.
    int DoModal() override { return DoModalWithDefaultFont(); }
    HWND Window() override { return GetSafeHwnd(); }
    int DialogId() override { return m_templateId; }
    void EndDialog(int result) override { EndModalLoop(result); }
    // Sends 41028 to the running dialog.
    void RequestClose() override;
    HWND ParentFrame() override { return m_parent; }

    int CalcHeight() override;
    int CalcWidth() override;
    void PaintOverlay(gfx::CGraphics& graphics) override;

    // While the dialog runs (a dialog that changes itself as the user
    // works, and the tests that drive it). Outside a run they do nothing,
    // answer -1, empty or null.
    // Replaces a list's rows and chosen row (before a run: as SetListItems).
    void ShowListRows(int id, std::vector<std::string> rows, int choice);
    std::vector<std::string> ListRows(int id) const;
    // The row chosen now (before a run: the one set).
    int CurrentListChoice(int id) const;
    void ChooseListRow(int id, int row);
    // A number's value now (nullopt when there is none).
    std::optional<double> CurrentNumber(int id) const;
    void ShowNumber(int id, double value);
    // A number's range while the dialog runs (the value is kept within it).
    void SetNumberRange(int id, double minimum, double maximum);
    void ShowCheck(int id, int state);
    // A check box's state now (before a run: the one set).
    int CurrentCheck(int id) const;
    // Greys a button, number, list or check box (greyed ones take no input).
    void EnableControl(int id, bool enabled);
    bool IsControlEnabled(int id) const;
    void SetButtonText(int id, const std::string& text);
    std::string ButtonText(int id) const;
    // The window of a control (its widget), null when it has none.
    HWND ControlWindow(int id) const;
    // An edit's text now (before a run: the one set), and a new one shown.
    std::string CurrentText(int id) const;
    void ShowText(int id, const std::string& text);
    // The control takes the keyboard focus.
    void FocusControl(int id);
    // A label shown as a box of lines from its top (CR LF line ends).
    void AlignLabelTop(int id) { m_topLabels.insert(id); }
    // A label centred in its box.
    void CentreLabel(int id) { m_centredLabels.insert(id); }
    // The controls of a template's page (PAGE n) shown or hidden as one: a
    // hidden page's controls take no input and its texts are not drawn
    // (before or during the run).
    void ShowPage(int page, bool shown);
    bool IsPageShown(int page) const { return m_hiddenPages.count(page) == 0; }
    bool IsRunning() const { return m_running; }
    // A tip shown below a control while the pointer rests on it, greyed or
    // not (before or during the run; empty: none).
    void SetControlTip(int id, std::string tip);
    // The tip shown now, else null.
    const CTQToolbarTip* ShownTip() const { return m_controlTip.get(); }
    void OnItemHover(const IDescriptionInfo* item, bool useDescription) override;
    void OnItemHoverEnd() override;

protected:
    // The template of a run: the compiled-in one of the id, or one the
    // dialog lays out itself (rows that depend on what it shows).
    virtual std::optional<SDialogTemplate> LoadTemplate() { return FindDialogTemplate(m_templateId); }
    // The floating window's creation flags of a run (movable by its caption;
    // a dialog may add the caption's pin).
    virtual int CreationFlags() const { return kMovable; }
    // How far a control the template places at (x, y) (units) lies from
    // there now: a dialog that the reader sizes moves some of its controls,
    // and the texts the dialog draws follow.
    virtual std::pair<float, float> TemplateShift(float x, float y) const {
        (void)x, (void)y;
        return {0.0f, 0.0f};
    }
    // For a dialog the reader sizes: the template's size in layout units
    // (the floating window's margins and caption included), which is its
    // least; how far the client area is larger now (units, as the last
    // PlaceForGrowth took it); the growth taken from the client area and
    // every control moved from its template place by TemplateShift (false
    // without a window). A run's controls are new: their places are taken
    // again.
    float TemplateWidthUnits();
    float TemplateHeightUnits();
    float GrowthX() const { return m_growX; }
    float GrowthY() const { return m_growY; }
    bool PlaceForGrowth();
    // A box of the template in client pixels (x, y from the template's corner, units).
    RECT TemplateRect(float x, float y, float width, float height);
    // A button other than IDOK and IDCANCEL was pressed.
    virtual void OnCommand(int id) { (void)id; }
    // The controls exist and the run is about to start.
    virtual void OnInitDialog() {}
    // OK was pressed; false keeps the dialog open.
    virtual bool OnOK() { return true; }
    // The chosen row of a list or drop list changed.
    virtual void OnListChoice(int id) { (void)id; }
    // A check box was clicked.
    virtual void OnCheckClicked(int id) { (void)id; }
    // A number's value changed (typed, stepped or shown by the dialog).
    virtual void OnNumberChanged(int id) { (void)id; }
    // An edit lost the keyboard focus while the dialog runs.
    virtual void OnEditFocusLost(int id) { (void)id; }
    // The id of the control an item of the window stands for (-1: none).
    int ControlIdOf(const IDescriptionInfo* item) const;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnModelessEnded(int result) override;

private:
    // A run's two halves: the window and its controls made and initialised;
    // the values taken back and the window gone.
    bool Open(bool forceFont);
    void Finish();
    // Enter seen while the dialog runs: the default button once the key
    // has done what it does where the focus is (a number takes its value).
    void OnEnterKey();
    void PressDefaultButton();
    struct SListWatch;
    struct SNumberWatch;
    int Run(bool forceFont);
    void BuildControls();
    SUIItemData* Control(int id) const;

    int m_templateId;
    HWND m_parent;
    std::optional<SDialogTemplate> m_template;
    std::unique_ptr<gfx::CFont> m_font;
    std::string m_runFamily;
    float m_runPoints = 0;
    std::map<int, std::string> m_texts;
    std::map<int, int> m_checks;
    std::map<int, SInputData<int32_t>*> m_checkValues;  // while the window exists
    std::map<int, double> m_numbers;
    std::map<int, std::vector<std::string>> m_rows;
    std::map<int, int> m_choices;
    // What the declared edits, numbers and lists edit, while the window exists.
    std::map<int, std::unique_ptr<SInputData<std::string>>> m_editValues;
    std::map<int, SNumericInputData*> m_numberValues;
    std::map<int, std::string> m_numberFormats;
    std::map<int, std::pair<bool, bool>> m_numberBeeps;
    std::map<int, std::unique_ptr<CTQListDataContainer>> m_lists;
    std::map<int, std::vector<float>> m_listColumns;
    std::map<int, CTQListWnd::FCellPainter> m_cellPainters;
    std::set<int> m_passwords;  // ids of the password edits
    std::map<int, std::string> m_forbidden;
    std::set<int> m_enterOk;
    std::map<int, SUIItemData*> m_controlsById;  // while the window exists
    std::map<int, std::unique_ptr<SListWatch>> m_listWatches;
    std::map<int, std::unique_ptr<SNumberWatch>> m_numberWatches;
    std::map<int, std::unique_ptr<CDisableGUIItem>> m_greyedLists;
    std::set<int> m_greyed;  // greyed before or during the run
    std::set<int> m_topLabels;
    std::set<int> m_centredLabels;
    std::set<int> m_hiddenPages;
    bool m_running = false;  // between the controls' creation and the run's end
    UINT_PTR m_keyHook = 0;
    std::function<void(int)> m_ended;  // a modeless run's listener
    std::map<int, std::string> m_tips;
    float m_growX = 0, m_growY = 0;
    std::map<const SUIItemData*, std::pair<float, float>> m_templatePlaces;
    std::unique_ptr<CTQToolbarTip> m_controlTip;
    const IDescriptionInfo* m_tipSource = nullptr;
};
