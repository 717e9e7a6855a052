#pragma once
// The bridge that drives an archive page through its own script functions
// (getAllContent, setSelection, rteCommand ...): every panel that holds a
// web view has one. Each call is made by name, with its arguments as
// values; a call that cannot be made (no view, the page not loaded yet, no
// such function, a wrong answer type, no answer in 2 s) answers the
// function's fixed failure value and raises nothing. The bridge also loads
// a report page with the view session, and keeps the report pages of one
// study in step (the content mirror).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "platform/web/HtmlView.h"

namespace web {

// Posted to the holder's panel window by NavigateWithSession: the panel
// polls the page from there; lParam the deadline (seconds of the system
// clock, 32 bits).
constexpr UINT kMsgReportPageLoadPoll = 41030;

// The page's kind: 0 a report panel's page, 1 a study's editable report in
// a grid cell, 2 its print page there, 3 an attachment or report part.
class IJPanelType {
public:
    virtual ~IJPanelType() = default;
    virtual bool IsReportPage() const = 0;
    virtual bool IsGridReportPage() const = 0;
    virtual bool IsPrintPage() const = 0;
    virtual void SetPageType(int type) = 0;
};

class CJPanelType : public IJPanelType {
public:
    bool IsReportPage() const override { return unsigned(m_pageType) <= 2; }
    bool IsGridReportPage() const override { return m_pageType == 1 || m_pageType == 2; }
    bool IsPrintPage() const override { return m_pageType == 2; }
    void SetPageType(int type) override { m_pageType = type; }

private:
    int m_pageType = 0;
};

// What the bridge needs of the panel that holds it.
class IJavaPanelHolder {
public:
    virtual ~IJavaPanelHolder() = default;
    // A report panel (a transcription panel is one too).
    virtual bool IsReportPanel() const = 0;
    // The study the panel shows (compared by identity), null for none.
    virtual const void* ShownStudy() const = 0;
    // The study's report page is loading (its page-shown mark cleared).
    virtual void MarkReportPageLoading() = 0;
    virtual std::string ViewSessionId() const = 0;
    virtual HWND PanelWindow() const = 0;
    // The interpretation number a field name belongs to.
    virtual int FieldNumber(const std::string& field) const = 0;
    // The viewer is ending: the mirror copies nothing more.
    virtual bool Exiting() const { return false; }
};

class CJavaPanel;

// Copies the focused report page's content to the other report pages of
// its study when it changed since the last copy.
class CContentMirror {
public:
    explicit CContentMirror(CJavaPanel& bridge) : m_bridge(bridge) {}
    void Sync();
    const std::string& LastContent() const { return m_lastContent; }

private:
    CJavaPanel& m_bridge;
    std::string m_lastContent;
};

class CJavaPanel : public CJPanelType {
public:
    explicit CJavaPanel(IJavaPanelHolder* holder) : m_holder(holder) {}
    ~CJavaPanel() override;
    CJavaPanel(const CJavaPanel&) = delete;
    CJavaPanel& operator=(const CJavaPanel&) = delete;

    // Not owned; the holder clears it when the view goes.
    void SetView(CMyHtmlView* view) { m_view = view; }
    CMyHtmlView* View() const { return m_view; }
    IJavaPanelHolder* Holder() const { return m_holder; }

    // The page functions. Failure values: -1 for counts and numbers, -100
    // for selection ends, "" for texts.
    int IsPageLoaded();  // 1 true, 0 false
    std::string GetReportPageContent();
    void SetInputValues(const std::string& values);
    int GetTabCount();
    std::string GetTabLabel(int tab);
    int GetTabNum(const std::string& field);
    void SelectTab(int tab);  // a call made repaints the view
    int GetInputFieldCount();
    std::string GetInputFieldName(int index);
    std::string GetFirstEditableField();
    std::string GetFocusedFieldName();
    void SetFocusedField(const std::string& field);
    void ScrollToField(const std::string& field);
    // A boolean answer reads "true" or "false".
    std::string GetInputFieldContent(const std::string& field);
    std::string GetStatusValue(const std::string& field);
    std::string GetHtmlValue(const std::string& field);
    // setInputFieldContent, or setValue_statid for the status field.
    enum class EField { Input, Status };
    void SetFieldValue(const std::string& field, const std::string& value, EField kind = EField::Input);
    int GetSelectionStart(const std::string& field);
    int GetSelectionEnd(const std::string& field);
    void SetSelection(const std::string& field, int start, int end);
    void ReplaceSelection(const std::string& field, const std::string& text);
    // False when the page could not take the call (no view, no such
    // function): the caller then makes the change in three calls. An error
    // the page's own script throws is not passed on.
    [[nodiscard]] bool DragonUpdateSelection(const std::string& field, int start, int count, const std::string& text,
                                             int selectionStart, int selectionLength);
    void RteCommand(const std::string& field, const std::string& command);

    // name(): true when made and the page threw nothing; a text answer
    // goes to `out` (left as it was otherwise).
    bool CallScript(const std::string& name, std::string& out);
    // name(text): true when made.
    bool CallScriptWithText(const std::string& name, const std::string& text);
    // name(text): true with a text or whole-number answer (as decimal digits).
    bool CallScriptForValue(const std::string& name, const std::string& text, std::string& out);

    // Loads a report page with the view session: the study marked loading,
    // "ViewSessionID=" appended ("?" first when the address has no query
    // part), and the load poll posted to the panel with a deadline 60 s on.
    void NavigateWithSession(const std::string& base, const std::string& relative);

    // Once per bridge, in the holder's creation step.
    void AttachContentMirror();
    CContentMirror* Mirror() const { return m_mirror.get(); }
    // Both report panels, showing the same study.
    bool IsSameReport(const CJavaPanel& other) const;

    // Every 500 ms while report pages are registered: the mirror of the
    // view with the keyboard focus syncs.
    static void MirrorTimerProc(HWND, UINT, UINT_PTR, DWORD);
    static const std::vector<CJavaPanel*>& MirrorList();
    static bool MirrorTimerRuns();

private:
    // The page as it may be called now: loaded (and for all but
    // isPageLoaded also filled by the holder).
    bool Ready(bool loadedOnly = false) const;
    SPageValue Call(const char* function, const std::vector<SPageArgument>& arguments, bool loadedOnly = false,
                    EPageCallFailure* failure = nullptr);
    int Number(const char* function, const std::vector<SPageArgument>& arguments, int failure);
    std::string Text(const char* function, const std::vector<SPageArgument>& arguments, bool fieldValue = false);

    IJavaPanelHolder* m_holder;
    CMyHtmlView* m_view = nullptr;
    std::unique_ptr<CContentMirror> m_mirror;
};

// A report text field: "impression", or "int…_text" / "int…_note" (the part
// after the first "_" from the fourth character on).
bool IsReportTextField(const std::string& field);

// The first field of the page named "int<n>_text" with n its own
// interpretation number; "" for none.
std::string FindInterpretationTextField(CJavaPanel& bridge);

}  // namespace web
