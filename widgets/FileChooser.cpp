/*
 * Lets the user pick a path to open or save, in a window the kit draws itself. ChooseFile creates
 * the window and runs its loop until End sets m_done, then copies the answer out. The model lists
 * a folder and decides what a typed name means; the window paints the model and passes clicks and
 * keys on to it. Painting and hit tests share one chain of rectangles, each derived from the one
 * above it. m_first and m_chosen are indices into the model's entries, so a new listing has to be
 * followed by Refill.
 */
#include "widgets/FileChooser.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/Display.h"
#include "platform/Graphics.h"
#include "platform/MessageQueue.h"
#include "widgets/ChoiceMenu.h"
#include "widgets/TextInputWindow.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/KitWindowLoop.h"
#include "widgets/WidgetServices.h"

namespace fs = std::filesystem;

namespace {

// Null stands for the kit's own chooser. The pointer is not owned: whoever sets it keeps the
// object alive, or sets null again before it goes.
IFileChooser* g_chooser = nullptr;

constexpr uint32_t kNameId = 1;
// The window's size in units, and its rows.
constexpr float kWidth = 15.0f, kMargin = 0.25f, kRow = 0.75f, kListRow = 0.625f, kListRows = 12.0f;

// Folds A to Z only and ignores the locale; other bytes, such as those of accented letters in
// UTF-8, compare as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// True when the whole name fits the pattern, ignoring case. On a mismatch the last "*" takes one
// more character and matching resumes behind it. Name "aab" with "*ab": the first "a" fits, then
// "b" meets the second "a", so the star swallows the first "a" and "ab" fits the rest.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
    // Greedy with one back-track point: the last "*" seen.
    size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
    // A "*" of the pattern is always the wildcard, also against a "*" of the
    // name: taken as a literal it would leave no back-track point.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++, resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
            ++n, ++p;
        } else if (star != std::string_view::npos) {
            p = star + 1, n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up, so only stars may have been left in the pattern: "a*" fits "a", but
    // "a?" does not.
    return p == pattern.size();
}

}  // namespace

// Ends in "/" in every case, so callers can append a name directly. An unset or empty HOME gives
// "/".
std::string HomeFolderPath() {
    const char* home = std::getenv("HOME");
    std::string folder = home != nullptr && *home != '\0' ? home : "/";
    if (folder.back() != '/') folder += '/';
    return folder;
}

namespace {

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The first pattern's extension of a type ("*.jpg;*.jpeg": ".jpg"; none: "").
std::string FirstExtension(const SFileType& type) {
    const std::string first = type.patterns.substr(0, type.patterns.find(';'));
    const size_t dot = first.rfind('.');
    // An extension with a wildcard in it cannot be put on a name, so "*.*" gives "". The last dot
    // counts: "*.tar.gz" gives ".gz".
    return dot == std::string::npos || first.find_first_of("*?", dot) != std::string::npos ? std::string()
                                                                                            : first.substr(dot);
}

gfx::RectF RectF(const RECT& r) {
    return gfx::RectF{float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top)};
}

// The right and bottom edges are outside, so rows that touch never share a pixel, and an empty
// rectangle holds no point.
bool Inside(const RECT& r, POINT pt) { return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom; }

}  // namespace

void SetFileChooser(IFileChooser* chooser) { g_chooser = chooser; }

IFileChooser& GetFileChooser() {
    static CKitFileChooser kit;
    return g_chooser ? *g_chooser : kit;
}

// Tries the patterns between semicolons in turn until one fits: "b.jpeg" fails "*.jpg" and fits
// the second of "*.jpg;*.jpeg". Blanks are not trimmed; they count as part of a pattern.
bool MatchesFilePatterns(std::string_view name, std::string_view patterns) {
    while (true) {
        const size_t semicolon = patterns.find(';');
        if (MatchesPattern(name, patterns.substr(0, semicolon))) return true;
        if (semicolon == std::string_view::npos) return false;
        patterns.remove_prefix(semicolon + 1);
    }
}

// ---------------------------------------------------------------------------
// CFileChooserModel

void CFileChooserModel::SetTypes(std::vector<SFileType> types, int chosen) {
    m_types = std::move(types);
    // An index out of range becomes 0, also when the list is empty, so code that uses m_type must
    // still check it against the size.
    m_type = chosen >= 0 && chosen < static_cast<int>(m_types.size()) ? chosen : 0;
}

// Lists a folder: subfolders first, then the files that fit the chosen type. The members are
// written only after the scan, so a folder that cannot be opened leaves the old listing in place.
// An error part way through ends the scan and keeps the names read so far.
bool CFileChooserModel::Open(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return false;
    std::vector<SEntry> folders, files;
    const std::string patterns = m_type < static_cast<int>(m_types.size()) ? m_types[size_t(m_type)].patterns : "*";
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        // Names with a leading dot are left out of the list, folders included; they can still be
        // reached by typing them.
        if (name.empty() || name.front() == '.') continue;
        // Has its own error code, so that an entry whose kind cannot be read, such as a dangling
        // link, is treated as a file and does not end the scan.
        std::error_code kind;
        if (it->is_directory(kind)) folders.push_back({name, true});
        else if (MatchesFilePatterns(name, patterns)) files.push_back({name, false});
    }
    auto byName = [](const SEntry& a, const SEntry& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return Lower(x) < Lower(y); });
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    m_entries = std::move(folders);
    m_entries.insert(m_entries.end(), files.begin(), files.end());
    // Normalised and with a closing "/", which Resolve, Up and the double click rely on when they
    // append or cut names: "/home/u/../v" becomes "/home/v/".
    m_folder = WithSlash(fs::path(folder).lexically_normal().string());
    return true;
}

bool CFileChooserModel::Up() {
    if (m_folder.size() <= 1) return false;
    // The closing "/" must go first: the parent path of "/home/u/" is "/home/u", the same folder
    // again, while that of "/home/u" is "/home".
    const fs::path parent = fs::path(m_folder.substr(0, m_folder.size() - 1)).parent_path();
    return Open(parent.empty() ? std::string("/") : parent.string());
}

void CFileChooserModel::ChooseType(int type) {
    if (type < 0 || type >= static_cast<int>(m_types.size()) || type == m_type) return;
    m_type = type;
    // The files were filtered by the old type, so the folder is read again. Before the first Open
    // there is no folder, and the type is just kept.
    if (!m_folder.empty()) Open(m_folder);
}

// Turns typed text into a normalised path. The text must not be empty, since its first character
// is read at once; Accept refuses empty text before calling.
std::string CFileChooserModel::Resolve(const std::string& typed) const {
    if (typed.front() == '/') return fs::path(typed).lexically_normal().string();
    // "~" alone and "~/a.txt" start at the home folder; substr drops the "~/", as the home path
    // brings its own slash. "~bob" falls through and is a plain name in the current folder.
    if (typed.front() == '~' && (typed.size() == 1 || typed[1] == '/'))
        return fs::path(HomeFolderPath() + typed.substr(std::min<size_t>(typed.size(), 2))).lexically_normal().string();
    return fs::path(m_folder + typed).lexically_normal().string();
}

CFileChooserModel::EAccept CFileChooserModel::Accept(const std::string& typed, std::string* path) {
    m_refusal.clear();
    if (typed.empty()) {
        m_refusal = "Please type a file name.";
        return kRefused;
    }
    const std::string resolved = Resolve(typed);
    std::error_code error;
    // Folders are tested first, when saving too, so a typed folder name opens that folder and is
    // never returned as a file.
    if (fs::is_directory(resolved, error)) {
        if (Open(resolved)) return kEnteredFolder;
        m_refusal = "The folder " + resolved + " cannot be read.";
        return kRefused;
    }
    // Normalising keeps a closing "/", so such text still means a folder, and at this point none
    // exists there.
    if (!resolved.empty() && resolved.back() == '/') {
        m_refusal = "The folder " + resolved + " does not exist.";
        return kRefused;
    }
    // Only opening needs a file that exists; when saving, the name may be new.
    if (!m_save && !fs::is_regular_file(resolved, error)) {
        m_refusal = "The file " + resolved + " does not exist.";
        return kRefused;
    }
    if (path) *path = resolved;
    return kAccepted;
}

// ---------------------------------------------------------------------------
// CFileChooser

CFileChooser::CFileChooser() : m_name(std::make_unique<SInputData<std::string>>(kNameId)) {}

CFileChooser::~CFileChooser() {
    // The input is a child of this window and works on the data in m_name, so it goes before both.
    m_nameInput.reset();
    DestroyWindow();
}

// Without metrics a unit is 32 pixels, rounded to the nearest: a list row of 0.625 units is 20.
int CFileChooser::Px(float units) const {
    return m_metrics ? m_metrics->Scale(units) : static_cast<int>(units * 32.0f + 0.5f);
}

RECT CFileChooser::UpRect() const {
    const int m = Px(kMargin);
    return RECT{m, m, m + Px(1.5f), m + Px(kRow)};
}

// At 32 pixels a unit the "Up" button ends at y 32, so the list runs from 40 to 280 and from x 8
// to 472. The name, type and button rows below it hang on this rectangle, so a change here moves
// them and the window's height.
RECT CFileChooser::ListRect() const {
    const RECT up = UpRect();
    const int top = up.bottom + Px(0.25f);
    return RECT{up.left, top, Px(kWidth - kMargin), top + Px(kListRow * kListRows)};
}

// Whole rows only: 240 pixels of list at 20 a row give 12. Both lower limits of 1 keep a tiny
// scale from dividing by zero or showing no row.
int CFileChooser::RowsShown() const {
    const RECT list = ListRect();
    return std::max(1, (list.bottom - list.top) / std::max(1, Px(kListRow)));
}

// Takes an index into the entries, not a position on screen. A row that does not exist or is
// scrolled out of view gives an empty rectangle.
RECT CFileChooser::RowRect(int row) const {
    const int shown = row - m_first;
    if (row < 0 || row >= static_cast<int>(m_model.Entries().size()) || shown < 0 || shown >= RowsShown())
        return RECT{};
    const RECT list = ListRect();
    const int top = list.top + shown * Px(kListRow);
    return RECT{list.left, top, list.right, top + Px(kListRow)};
}

RECT CFileChooser::NameRect() const {
    const RECT list = ListRect();
    const int top = list.bottom + Px(0.375f);
    return RECT{list.left + Px(3.25f), top, list.right, top + Px(kRow)};
}

RECT CFileChooser::TypeRect() const {
    const RECT name = NameRect();
    const int top = name.bottom + Px(0.25f);
    return RECT{name.left, top, name.right, top + Px(kRow)};
}

RECT CFileChooser::CancelRect() const {
    const RECT type = TypeRect();
    const int top = type.bottom + Px(0.5f);
    return RECT{type.right - Px(3.0f), top, type.right, top + Px(0.875f)};
}

// As wide as the cancel button and a quarter unit to its left: with cancel from 376 to 472 it
// spans 272 to 368.
RECT CFileChooser::AcceptRect() const {
    const RECT cancel = CancelRect();
    const int w = cancel.right - cancel.left;
    return RECT{cancel.left - w - Px(0.25f), cancel.top, cancel.left - Px(0.25f), cancel.bottom};
}

bool CFileChooser::Create(HWND owner, const SFileChooserRequest& request, const IToolbarMetrics* metrics) {
    m_owner = owner;
    m_metrics = metrics;
    m_title = request.title;
    m_save = request.save;
    m_model.SetSaving(request.save);
    m_model.SetTypes(request.types, request.type);
    std::error_code error;
    // Falls back from the requested folder to the home folder and then to "/". The types are set
    // before this, because Open filters by them.
    if (request.folder.empty() || !fs::is_directory(request.folder, error) || !m_model.Open(request.folder))
        if (!m_model.Open(HomeFolderPath())) m_model.Open("/");
    m_name->SetValue(request.name, nullptr);
    // CS_DBLCLKS is what makes the system send double clicks; without it OnLButtonDblClk would not
    // be called.
    if (!EnsureClass(kClassName, CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW))) return false;
    const RECT cancel = CancelRect();
    const int width = Px(kWidth), height = cancel.bottom + Px(kMargin);
    RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner) GetWindowRect(owner, &around);
    // Centred over the owner, or over the screen without one: an owner from 100 to 900 and a width
    // of 480 give x 260.
    const int x = (around.left + around.right - width) / 2, y = (around.top + around.bottom - height) / 2;
    if (!CreateEx(0, kClassName, m_title.c_str(), WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                  RECT{x, y, x + width, y + height}, owner))
        return false;
    m_nameInput = std::make_unique<CTextInput>(metrics);
    m_nameInput->SetHintText("File name");
    // A name never holds these; "/" stays for a typed path.
    m_nameInput->SetForbiddenCharacters("\t");
    m_nameInput->SetEnterAction([this] { Accept(); });
    if (!m_nameInput->Create(m_name.get(), NameRect(), GetSafeHwnd())) return false;
    return true;
}

std::string CFileChooser::Name() const { return m_name->GetValue(); }

void CFileChooser::OnInputDataChanged(uint32_t) {}

void CFileChooser::Repaint() {
    if (GetSafeHwnd()) {
        InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
        UpdateWindow(GetSafeHwnd());
    }
}

void CFileChooser::Refill() {
    m_first = 0, m_chosen = -1;
    Repaint();
}

void CFileChooser::ScrollTo(int row) {
    // With 30 entries and 12 rows shown the first row can be 18 at most, so the list never scrolls
    // past its last entry; a short list stays at 0.
    const int most = std::max(0, static_cast<int>(m_model.Entries().size()) - RowsShown());
    m_first = std::clamp(row, 0, most);
    Repaint();
}

// The entry under a point, or -1 outside the list and in the blank space below the last entry.
int CFileChooser::RowAt(POINT pt) const {
    const RECT list = ListRect();
    if (!Inside(list, pt)) return -1;
    const int row = m_first + (pt.y - list.top) / std::max(1, Px(kListRow));
    return row < static_cast<int>(m_model.Entries().size()) ? row : -1;
}

void CFileChooser::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    const gfx::Color background = m_metrics ? KitColor(*m_metrics, kToolbarBackgroundLightColor) : gfx::Color(56, 58, 64);
    const gfx::Color dark = m_metrics ? KitColor(*m_metrics, kToolbarBackgroundDarkColor) : gfx::Color(32, 33, 36);
    const gfx::Color text = m_metrics ? KitColor(*m_metrics, kToolbarTextColor) : gfx::Color(216, 216, 216);
    const gfx::Color hot = m_metrics ? KitColor(*m_metrics, kToolbarHotColor) : gfx::Color(64, 112, 176);
    g.Clear(background);
    const gfx::CFont ownFont("Segoe UI", static_cast<float>(Px(0.4f)));
    const gfx::CFont& font = m_metrics ? m_metrics->GetFont() : ownFont;
    gfx::StringFormat line;
    line.lineAlign = gfx::StringAlignment::Center;
    line.noWrap = true;
    line.ellipsis = true;
    gfx::StringFormat centred = line;
    centred.align = gfx::StringAlignment::Center;
    auto button = [&](const RECT& r, const std::string& label) {
        g.FillRectangle(gfx::Color(40, text.R(), text.G(), text.B()), RectF(r));
        g.DrawRectangle(text, 1.0f, RectF(RECT{r.left, r.top, r.right - 1, r.bottom - 1}));
        g.DrawString(label, font, RectF(r), centred, text);
    };
    // The folder shown, after "Up".
    const RECT up = UpRect(), list = ListRect();
    button(up, "Up");
    g.DrawString(m_model.Folder(), font, RectF(RECT{up.right + Px(0.25f), up.top, list.right, up.bottom}), line, text);
    // The entries: folders with a trailing "/".
    g.FillRectangle(dark, RectF(list));
    const auto& entries = m_model.Entries();
    const int pad = Px(0.125f);
    for (int row = m_first; row < static_cast<int>(entries.size()) && row < m_first + RowsShown(); ++row) {
        const RECT r = RowRect(row);
        if (row == m_chosen) g.FillRectangle(hot, RectF(r));
        const auto& entry = entries[size_t(row)];
        g.DrawString(entry.folder ? entry.name + "/" : entry.name, font,
                     RectF(RECT{r.left + pad, r.top, r.right - pad, r.bottom}), line, text);
    }
    if (entries.empty())
        g.DrawString("This folder holds no file of this type.", font, RectF(RECT{list.left + pad, list.top, list.right - pad, list.top + Px(kListRow)}), line, text);
    // A thin thumb when the list scrolls.
    if (static_cast<int>(entries.size()) > RowsShown()) {
        const float h = float(list.bottom - list.top);
        // The thumb mirrors the share of the list in view: 240 pixels, 48 entries, 12 shown and
        // the first row at 24 give a top of 120 and a size of 60.
        const float top = h * m_first / entries.size(), size = h * RowsShown() / entries.size();
        g.FillRectangle(gfx::Color(128, text.R(), text.G(), text.B()),
                        gfx::RectF{float(list.right - Px(0.125f)), float(list.top) + top, float(Px(0.125f)), size});
    }
    g.DrawRectangle(text, 1.0f, RectF(RECT{list.left, list.top, list.right - 1, list.bottom - 1}));
    // Name and type.
    const RECT name = NameRect(), type = TypeRect();
    g.DrawString("File name:", font, RectF(RECT{list.left, name.top, name.left - pad, name.bottom}), line, text);
    g.DrawString(m_save ? "Save as type:" : "Files of type:", font,
                 RectF(RECT{list.left, type.top, type.left - pad, type.bottom}), line, text);
    g.FillRectangle(dark, RectF(type));
    g.DrawRectangle(text, 1.0f, RectF(RECT{type.left, type.top, type.right - 1, type.bottom - 1}));
    const auto& types = m_model.Types();
    if (m_model.Type() < static_cast<int>(types.size())) {
        const SFileType& t = types[size_t(m_model.Type())];
        g.DrawString(t.name + " (" + t.patterns + ")", font,
                     RectF(RECT{type.left + pad, type.top, type.right - Px(0.75f), type.bottom}), line, text);
    }
    g.DrawString("v", font, RectF(RECT{type.right - Px(0.75f), type.top, type.right, type.bottom}), centred, text);
    // Why the last name was refused, beside the buttons.
    const RECT accept = AcceptRect(), cancel = CancelRect();
    if (!m_model.Refusal().empty())
        g.DrawString(m_model.Refusal(), font, RectF(RECT{list.left, accept.top, accept.left - pad, accept.bottom}), line,
                     gfx::Color(255, 96, 96));
    button(accept, m_save ? "Save" : "Open");
    button(cancel, "Cancel");
}

int CFileChooser::PartAt(POINT pt) const {
    if (Inside(UpRect(), pt)) return kUpPart;
    if (Inside(TypeRect(), pt)) return kTypePart;
    if (Inside(AcceptRect(), pt)) return kAcceptPart;
    if (Inside(CancelRect(), pt)) return kCancelPart;
    return kNoPart;
}

void CFileChooser::OnLButtonDown(WPARAM, POINT pt) {
    // The buttons act when released over them, as the kit's buttons do.
    m_pressed = PartAt(pt);
    if (m_pressed != kNoPart) return;
    const int row = RowAt(pt);
    if (row < 0) return;
    m_chosen = row;
    const auto& entry = m_model.Entries()[size_t(row)];
    // A click on a folder only marks it and leaves the typed name alone; a double click enters it.
    if (!entry.folder) m_name->SetValue(entry.name, nullptr);
    Repaint();
}

void CFileChooser::OnLButtonUp(WPARAM, POINT pt) {
    const int pressed = m_pressed;
    // Cleared before the action runs, since the type menu runs a loop of its own. A release over
    // another part than the pressed one does nothing.
    m_pressed = kNoPart;
    if (pressed == kNoPart || PartAt(pt) != pressed) return;
    switch (pressed) {
        case kUpPart:
            if (m_model.Up()) Refill();
            return;
        case kTypePart: ChooseTypeFromMenu(); return;
        case kAcceptPart: Accept(); return;
        case kCancelPart: End(false); return;
        default: return;
    }
}

void CFileChooser::OnLButtonDblClk(WPARAM, POINT pt) {
    const int row = RowAt(pt);
    if (row < 0) {
        // A second quick click on a button is a click of its own.
        OnLButtonDown(0, pt);
        return;
    }
    // A copy, because Open replaces the list this entry comes from.
    const auto entry = m_model.Entries()[size_t(row)];
    if (entry.folder) {
        if (m_model.Open(m_model.Folder() + entry.name)) Refill();
        return;
    }
    m_name->SetValue(entry.name, nullptr);
    Accept();
}

void CFileChooser::OnMouseWheel(WPARAM, int delta, POINT) {
    // Three rows a notch; towards the user goes down the list.
    ScrollTo(m_first - delta / 120 * 3);
}

void CFileChooser::ChooseTypeFromMenu() {
    const auto& types = m_model.Types();
    if (types.size() < 2) return;
    const int old = m_model.Type();
    // Without metrics there is no menu, and a click steps to the next type, from the last back to
    // the first.
    int chosen = (old + 1) % static_cast<int>(types.size());
    if (m_metrics != nullptr) {
        std::vector<CTQChoiceMenu::SEntry> entries;
        for (size_t i = 0; i < types.size(); ++i)
            entries.push_back({static_cast<int32_t>(i + 1), types[i].name + " (" + types[i].patterns + ")"});
        const RECT type = TypeRect();
        POINT at{type.left, type.bottom};
        ClientToScreen(GetSafeHwnd(), &at);
        CTQChoiceMenu menu(const_cast<IToolbarMetrics*>(m_metrics));
        // Points at a local object, so it is valid only while Run is going and has to be cleared
        // right after.
        m_menu = &menu;
        const int32_t id = menu.Run(GetSafeHwnd(), at, entries);

        m_menu = nullptr;
        // The menu's ids are the type indices plus one, which leaves 0 and below to mean that
        // nothing was chosen.
        if (id <= 0) return;
        chosen = id - 1;
    }
    if (chosen == old) return;
    // A name with the old type's extension takes the new one's.
    std::string name = m_name->GetValue();
    // Going from "*.jpg;*.jpeg" to "*.png", "photo.jpg" becomes "photo.png". A name that does not
    // fit the old type is kept, and so is any name when the new type has no fixed extension.
    const std::string to = FirstExtension(types[size_t(chosen)]);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && !to.empty() && MatchesFilePatterns(name, types[size_t(old)].patterns))
        m_name->SetValue(name.substr(0, dot) + to, nullptr);
    m_model.ChooseType(chosen);
    Refill();
}

void CFileChooser::Accept() {
    // Once the window has ended, its answer stands and a further Enter cannot change it.
    if (m_done) return;
    std::string path;
    switch (m_model.Accept(m_name->GetValue(), &path)) {
        case CFileChooserModel::kAccepted:
            m_answer = SFileChooserAnswer{path, m_model.Type()};
            End(true);
            return;
        case CFileChooserModel::kEnteredFolder:
            // Emptied because the text was meant for the old folder: "sub" accepted again would
            // now be looked up inside "sub".
            m_name->SetValue("", nullptr);
            Refill();
            return;
        case CFileChooserModel::kRefused:
            Repaint();
            return;
    }
}

LRESULT CFileChooser::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
        // The system's default for WM_CLOSE destroys the window; here it only ends the loop as a
        // cancel, and the destructor removes the window.
        End(false);
        return 0;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

// Only sets flags: the loop in RunModal reads m_done and stops. The first call decides, so a later
// cancel cannot undo an accepted answer.
void CFileChooser::End(bool accepted) {
    if (m_done) return;
    m_done = true;
    m_accepted = accepted;
}

bool CFileChooser::RunModal() {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return false;
    // Escape cancels whichever part has the focus; Enter accepts (in the
    // name field it is the field's own action).
    RunKitWindowLoop(
        hwnd, m_owner, m_nameInput ? m_nameInput->GetSafeHwnd() : nullptr,
        [this](UINT vk, LPARAM) {
            // Enter in the name field is left to the field's own action. Handled in both places,
            // "sub" would open the folder and clear the field, and the second Accept would then
            // refuse the empty name.
            if (vk == VK_ESCAPE) End(false);
            else if (vk == VK_RETURN && (!m_nameInput || ::GetFocus() != m_nameInput->GetSafeHwnd())) Accept();
        },
        [this] { return !m_done && IsWindow(); });
    return m_accepted;
}

bool CKitFileChooser::ChooseFile(HWND owner, const SFileChooserRequest& request, SFileChooserAnswer* answer) {
    std::unique_ptr<CToolbarMetrics> metrics =
        CToolbarMetrics::ForMonitor(owner ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST) : nullptr, nullptr);
    // Declared after the metrics so that it is destroyed before them; it keeps a plain pointer to
    // them.
    CFileChooser chooser;
    if (!chooser.Create(owner, request, metrics.get())) return false;
    // A cancel and a window that could not be made both return false and leave the caller's answer
    // as it was.
    if (!chooser.RunModal()) return false;
    if (answer) *answer = chooser.Answer();
    return true;
}
