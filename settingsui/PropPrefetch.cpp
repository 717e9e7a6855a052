/*
 * Edits a working copy of the prefetch settings and writes it into the sheet's record in
 * StoreValues. OnInitPage loads five tables with one row per modality; just one study row and one
 * image row are on screen at a time, so the controls are committed to the old row before another
 * is shown. Row 0 holds the default, and other rows follow it through a marker value. The
 * follow-default flags mirror those markers: Derive methods read them from the tables, Commit
 * methods write them back. While m_changing is set, OnListChoice ignores list moves made by the
 * page itself.
 */
#include "settingsui/PropPrefetch.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/shell/CustomizableData.h"
#include "settings/ModalityTable.h"

namespace {

// Has to match the 55 elements of Table in the class, because the loops and the clamped selections
// index the tables up to this count.
constexpr int kModalityRows = 55;
const std::vector<std::string> kSchemes = {"http", "https"};
// Stored values in the row order of the lists filled in OnAdded, so a new row needs both places
// changed. Image row 2, "Auto", is stored as 128, and quality row 3, "20:1 compression", as 20.
const std::vector<int> kStudyValues = {0, 1, 2}, kImageValues = {0, 2, 128}, kQualityValues = {1, 5, 10, 20, 40, 80};

uint16_t SchemePort(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

// Gives -1 for a stored value that no row stands for. The Commit methods skip a row out of range,
// so a list without a choice leaves such a value in its table.
int RowOf(const std::vector<int>& values, int32_t value) {
    const auto at = std::find(values.begin(), values.end(), value);
    return at == values.end() ? -1 : static_cast<int>(at - values.begin());
}

}  // namespace

CPropPrefetch::CPropPrefetch(SServices services)
    : CPropPage(kBit, kTemplateId, "Prefetch"), m_services(std::move(services)) {}

// The outputs are written on success only, so after a false return the caller still has its own
// values. Under "https", "pacs:8443" gives port 8443 and "pacs" gives 443.
bool CPropPrefetch::ParseServer(const std::string& scheme, const std::string& text, std::string& host, uint16_t& port) {
    if (text.empty()) {
        host.clear();
        port = 80;
        return true;
    }
    try {
        const Poco::URI uri(scheme + "://" + text);
        // A text with a port but no name, such as ":8080", can parse as a URI with an empty host,
        // so it is refused here.
        if (uri.getHost().empty()) return false;
        host = uri.getHost();
        port = uri.getPort();
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

// Reverses ParseServer under the same scheme: port 443 with "https" shows the bare host, while
// port 80 with "https" shows "host:80". An empty host shows nothing, whatever the port.
std::string CPropPrefetch::ServerText(const std::string& scheme, const std::string& host, uint16_t port) {
    if (host.empty() || port == SchemePort(scheme)) return host;
    return host + ":" + std::to_string(port);
}

void CPropPrefetch::OnAdded() {
    std::vector<std::string> names;
    for (int m = 0; m < kModalityRows; ++m) names.emplace_back(ModalityName(m));
    SetListItems(kStudyModality, names);
    SetListItems(kImageModality, std::move(names));
    SetListItems(kScheme, kSchemes);
    SetListItems(kStudyCompression, {"Uncompressed", "Compressed", "Auto"});
    SetListItems(kImageCompression, {"Uncompressed", "Wavelet", "Auto"});
    SetListItems(kQuality, {"Lossless", "5:1 compression", "10:1 compression", "20:1 compression", "40:1 compression",
                            "80:1 compression"});
    SetNumberBeeps(kCycle, true, false);
    SetNumberBeeps(kIntensity, true, false);
}

std::string CPropPrefetch::Scheme() const {
    const int row = CurrentListChoice(kScheme);
    return row >= 0 && row < static_cast<int>(kSchemes.size()) ? kSchemes[static_cast<size_t>(row)] : kSchemes[0];
}

// The sheet calls this once, when the page first comes to the front. From then on the tables, not
// the record, hold the state until StoreValues.
void CPropPrefetch::OnInitPage() {
    const SCustomizeCopy& block = Sheet()->Record().values;
    const SPrefetchSettings& p = block.prefetch;
    for (int m = 0; m < kModalityRows; ++m) {
        const size_t k = static_cast<size_t>(m);
        m_useStudy[k] = block.viewer.UseStudySettings(m);
        m_studyCompression[k] = block.viewer.PrefetchDicomCompress(m);
        m_useImage[k] = block.viewer.UseImageSettings(m);
        m_imageCompression[k] = block.viewer.PrefetchCompression(m);
        m_quality[k] = block.viewer.PrefetchImgQuality(m);
    }
    // Clamped because the selections index the tables directly.
    m_study = std::clamp(Sheet()->Options().initialSelections[0], 0, kModalityRows - 1);
    m_image = std::clamp(Sheet()->Options().initialSelections[1], 0, kModalityRows - 1);
    const auto scheme = std::find(kSchemes.begin(), kSchemes.end(), p.scheme);
    // A scheme outside the list shows as "http", and the port is then compared with 80 when the
    // server text is built.
    const std::string shownScheme = scheme == kSchemes.end() ? kSchemes[0] : *scheme;
    ChooseListRow(kScheme, static_cast<int>(scheme == kSchemes.end() ? 0 : scheme - kSchemes.begin()));
    ShowText(kServer, ServerText(shownScheme, p.host, p.port));
    ShowNumber(kCycle, std::clamp(p.cycleMinutes, 1, 999));
    ShowNumber(kIntensity, std::clamp(p.intensity, 0, 5));
    ShowCheck(kEnable, p.enabled ? 1 : 0);
    ShowCheck(kStandbyOnly, p.standbyOnly ? 1 : 0);
    ShowModalities();
}

// Modality 0 is the default itself and cannot follow itself, so its flag stays false even if its
// row holds -1.
void CPropPrefetch::DeriveStudyFlag() {
    m_studyDefault = m_study != 0 && m_studyCompression[static_cast<size_t>(m_study)] == -1;
}

// Compression is marked with 3 but quality with -1, and each has its own flag: a modality may
// follow the default for one and keep its own value for the other.
void CPropPrefetch::DeriveImageFlags() {
    m_imageDefault = m_image != 0 && m_imageCompression[static_cast<size_t>(m_image)] == 3;
    m_qualityDefault = m_image != 0 && m_quality[static_cast<size_t>(m_image)] == -1;
}

void CPropPrefetch::ShowModalities() {
    m_changing = true;
    ChooseListRow(kStudyModality, m_study);
    ChooseListRow(kImageModality, m_image);
    m_changing = false;
    // The flags come before ShowStudy and ShowImage, which read them to fill the boxes and choose
    // the values shown.
    DeriveStudyFlag();
    DeriveImageFlags();
    EnableGeneral();
    ShowStudy();
    ShowImage();
}

// "Standby only" depends on the enable box as it stands on screen, so OnInitPage and OnResetAll
// set that box before they get here through ShowModalities.
void CPropPrefetch::EnableGeneral() {
    const bool right = m_services.right;
    for (int id : {kScheme, kServer, kCycle, kIntensity, kEnable}) EnableControl(id, right);
    EnableControl(kStandbyOnly, right && CurrentCheck(kEnable) != 0);
    EnableControl(kCheckServer, true);
}

void CPropPrefetch::ShowStudy() {
    const size_t s = static_cast<size_t>(m_study);
    const bool same = m_useStudy[s] != 0, right = m_services.right;
    ShowCheck(kStudySame, same ? 1 : 0);
    EnableControl(kStudySame, right);
    if (m_study == 0) m_studyDefault = false;
    ShowCheck(kStudyDefault, m_studyDefault ? 1 : 0);
    EnableControl(kStudyDefault, m_study != 0 && !same && right);
    // The table is tested as well as the flag because a box just unticked leaves the flag false
    // and the marker still in the row. With row 0 at 2 and this row at -1, the list then starts
    // from "Auto", and the next commit stores 2 as the modality's own value.
    const int32_t value = m_studyDefault || m_studyCompression[s] == -1 ? m_studyCompression[0] : m_studyCompression[s];
    m_changing = true;
    ChooseListRow(kStudyCompression, RowOf(kStudyValues, value));
    m_changing = false;
    EnableControl(kStudyCompression, !m_studyDefault && !same && right);
}

void CPropPrefetch::ShowImage() {
    const size_t m = static_cast<size_t>(m_image);
    const bool same = m_useImage[m] != 0, right = m_services.right;
    ShowCheck(kImageSame, same ? 1 : 0);
    EnableControl(kImageSame, right);
    if (m_image == 0) m_imageDefault = m_qualityDefault = false;
    ShowCheck(kImageDefault, m_imageDefault ? 1 : 0);
    ShowCheck(kQualityDefault, m_qualityDefault ? 1 : 0);
    EnableControl(kImageDefault, m_image != 0 && !same && right);
    EnableControl(kQualityDefault, m_image != 0 && !same && right);
    const int32_t compression =
        m_imageDefault || m_imageCompression[m] == 3 ? m_imageCompression[0] : m_imageCompression[m];
    const int32_t quality = m_qualityDefault || m_quality[m] == -1 ? m_quality[0] : m_quality[m];
    m_changing = true;
    ChooseListRow(kImageCompression, RowOf(kImageValues, compression));
    ChooseListRow(kQuality, RowOf(kQualityValues, quality));
    m_changing = false;
    EnableControl(kImageCompression, !m_imageDefault && !same && right);
    EnableControl(kQuality, !m_qualityDefault && !same && right);
}

// Moves the study controls into the row of m_study, so it has to run while m_study still names the
// modality on screen. A list without a valid choice leaves the row as it was.
void CPropPrefetch::CommitStudy() {
    const size_t s = static_cast<size_t>(m_study);
    if (m_study != 0 && m_studyDefault) {
        m_studyCompression[s] = -1;
        return;
    }
    const int row = CurrentListChoice(kStudyCompression);
    if (row >= 0 && row < static_cast<int>(kStudyValues.size())) m_studyCompression[s] = kStudyValues[static_cast<size_t>(row)];
}

// Compression and quality are settled separately: with just the compression box ticked, the row
// gets 3 and the quality list's own value, for instance 10.
void CPropPrefetch::CommitImage() {
    const size_t m = static_cast<size_t>(m_image);
    if (m_image != 0 && m_imageDefault) {
        m_imageCompression[m] = 3;
    } else if (const int row = CurrentListChoice(kImageCompression);
               row >= 0 && row < static_cast<int>(kImageValues.size())) {
        m_imageCompression[m] = kImageValues[static_cast<size_t>(row)];
    }
    if (m_image != 0 && m_qualityDefault) {
        m_quality[m] = -1;
    } else if (const int row = CurrentListChoice(kQuality); row >= 0 && row < static_cast<int>(kQualityValues.size())) {
        m_quality[m] = kQualityValues[static_cast<size_t>(row)];
    }
}

void CPropPrefetch::OnListChoice(int id) {
    if (m_changing) return;
    if (id == kStudyModality || id == kImageModality) {
        const int row = CurrentListChoice(id);
        if (row < 0 || row >= kModalityRows) return;
        if (id == kStudyModality) {
            if (row == m_study) return;
            // Commit first, then move the selection. In the other order the old modality's
            // controls would be written into the new modality's row.
            CommitStudy();
            m_study = row;
            DeriveStudyFlag();
            ShowStudy();
        } else {
            if (row == m_image) return;
            CommitImage();
            m_image = row;
            DeriveImageFlags();
            ShowImage();
        }
    }
}

void CPropPrefetch::OnCheckClicked(int id) {
    switch (id) {
    case kEnable: EnableGeneral(); break;
    case kStudySame:
        // ShowStudy refills the list from the table, so a choice not yet committed would be lost
        // on this click.
        CommitStudy();
        m_useStudy[static_cast<size_t>(m_study)] = CurrentCheck(kStudySame) != 0 ? 1 : 0;
        ShowStudy();
        break;
    case kImageSame:
        CommitImage();
        m_useImage[static_cast<size_t>(m_image)] = CurrentCheck(kImageSame) != 0 ? 1 : 0;
        ShowImage();
        break;
    case kStudyDefault:
        // Here m_studyDefault still holds the state before the click. Ticking the box therefore
        // saves the list's own choice first, say 1, before the list switches to the default;
        // unticking skips the commit, since the list shows the default's value, and ShowStudy
        // brings the 1 back if no commit has put the marker in between.
        if (!m_studyDefault) CommitStudy();
        m_studyDefault = CurrentCheck(kStudyDefault) != 0;
        ShowStudy();
        break;
    case kImageDefault:
    case kQualityDefault:
        if (!(id == kImageDefault ? m_imageDefault : m_qualityDefault)) CommitImage();
        (id == kImageDefault ? m_imageDefault : m_qualityDefault) = CurrentCheck(id) != 0;
        ShowImage();
        break;
    default: break;
    }
}

void CPropPrefetch::OnCommand(int id) {
    if (id != kCheckServer) return;
    const std::string typed = CurrentText(kServer), scheme = Scheme();
    std::string host;
    uint16_t port = 80;
    // Stays at this code when the text cannot be parsed, so no server is asked. Without a
    // checkServer function the result is 1, which is also reported as an error.
    uint32_t result = kUnparsedServer;
    if (ParseServer(scheme, typed, host, port)) result = m_services.checkServer ? m_services.checkServer(scheme, host, port) : 1;
    std::string text = typed;
    if (result == 0) {
        text += " server found";
    } else {
        char line[64];
        std::snprintf(line, sizeof line, " server not found\nError code: %u", result);
        text += line;
    }
    if (m_services.tell) m_services.tell(text, "Check server", result != 0);
}

// Relies on the tables loaded by OnInitPage, which holds because the sheet's OnOK asks only pages
// that were shown. Without the right the server block stays untouched, while the modality tables
// are still written back.
bool CPropPrefetch::StoreValues() {
    SCustomizeCopy& block = Sheet()->Record().values;
    SPrefetchSettings& p = block.prefetch;
    if (m_services.right) {
        std::string host;
        uint16_t port = 80;
        const std::string scheme = Scheme();
        // A text the parser refuses keeps the server the record had.
        if (ParseServer(scheme, CurrentText(kServer), host, port)) {
            p.host = host;
            p.port = port;
        }
        p.scheme = scheme;
        // An empty or non-finite number keeps the record's cycle. Others are rounded, halves away
        // from zero, then limited: 4.5 gives 5 and 0 gives 1.
        if (const auto cycle = CurrentNumber(kCycle); cycle && std::isfinite(*cycle))
            p.cycleMinutes = std::clamp(static_cast<int32_t>(std::lround(*cycle)), 1, 999);
        if (const auto intensity = CurrentNumber(kIntensity); intensity && std::isfinite(*intensity))
            p.intensity = std::clamp(static_cast<int32_t>(std::lround(*intensity)), 0, 5);
        p.enabled = CurrentCheck(kEnable) != 0;
        p.standbyOnly = CurrentCheck(kStandbyOnly) != 0;
    }
    // The two modalities on screen may hold edits not yet in the tables, so both commits come
    // before the loop that copies the tables out.
    CommitStudy();
    CommitImage();
    for (int m = 0; m < kModalityRows; ++m) {
        const size_t k = static_cast<size_t>(m);
        block.viewer.SetPrefetchSwitches(m, m_useStudy[k], m_studyCompression[k], m_useImage[k], m_imageCompression[k],
                                         m_quality[k]);
    }
    return true;
}

// Changes the page only; the record is read here and takes the new values in StoreValues. The
// enable box follows the record's standby switch, or 1 if absent, so a change on another page that
// is not yet stored does not count. Without the right, just the modality selections go back.
void CPropPrefetch::OnResetAll() {
    const SPrefetchSettings& p = Sheet()->Record().values.prefetch;
    if (m_services.right) {
        int32_t standby = 1;
        if (auto it = Sheet()->Record().values.general.find("Frame/StandbyEnable");
            it != Sheet()->Record().values.general.end())
            standby = it->second;
        ShowCheck(kEnable, standby != 0 ? 1 : 0);
        ShowCheck(kStandbyOnly, 0);
        const auto scheme = std::find(kSchemes.begin(), kSchemes.end(), p.scheme);
        ChooseListRow(kScheme, static_cast<int>(scheme == kSchemes.end() ? 0 : scheme - kSchemes.begin()));
        // Scheme() reads the list, so the scheme row has to be chosen before the server text is
        // built.
        ShowText(kServer, ServerText(Scheme(), p.host, p.port));
        ShowNumber(kCycle, 5);
        ShowNumber(kIntensity, std::clamp(p.intensity, 0, 5));
        // Each row first gets its "follow the default" marker, then row 0 gets real values, which
        // show as "Auto", "Auto" and "Lossless". Row 0 cannot keep the marker: it is the fallback,
        // and RowOf would find no row for it.
        m_useStudy.fill(1);
        m_useImage.fill(1);
        m_studyCompression.fill(-1);
        m_imageCompression.fill(3);
        m_quality.fill(-1);
        m_studyCompression[0] = 2;
        m_imageCompression[0] = 128;
        m_quality[0] = 1;
    }
    m_study = std::clamp(Sheet()->Options().initialSelections[0], 0, kModalityRows - 1);
    m_image = std::clamp(Sheet()->Options().initialSelections[1], 0, kModalityRows - 1);
    ShowModalities();
}
