/*
 * Turns an image panel's state into one line of text and supplies the word-level readers and
 * writers that both sides of the format share. WriteStateLine builds the line in a fixed order:
 * the head from WritePanelStateHead, then either the tile list or the stack mode and display
 * words, then the tail from WritePanelStateTail and last the inset. Series are named through the
 * panel's stored references or, without these, through its m_pSeriesNaming. Free text is made
 * harmless to the line's syntax by bracketing, percent escapes or a length in front, and
 * ReadBracketedText, ParseStudyWord and UnescapeTileField undo the first two and the study word.
 * ConvertSeriesIndexLine stands apart and rewrites an older numeric line through a lookup given by
 * the caller.
 */
#include "viewport/PanelStateLine.h"

#include <cctype>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <set>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "settings/Geometry.h"
#include "settings/TextHelpers.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

struct SStackModeRow {
    const char* name;
    const char* display;
};

// A row's position is the mode number: FindStackMode returns it, and WriteStateLine switches on
// the same numbers, so a new row belongs at the end together with a larger kStackModeCount. A
// count larger than the rows would leave null names, which FindStackMode would then compare with.
constexpr SStackModeRow kStackModes[kStackModeCount] = {
    {"stackoneseries", "Stack: one series"},
    {"stackallstudies", "Stack: all studies"},
    {"stackallseries", "Stack: study series"},
    {"stackselseries_samedesc", "Stack: series of same desc from selected study"},
    {"stackallseries_samedesc", "Stack: series of same desc from all studies"},
    {"open_all_studies", "Open: all studies"},
    {"stack_unseen_series_primary", "Stack: unviewed images from primary studies"},
    {"stack_unseen_series_all", "Stack: unviewed images from all studies"},
    {"stack_unseen_series_study", "Stack: unviewed images from selected study"},
    {"stack_unseen_series_prior", "Stack: unviewed images from prior studies"},
    {"stackpriorseries_samedesc", "Stack: series of same desc from prior studies"},
    {"stackpriorstudies", "Stack: prior series"},
    {"open_sel_study", "Open: selected study"},
    {"open_sel_study_ps", "Open: PS from selected study"},
    {"open_priors_ps", "Open: PS from prior studies"},
    {"open_all_study_ps", "Open: PS from all studies"},
    {"open_sel_study_ki", "Open: KI from selected study"},
    {"open_priors_ki", "Open: KI from prior studies"},
    {"open_all_study_ki", "Open: KI from all studies"},
    {"stack_study_ps", "Stack: PS from selected study"},
    {"stack_all_study_ps", "Stack: PS from all studies"},
    {"stack_all_priors_ps", "Stack: PS from prior studies"},
    {"stack_study_ki", "Stack: KI from selected study"},
    {"stack_all_study_ki", "Stack: KI from all studies"},
    {"stack_all_priors_ki", "Stack: KI from prior studies"},
    {"stackgroupseries_samedesc", "Stack: series of same desc from the selected group studies"},
};

// Texts between "<<<" and ">>>" must not close early nor break the layout
// string's lines (control characters become blanks).
std::string Bracketable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    // Blanking the third '>' breaks the run without changing the length: "a>>>b" becomes "a>> b".
    // The search may resume at the same place because that place no longer matches, and longer
    // runs are broken up in the same way.
    for (size_t at = text.find(">>>"); at != std::string::npos; at = text.find(">>>", at)) text[at + 2] = ' ';
    // A '>' at the end would join the closing run.
    for (size_t at = text.size(); at > 0 && text[at - 1] == '>'; --at) text[at - 1] = ' ';
    return text;
}


// A reference that did not resolve keeps the index it was stored with, 10000
// past it; the line names the stored series again.
int StoredIndex(const SSourceEntry& reference) {
    // An index of 10003 is written as 3, while 3 stays 3.
    return reference.index >= 10000 ? reference.index - 10000 : reference.index;
}

// Orientation is taken relative to the tile's default, so tiles whose defaults differ can still
// compare as equal and the value can be applied to another image with its own default.
int RelativeOrientation(const CTileImg& tile) {
    return CombineImageTransformsReverse(tile.m_nOrientation, tile.GetDefaultOrientation());
}

// Decides whether a detailed line may say "fullgroup". Zoom factors are compared exactly, without
// a tolerance, and the tile's origin is not compared, so two tiles that differ only in pan count
// as the same.
bool SameDisplayState(const CTileImg& a, const CTileImg& b) {
    return a.m_light.name == b.m_light.name && a.m_light.width == b.m_light.width &&
           a.m_light.centre == b.m_light.centre && a.m_bInvert == b.m_bInvert && a.m_bGreyscale == b.m_bGreyscale &&
           RelativeOrientation(a) == RelativeOrientation(b) && a.m_nZoomFlags == b.m_nZoomFlags &&
           a.m_dZoomX == b.m_dZoomX && a.m_dZoomY == b.m_dZoomY && a.m_nStretchMode == b.m_nStretchMode;
}

}  // namespace

// Kinds 0 to 3 come back unchanged through ParseStudyWord; any other kind is written as '_' and
// reads back as 0.
char StudyKindLetter(int kind) {
    switch (kind) {
        case 1: return 'c';
        case 2: return 'u';
        case 3: return 'p';
        default: return '_';
    }
}

// Both outputs are written only after the whole word has passed the checks, so a caller's values
// survive a false return.
bool ParseStudyWord(std::string_view word, int& kind, int& number) {
    if (word.empty()) return false;
    const bool lettered = !(word[0] >= '0' && word[0] <= '9');
    if (lettered && !((word[0] >= 'a' && word[0] <= 'z') || (word[0] >= 'A' && word[0] <= 'Z') || word[0] == '_'))
        return false;
    std::string_view digits = lettered ? word.substr(1) : word;
    // Ten digits are at most 9999999999, which fits the 64-bit sum, so the range check can wait
    // until after the loop. Leading zeros count as digits: a number of eleven digits is refused
    // even when its value is small.
    if (digits.empty() || digits.size() > 10) return false;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > INT32_MAX) return false;
    if (lettered) {
        // The letters are case-sensitive: "p3" gives kind 3 number 3, but "P3" gives kind 2 number
        // 3. In the plain form below, "4" gives kind 3 number 3 and "0" gives kind 1 number 0.
        kind = word[0] == 'c' ? 1 : word[0] == 'p' ? 3 : word[0] == '_' ? 0 : 2;
        number = static_cast<int>(value);
    } else if (value > 0) {
        kind = 3;
        number = static_cast<int>(value - 1);
    } else {
        kind = 1;
        number = 0;
    }
    return true;
}

const char* StackModeName(int mode) { return mode >= 0 && mode < kStackModeCount ? kStackModes[mode].name : nullptr; }

const char* StackModeDisplayName(int mode) {
    return mode >= 0 && mode < kStackModeCount ? kStackModes[mode].display : nullptr;
}

// The whole word must match, case included. WriteStateLine adds "ps" to some of these names, and a
// word with that suffix gives -1 here unless the suffix is taken off first.
int FindStackMode(std::string_view word) {
    for (int i = 0; i < kStackModeCount; ++i)
        if (word == kStackModes[i].name) return i;
    return -1;
}

bool ReadBracketedText(std::string_view& cursor, std::string& out) {
    size_t word = 0;
    while (word < cursor.size() && (cursor[word] == ' ' || cursor[word] == '\t')) ++word;
    size_t wordEnd = word;
    while (wordEnd < cursor.size() && cursor[wordEnd] != ' ' && cursor[wordEnd] != '\t' && cursor[wordEnd] != '\r' &&
           cursor[wordEnd] != '\n')
        ++wordEnd;
    // The opening run may stand anywhere in the first word, but not in a later one. Only the
    // search for it is limited to the word; the text itself may hold blanks and line breaks.
    const size_t open = cursor.substr(word, wordEnd - word).find("<<<");
    if (open == std::string_view::npos) return false;
    const size_t start = word + open + 3;
    const size_t close = cursor.find(">>>", start);
    if (close == std::string_view::npos) {
        // The result is still true although out keeps its old content, so a caller that needs to
        // tell this case apart must preset out.
        cursor = cursor.substr(cursor.size());
        return true;
    }
    // From "<<<AX T2>>> p1 4" out becomes "AX T2" and the cursor is left at "p1 4", ready for the
    // next word.
    out.assign(cursor.substr(start, close - start));
    size_t next = close + 3;
    while (next < cursor.size() && (cursor[next] == ' ' || cursor[next] == '\t' || cursor[next] == '\r' ||
                                    cursor[next] == '\n'))
        ++next;
    cursor = cursor.substr(next);
    return true;
}

// The percent sign has to be escaped as well, or a field that already holds "%7C" would read back
// as '|'. After escaping, '|' and the brackets occur in the tile list only as separators: "a|b%"
// is written "a%7Cb%25".
std::string EscapeTileField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '%': out += "%25"; break;
            case '|': out += "%7C"; break;
            case '[': out += "%5B"; break;
            case ']': out += "%5D"; break;
            default: out += c;
        }
    }
    return out;
}

std::string UnescapeTileField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the '%', so one near the end of the text is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string_view code = text.substr(i + 1, 2);
            // Only the upper-case codes match; "%7c" stays as written. The 0 marks an unknown
            // code.
            const char c = code == "25" ? '%' : code == "7C" ? '|' : code == "5B" ? '[' : code == "5D" ? ']' : 0;
            if (c != 0) {
                out += c;
                // Skipping the code keeps its result from being decoded a second time: "%257C"
                // becomes "%7C" and not '|'.
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string WriteLightName(const std::string& name) {
    std::u16string wide;
    // A name that does not convert gives an empty string, and WriteStateLine then leaves the light
    // word out.
    if (!Utf8ToWide(name, wide)) return {};
    return WideToXmlUtf8(wide);
}

std::string ReadLightName(std::string_view text) { return XmlUtf8ToText(text); }

// Columns 2, rows 1, restored 1, stack index 0, kind 3, number 2, series 4 and description "CT"
// give "2 1 1 0 p2 4 <<<CT>>>". The brackets are written for an empty description too, so the
// field keeps its place.
std::string WritePanelStateHead(int columns, int rows, int restored, int64_t stackIndex, int kind, int number,
                                int series, const std::string& description) {
    return FormatText("%d %d %d %" PRId64 " %c%d %d <<<%s>>>", columns, rows, restored ? 1 : 0, stackIndex,
                  StudyKindLetter(kind), number, series, Bracketable(description).c_str());
}

std::string WritePanelStateTail(int smartLinkId, char mark, bool unify) {
    std::string tail = FormatText(" smartlinkid %d", smartLinkId);
    // The mark follows the number without a blank, as in " smartlinkid 3a"; a negative id stands
    // alone, as in " smartlinkid -1".
    if (smartLinkId >= 0) tail += mark;
    return tail + FormatText(" unifywl %d", unify ? 1 : 0);
}

// --- the writer ---

std::string CImagePanel::GetStateText() {
    std::string out;
    WriteStateLine(out, 0);
    return out;
}

// A detail of 1 selects the detailed form and any other value the normal one. A panel without
// tiles gives an empty line, not a head with zeros.
void CImagePanel::WriteStateLine(std::string& out, int detail) {
    out.clear();
    if (m_tiles.empty()) return;
    const CTileImg* first = m_tiles.front();
    const CDcvImage* firstImage = first != nullptr ? first->GetImage() : nullptr;
    SSourceEntry head;
    // Stored references go first, as they name the series even when no tile has an image.
    // Otherwise the first tile's image is looked up, and when that fails the group's own
    // description is used if it has one, with the entry's other fields left as they are.
    if (!m_seriesReferences.empty()) {
        head = m_seriesReferences.front();
    } else if (firstImage != nullptr && !(m_pSeriesNaming && m_pSeriesNaming->NameSeriesOf(*firstImage, head))) {
        if (const auto* group = dynamic_cast<const CDcvGroup*>(firstImage->GetGroup()))
            head.description = group->GetSeriesDescription();
    }
    const int mode = m_nStackMode;
    // The description is written for the one-series mode and for the modes that match series by
    // description. The other modes write empty brackets.
    const bool describe = mode == 0 || mode == 3 || mode == 4 || mode == 10 || mode == 25;
    int columns = m_nTileCols, rows = m_nTileRows;
    // While the panel is maximized its current grid is not the one to restore, so the saved grid
    // is written, provided both its sides are above 0.
    if (m_bMaximized && m_sizeSavedTileMode.cx > 0 && m_sizeSavedTileMode.cy > 0) {
        columns = m_sizeSavedTileMode.cx;
        rows = m_sizeSavedTileMode.cy;
    }
    out = WritePanelStateHead(std::max(columns, 1), std::max(rows, 1), m_bTileModeRestored ? 1 : 0, m_nStackIndex,
                              head.kind, head.number, StoredIndex(head), describe ? head.description : std::string());
    const char* ps = m_bStackWithPS ? "ps" : "";
    if (detail == 1) {
        out += FormatText(" detailed %d %d %d %d", m_nCineDetail, m_nCineSpeed, m_nCineMode, m_nCineStep);
        // Each tile as it shows now, its fields escaped ("[[ ... ]]").
        std::string figure;
        // A tile without an image still writes "[[|||]]", so the list has one entry per tile and
        // positions in it match the tiles.
        for (CTileImg* tile : m_tiles) {
            std::string study, series, image;
            if (tile != nullptr && tile->GetImage() != nullptr && m_pSeriesNaming)
                m_pSeriesNaming->GetImageUids(*tile->GetImage(), study, series, image);
            figure.clear();
            if (tile != nullptr && tile->GetImage() != nullptr) tile->WriteFigureText(figure, true);
            out += " [[" + EscapeTileField(study) + "|" + EscapeTileField(series) + "|" + EscapeTileField(image) + "|" +
                   EscapeTileField(figure) + "]]";
        }
        // Every image of the first tile's series, each once, all looking the same.
        if (firstImage != nullptr && m_pSeriesNaming) {
            std::vector<CDcvImage*> all = m_pSeriesNaming->GetSeriesImages(*firstImage);
            // Ticking off the images proves that the tiles and the series match one to one: each
            // tile must find its image among those left, and none may remain. For a series A, B, C
            // the tiles C, A, B qualify; A, A, C stop at the second A, and A, B leave C over. An
            // empty series list never qualifies.
            std::multiset<const CDcvImage*> rest(all.begin(), all.end());
            bool same = !rest.empty();
            for (const CTileImg* tile : m_tiles) {
                auto at = tile != nullptr ? rest.find(tile->GetImage()) : rest.end();
                if (at == rest.end() || !SameDisplayState(*tile, *first)) {
                    same = false;
                    break;
                }
                // Erasing through the iterator removes one entry; erasing by value would remove
                // all equal ones.
                rest.erase(at);
            }
            if (same && rest.empty()) out += " fullgroup";
        }
    } else {
        // Modes 2, 3 and 8 depend on a chosen study and therefore carry its study word. Modes 19
        // to 24 have "ps" or "ki" in their names already and take no suffix. Mode 0 and the "open"
        // modes write no mode word and fall to the default, which lists further series.
        switch (mode) {
            case 1: out += FormatText(" stackallstudies%s", ps); break;
            case 2: out += FormatText(" stackallseries%s %c%d", ps, StudyKindLetter(head.kind), head.number); break;
            case 3: out += FormatText(" stackselseries_samedesc%s %c%d", ps, StudyKindLetter(head.kind), head.number); break;
            case 4: out += FormatText(" stackallseries_samedesc%s", ps); break;
            case 6: out += " stack_unseen_series_primary"; break;
            case 7: out += " stack_unseen_series_all"; break;
            case 8: out += FormatText(" stack_unseen_series_study %c%d", StudyKindLetter(head.kind), head.number); break;
            case 9: out += " stack_unseen_series_prior"; break;
            case 10: out += FormatText(" stackpriorseries_samedesc%s", ps); break;
            case 11: out += FormatText(" stackpriorstudies%s", ps); break;
            case 19: case 20: case 21: case 22: case 23: case 24: out += FormatText(" %s", StackModeName(mode)); break;
            case 25: out += FormatText(" stackgroupseries_samedesc%s", ps); break;
            default: {
                // The further series, each once as a multiseries group.
                if (!m_seriesReferences.empty()) {
                    // Starts at 1 because entry 0 is already in the head.
                    for (size_t i = 1; i < m_seriesReferences.size(); ++i) {
                        const SSourceEntry& r = m_seriesReferences[i];
                        out += FormatText(" multiseries <<<%s>>> %c%d %d", Bracketable(r.description).c_str(),
                                      StudyKindLetter(r.kind), r.number, StoredIndex(r));
                    }
                } else if (m_pSeriesNaming) {
                    // Starting from the first image's group keeps the head's series from being
                    // repeated. A word is written where the group changes from one tile to the
                    // next: groups A, A, B, B give one word, for B.
                    const IImageGroup* previous = firstImage != nullptr ? firstImage->GetGroup() : nullptr;
                    for (const CTileImg* tile : m_tiles) {
                        const CDcvImage* image = tile != nullptr ? tile->GetImage() : nullptr;
                        if (image == nullptr || image->GetGroup() == previous) continue;
                        // Set before the lookup, so a group that cannot be named is not asked for
                        // again by the next tile of that group.
                        previous = image->GetGroup();
                        SSourceEntry r;
                        if (!m_pSeriesNaming->NameSeriesOf(*image, r)) continue;
                        out += FormatText(" multiseries <<<%s>>> %c%d %d", Bracketable(r.description).c_str(),
                                      StudyKindLetter(r.kind), r.number, r.index);
                    }
                }
                break;
            }
        }
        const CTileImg* viewTile = GetFirstViewTile();
        if (viewTile != nullptr && first != nullptr) {
            // The image point at the view's centre, as a fraction of the displayed size. With a
            // view 400 wide, an origin of -100 and a displayed width of 1000, x is (200 + 100) /
            // 1000 = 0.3. A tile not yet given a displayed size keeps the middle, which also
            // avoids a division by zero.
            double x = 0.5, y = 0.5;
            if (viewTile->m_sizeDisplayed.cx > 0 && viewTile->m_sizeDisplayed.cy > 0) {
                x = (viewTile->m_sizeView.cx / 2 - viewTile->m_ptOrigin.x) / static_cast<double>(viewTile->m_sizeDisplayed.cx);
                y = (viewTile->m_sizeView.cy / 2 - viewTile->m_ptOrigin.y) / static_cast<double>(viewTile->m_sizeDisplayed.cy);
            }
            // The orientation comes from the first tile, the rest from the first view tile. The
            // lowest zoom flag is written inverted, so a reader must flip it again to get the
            // tile's flags.
            out += FormatText(" zoom %d %d %f %f %f %f", RelativeOrientation(*first), viewTile->m_nZoomFlags ^ 1,
                          viewTile->m_dZoomX, viewTile->m_dZoomY, x, y);
        }
        // The XML goes in unescaped. The byte count in front tells a reader where it ends, as it
        // may contain blanks or words that look like keywords.
        if (!m_strProcessingXml.empty())
            out += FormatText(" ipe %zu ", m_strProcessingXml.size()) + m_strProcessingXml;
        // The light word: one preset name shared by every tile.
        const std::string& light = first != nullptr ? first->m_light.name : std::string();
        // One missing tile or one tile with another preset drops the word for the whole panel,
        // since the line has room for a single name.
        bool shared = !light.empty();
        for (const CTileImg* tile : m_tiles)
            if (tile == nullptr || tile->m_light.name != light) shared = false;
        if (shared) {
            // The length counts the escaped text, not the name, because the escaped text is what a
            // reader has to cut out.
            const std::string text = WriteLightName(light);
            if (!text.empty()) out += FormatText(" light %zu ", text.size()) + text;
        }
        const CTileImg* reference = viewTile != nullptr ? viewTile : first;
        if (reference != nullptr) {
            if (reference->m_bInvert) out += " invert";
            if (reference->m_bGreyscale) out += " greyscale";
            if (reference->m_bOverlayMirror) out += " ovlmirror";
        }
        if (m_carried.skinLine) out += " mammoskinline";
        if (m_carried.invertedRegions) out += " invertmammoroi";
        // For the ruler and the CAD markers -1 means unset and writes nothing, whereas 0 is a real
        // value and is written.
        if (m_carried.stackRuler != -1) out += FormatText(" stackruler %d", m_carried.stackRuler);
        if (!m_carried.presentationName.empty())
            out += FormatText(" presname %zu ", m_carried.presentationName.size()) + m_carried.presentationName;
        if (m_carried.cadMarkers != -1) out += FormatText(" mammocadmarkers %d", m_carried.cadMarkers);
        if (m_carried.cadFlag != 0 || m_carried.cadNumber != 0)
            out += FormatText(" lastmammocadsr %d %d", m_carried.cadFlag, m_carried.cadNumber);
        out += FormatText(" showpsoverlays %d", m_carried.showPSOverlays);
    }
    out += WritePanelStateTail(m_nSmartLinkId, m_chSmartLinkMark, m_bUnifyWindowLevel != 0);
    // The inset follows the tail in both forms. The detailed form names its image by identifier;
    // the normal form uses positions in the open document and writes nothing when the image cannot
    // be located.
    if (m_pPipTile != nullptr && m_pPipTile->GetImage() != nullptr) {
        const CDcvImage& pip = *m_pPipTile->GetImage();
        if (detail == 1) {
            out += FormatText(" pipd %d|%f|%s", m_nPipCorner, static_cast<double>(m_fPipSize), EscapeTileField(pip.GetImageId()).c_str());
        } else {
            int study = 0, series = 0, number = 0;
            if (m_pSeriesNaming && m_pSeriesNaming->LocateImage(pip, study, series, number))
                out += FormatText(" pip %d|%f|%d|%d|%d", m_nPipCorner, static_cast<double>(m_fPipSize), study, series, number);
        }
    }
}

std::string ConvertSeriesIndexLine(std::string_view line, const std::function<CDcvStudy*(int)>& studyAt) {
    std::string_view cursor = line;
    int64_t n[6] = {};
    for (int64_t& value : n) {
        while (!cursor.empty() && std::isspace(static_cast<unsigned char>(cursor.front()))) cursor.remove_prefix(1);
        // A number ends at a blank only, or at the end of the line, where the missing blank is cut
        // to the remaining length.
        const size_t end = std::min(cursor.find(' '), cursor.size());
        const std::string_view word = cursor.substr(0, end);
        if (word.empty()) return {};
        const auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
        // The number must fill its word, so "12a" and "+3" make the whole line fail. The range
        // check makes the later casts to int lossless.
        if (ec != std::errc() || p != word.data() + word.size() || value < INT32_MIN || value > INT32_MAX) return {};
        cursor.remove_prefix(end);
    }
    CDcvStudy* study = studyAt ? studyAt(static_cast<int>(n[4])) : nullptr;
    if (study == nullptr) return {};
    const int32_t series = study->MapVisibleGroupIndex(static_cast<int32_t>(n[5]));
    char head[160];
    // Six numbers of at most 11 characters and five blanks stay well below the buffer's 160. If
    // position 2 among the shown series of study 1 maps to 5, "2 1 7 0 1 2 x" becomes "2 1 1 0 1 5
    // x".
    std::snprintf(head, sizeof head, "%d %d %d %d %d %d", int(n[0]), int(n[1]), n[2] != 0 ? 1 : 0, int(n[3]), int(n[4]),
                  int(series));
    // The rest from the blank before its next token.
    return std::string(head) + std::string(cursor);
}
