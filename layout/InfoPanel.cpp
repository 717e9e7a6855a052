/*
 * Shows the elements of the active image as a list that follows two observed values, the current
 * tile and the search text. Both report through OnInputDataChanged: a new image empties the list
 * and starts a timer, a new search text fills at once, and both ways end in Fill, which has
 * MakeInfoRows build the rows and hands them to SetRows. The panel paints the column headings
 * itself, above the child list. Create has to come first, since a panel without a window ignores a
 * change of image.
 */
#include "layout/InfoPanel.h"

#include <algorithm>
#include <cmath>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include "dicom/DcvImage.h"
#include "dicom/DicomFileHolder.h"
#include "platform/Graphics.h"
#include "platform/MessageQueue.h"
#include "resources/StringTable.h"
#include "settings/ColorSettings.h"
#include "viewport/TileImg.h"
#include "widgets/ListWnd.h"
#include "widgets/TextInputWindow.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr int kCaptionString = 137, kNoPatientName = 41312, kSearchHint = 42288, kNameHeading = 42289,
              kTagHeading = 42290, kValueHeading = 42293;
// Base sizes (already at the panel's scale of 1.4), times the monitor's.
constexpr float kSearchBottom = 27, kListTop = 28, kNameWidth = 420, kTagWidth = 140, kValueMinWidth = 200,
                kHeadingHeight = 24;

std::string Text(int id) { return std::string(LoadStringText(id)); }

// Tabs part the list's three columns, so an element at depth 1 becomes "> Name", tab, tag, tab,
// value. Notices and item headers fill the first column only, and a sequence row stops after its
// tag.
std::string RowText(const SInfoRow& row) {
    if (row.notice) return row.name;
    std::string text = row.FirstColumn();
    if (row.itemHeader) return text;
    text += '\t';
    text += row.tag;
    if (row.hasValue) {
        text += '\t';
        text += row.value;
    }
    return text;
}

gfx::Color Colour(const IToolbarMetrics* metrics, const char* key, COLORREF fallback) {
    const int index = ColorIndexOfKey(key);
    if (!metrics || index < 0) return gfx::Color::FromCOLORREF(fallback);
    return KitColor(*metrics, index);
}

}  // namespace

CInfoPanel::CInfoPanel(const IToolbarMetrics* metrics) : m_metrics(metrics) {
    SetKind(kKind);
    m_searchHolder.Bind(&m_search);
}

// The holders are unbound first, so that no notification arrives while the children go. Virtual
// calls still reach this class during its own destructor, so OnDestroy can stop the timer here.
CInfoPanel::~CInfoPanel() {
    m_tileHolder.Unbind();
    m_searchHolder.Unbind();
    m_list.reset();
    m_searchBox.reset();
    DestroyWindow();
}

// A scale of 0 or below counts as 1. Halves round away from zero: a base of 27 at scale 1.5 is
// 40.5 and gives 41 pixels.
int CInfoPanel::Px(float base) const {
    const float scale = m_metrics ? m_metrics->GetUIScale() : 1.0f;
    return static_cast<int>(std::lround(base * (scale > 0 ? scale : 1.0f)));
}

RECT CInfoPanel::SearchRect() const { return RECT{Px(1), 0, Px(kNameWidth), Px(kSearchBottom)}; }

int CInfoPanel::ListTop() const { return Px(kListTop) + Px(kHeadingHeight); }

bool CInfoPanel::Create(HWND parent, const RECT& rect) {
    if (!CreatePanel(parent, rect, kInfoPanelControlId)) return false;
    // The panel exists from here on; without its list or search box it
    // shows nothing but still answers.
    if (!m_metrics) return true;
    const RECT client = GetClientRect();
    m_searchBox = std::make_unique<CTextInput>(m_metrics);
    m_searchBox->SetHintText(Text(kSearchHint));
    if (!m_searchBox->Create(&m_search, SearchRect(), GetSafeHwnd())) m_searchBox.reset();
    m_list = std::make_unique<CTQListWnd>(m_metrics);
    // The columns are set by cumulative positions, not widths: 420, 560 and 6080 at scale 1. The
    // lower bound of 1 keeps the divisions below from dividing by 0.
    const float unit = static_cast<float>(std::max(1, m_metrics->Scale(1.0f)));
    m_list->AddColumn(static_cast<float>(Px(kNameWidth)) / unit);
    m_list->AddColumn(static_cast<float>(Px(kNameWidth + kTagWidth)) / unit);
    // The value column reaches as far as any panel is wide.
    m_list->AddColumn(static_cast<float>(Px(8 * (kNameWidth + kTagWidth + kValueMinWidth))) / unit);
    const RECT listRect{0, ListTop(), std::max<int32_t>(client.right, 1), std::max<int32_t>(client.bottom, ListTop() + 1)};
    if (!m_list->Create(GetSafeHwnd(), KitColor(*m_metrics, kToolbarBackgroundDarkColor), listRect, &m_listData, 1))
        m_list.reset();
    return true;
}

void CInfoPanel::BindActiveTile(SInputData<CTileImg*>* tile) {
    m_tileHolder.Bind(tile);
    OnActiveViewChanged();
}

CDcvImage* CInfoPanel::CurrentImage() const {
    CTileImg* tile = m_tileHolder.IsBound() ? m_tileHolder.GetSource()->Ref() : nullptr;
    return tile ? tile->GetImage() : nullptr;
}

void CInfoPanel::OnInputDataChanged(uint32_t id) {
    // The enabled bit is masked off, so both forms of the search value's id lead to the search;
    // OnSearchChanged ignores a call that brings no new text.
    if ((id & ~kInputDataEnabledBit) == kSearchId) OnSearchChanged();
    else OnActiveViewChanged();
}

void CInfoPanel::OnActiveViewChanged(bool shown) {
    HWND h = GetSafeHwnd();
    // A hidden panel returns before it records the image, so the later call with `shown` set still
    // sees a difference and starts the fill.
    if (!h || (!shown && !IsWindowVisible(h))) return;
    CDcvImage* image = CurrentImage();
    if (image == m_activeImage) return;
    m_activeImage = image;
    SetRows({});
    // Restarting the timer puts the fill off again: images arriving at 0, 50 and 90 ms lead to one
    // fill at about 190 ms.
    KillTimer(h, kFillTimer);
    SetTimer(h, kFillTimer, kFillDelayMs, nullptr);
    m_fillPending = true;
}

void CInfoPanel::OnSearchChanged() {
    const std::string text = m_search.Ref();
    if (text == m_searchText) return;
    m_searchText = text;
    m_searchKey = InfoSearchKey(text);
    SetRows({});
    Fill();
}

void CInfoPanel::Clear() {
    m_activeImage = nullptr;
    // The search texts are emptied before the shared value, so a notification of this change would
    // find nothing new in OnSearchChanged. With no active image, Fill then leaves the list empty
    // even if the tile still shows one.
    m_searchText.clear();
    m_searchKey.clear();
    m_search.Set(std::string(), &m_searchHolder);
    SetRows({});
    Fill();
    UpdateCaption();
    if (GetSafeHwnd()) RedrawWindow(GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CInfoPanel::Fill() {
    if (GetSafeHwnd()) KillTimer(GetSafeHwnd(), kFillTimer);
    m_fillPending = false;
    std::vector<SInfoRow> rows;
    // The tile is asked again: the image it showed may be gone by now.
    CDcvImage* image = m_activeImage ? CurrentImage() : nullptr;
    m_activeImage = image;
    if (image && image->GetFileHolder())
        if (DcmDataset* dataset = image->GetFileHolder()->Dataset()) rows = MakeInfoRows(*dataset, m_searchKey);
    SetRows(std::move(rows));
    ++m_fills;
    UpdateCaption();
}

void CInfoPanel::SetRows(std::vector<SInfoRow> rows) {
    m_rows = std::move(rows);
    m_listData.RemoveAll(false);
    // One string per row in the order of m_rows keeps list index and row index equal; change both
    // together.
    for (const SInfoRow& row : m_rows) m_listData.AddItem(new SSimpleStringListData(RowText(row)));
    m_listData.NotifyChanged();
    if (m_list && m_list->GetSafeHwnd()) InvalidateRect(m_list->GetSafeHwnd(), nullptr, FALSE);
}

void CInfoPanel::UpdateCaption() {
    std::string caption = Text(kCaptionString);
    if (m_activeImage) {
        const std::string& name = m_activeImage->GetPatientName();
        caption += " - " + (name.empty() ? Text(kNoPatientName) : name) + " " + m_activeImage->GetImageId();
    }
    SetTitle(caption.c_str());
}

LRESULT CInfoPanel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE && GetSafeHwnd()) KillTimer(GetSafeHwnd(), kFillTimer);
    return CCardPanel::WindowProc(msg, wParam, lParam);
}

void CInfoPanel::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    UpdateCaption();
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    const RECT client = GetClientRect();
    const gfx::Color back = Colour(m_metrics, "InfoBackCol", 0xC0C0C0), ink = Colour(m_metrics, "InfoTextCol", 0);
    g.Clear(back);
    if (!m_metrics) return;
    // The column headings over the list.
    const float top = static_cast<float>(Px(kListTop)), height = static_cast<float>(Px(kHeadingHeight));
    gfx::StringFormat format;
    format.align = gfx::StringAlignment::Near;
    format.lineAlign = gfx::StringAlignment::Center;
    format.noWrap = true;
    const float pad = static_cast<float>(Px(6));
    // Left edges of the three columns, then the right end of the last. That end is at least 760 at
    // scale 1 (420 + 140 + 200), so the value heading keeps its width in a narrow panel.
    const float columns[] = {0, static_cast<float>(Px(kNameWidth)), static_cast<float>(Px(kNameWidth + kTagWidth)),
                             static_cast<float>(std::max<int32_t>(client.right, Px(kNameWidth + kTagWidth + kValueMinWidth)))};
    const int headings[] = {kNameHeading, kTagHeading, kValueHeading};
    for (int i = 0; i < 3; ++i)
        g.DrawString(Text(headings[i]), m_metrics->GetBoldFont(),
                     {columns[i] + pad, top, columns[i + 1] - columns[i] - pad, height}, format, ink);
}

void CInfoPanel::OnSize(UINT type, int width, int height) {
    CCardPanel::OnSize(type, width, height);
    // A size of zero, as when minimised, leaves the list as it stands. Below, its height is kept
    // at 1 or more when the panel is shorter than search box and headings.
    if (!m_list || !m_list->GetSafeHwnd() || width <= 0 || height <= 0) return;
    const int top = ListTop();
    const int h = std::max(1, height - top);
    MoveWindow(m_list->GetSafeHwnd(), 0, top, width, h, TRUE);
    m_list->ResizeView(width, h);
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CInfoPanel::OnTimer(UINT_PTR id) {
    if (id == kFillTimer) Fill();
    else CCardPanel::OnTimer(id);
}

void CInfoPanel::OnDestroy() {
    // Covers a window destroyed without a WM_CLOSE of its own, for instance along with its parent.
    if (GetSafeHwnd()) KillTimer(GetSafeHwnd(), kFillTimer);
    CCardPanel::OnDestroy();
}
