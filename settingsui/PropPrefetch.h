#pragma once
// The "Prefetch" page of the options sheet: the prefetch server (scheme,
// host, port) with "Check server", which asks the server at once, the cycle
// in minutes, the intensity, whether prefetch runs and whether only in
// standby; and per modality how the study data and the images of a
// prefetch are asked for: as for opened studies, or with the page's own
// compression (and wavelet quality), a modality following Default or not.
// Without the prefetch-settings right only the modality lists and "Check
// server" are usable.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "settingsui/PropSheet.h"

class CPropPrefetch final : public CPropPage {
public:
    static constexpr int kTemplateId = 706;
    static constexpr uint32_t kBit = 0x40;
    enum EControl : int {
        kScheme = 3057, kServer = 3058, kCycle = 3059, kIntensity = 5055, kEnable = 3055, kStandbyOnly = 3056,
        kCheckServer = 3061, kStudyModality = 3500, kStudySame = 3506, kStudyDefault = 3530, kStudyCompression = 3531,
        kImageModality = 3501, kImageSame = 3505, kImageDefault = 3510, kImageCompression = 3511,
        kQualityDefault = 3520, kQuality = 3521,
    };
    // What an unreadable server text reports.
    static constexpr uint32_t kUnparsedServer = 880000;

    struct SServices {
        bool right = false;  // the user's prefetch-settings right
        // 0: the server answers as a prefetch server, else an error code.
        std::function<uint32_t(const std::string& scheme, const std::string& host, uint16_t port)> checkServer;
        std::function<void(const std::string& text, const std::string& caption, bool error)> tell;
    };
    explicit CPropPrefetch(SServices services);

    // The server text under a scheme: empty gives no host and port 80;
    // else the platform's URL parser's host and port (the scheme's own
    // when none is written). False when it cannot be read.
    static bool ParseServer(const std::string& scheme, const std::string& text, std::string& host, uint16_t& port);
    // The text a server shows as: the host, with ":port" unless the port is
    // the scheme's own.
    static std::string ServerText(const std::string& scheme, const std::string& host, uint16_t port);

    void OnAdded() override;
    void OnInitPage() override;
    bool StoreValues() override;
    void OnResetAll() override;
    void OnCommand(int id) override;
    void OnCheckClicked(int id) override;
    void OnListChoice(int id) override;

private:
    using Table = std::array<int32_t, 55>;
    void DeriveStudyFlag();
    void DeriveImageFlags();
    // Both modality lists select their modalities, and both groups show.
    void ShowModalities();
    void ShowStudy();
    void ShowImage();
    void CommitStudy();
    void CommitImage();
    void EnableGeneral();
    std::string Scheme() const;

    SServices m_services;
    Table m_useStudy{}, m_studyCompression{}, m_useImage{}, m_imageCompression{}, m_quality{};
    int m_study = 0, m_image = 0;
    bool m_studyDefault = false, m_imageDefault = false, m_qualityDefault = false;
    bool m_changing = false;
};
