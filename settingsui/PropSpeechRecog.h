#pragma once
// The "External reporting" page of the options sheet: for every engine the
// viewer can drive, when it processes a study ("Process upon": never, on
// open, on record), an outside engine's output file, and the account of the
// engine's own service; the Dragon engine's command listening and the
// download of its voice commands (or of Fluency Direct's default domain);
// recording a WAV while dictating and the full report panel after it. Of the
// three speech engines one at a time processes studies. The page works on
// a copy of the engines' values and hands it to the record at OK.

#include <functional>
#include <string>
#include <vector>

#include "settings/ExternalEngineData.h"
#include "settingsui/PropSheet.h"

struct SCustomizeSpeech;
struct SCustomizeSpeechEngine;

class CPropSpeechRecog final : public CPropPage {
public:
    static constexpr int kTemplateId = 713;
    static constexpr uint32_t kBit = 0x2000;
    enum EControl : int {
        kEngines = 5419, kProcessUpon = 5418, kOutputLabel = 5074, kOutputFile = 5075, kAutoRecord = 5071,
        kGroup = 5076, kDownload = 5077, kListenLabel = 5078, kListen = 5079, kShowFull = 5072, kUserLabel = 5062,
        kUser = 5063, kPasswordLabel = 5064, kPassword = 5065, kAccountLabel = 5066, kAccount = 5067,
        kCdsLabel = 5068, kCdsHome = 5069,
    };
    static constexpr size_t kMaxOutputFile = 260;

    // The codes "Process upon" offers an engine: the speech engines (kinds
    // 2, 3, 4) are never run on record.
    static std::vector<std::string> ProcessUponCodes(int kind);
    // The text of a code in the list's second column ("" for none or "N").
    static std::string ProcessUponText(const std::string& code);
    // Of the speech engines processing studies one stays: the current one
    // when it is among them, else the first. Returns its row (-1: none).
    static int KeepOneActiveSpeechEngine(CSpeechEngineValues& values, const std::vector<SCustomizeSpeechEngine>& engines,
                                         int current);
    // The listen mode the page shows: 0 while dictating, 1 always.
    static int ListenRowOf(int stored);

    struct SServices {
        // The download of the voice commands (kind 2) or the default domain
        // (kind 4); false: no archive to fetch it from.
        std::function<bool(int kind)> download;
    };
    explicit CPropSpeechRecog(SServices services);

    void OnAdded() override;
    void OnInitPage() override;
    bool StoreValues() override;
    void OnResetAll() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;
    void OnCheckClicked(int id) override;
    void OnEditFocusLost(int id) override;

private:
    void ShowRows(int id, std::vector<std::string> rows, int choice);
    int KindOf(int row) const;
    void ShowEngineControls(int row);
    void LoadEngine(int row);
    void StoreEngine(int row);
    void RefreshEngineList();
    void UpdateAutoRecordBox();

    SServices m_services;
    bool m_showing = false;
    CSpeechEngineValues m_values;
    std::vector<SCustomizeSpeechEngine> m_engines;
    std::vector<std::string> m_codes;  // of the "Process upon" rows shown
    int m_current = 0, m_autoRecordChoice = 0, m_lastKind = -1;
};
