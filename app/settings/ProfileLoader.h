#pragma once
// Loading the user profile: one source per call fills the settings tree,
// then the whole tree is applied to the application's copies of settings.
// Sources: 0 apply only, 1 the server profile, 2 the built-in defaults,
// 3 the local "profile.xml" (falling back to the built-in defaults).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "widgets/ToolbarMetrics.h"

class CCommandManager;
class CPropertyManager;
class ICommandRegistry;
class IOverlayTemplateSet;
struct ColorSet;
class IShortcutManager;

enum EProfileSource : int { kProfileApplyOnly = 0, kProfileServer = 1, kProfileBuiltIn = 2, kProfileLocalFile = 3 };

// The application's copies of settings, with the conversions of the apply
// step. Observable options are plain values here until the widget kit binds
// them.
struct SAppOptions {
    std::string helpUrl;
    bool helpCommandsEnabled = false;

    int proposedReportState[5] = {};
    std::string impressionSeparator;
    bool changePrompt[7] = {};

    int standbyEnable = 1;
    int toolTips = 1;
    double thumbnailScale = ThumbnailFactorFromSetting(kDefaultThumbnailImageSize);
    double overlayIconScale = 0.75;
    int pixelPositionInfoType = 2;
    int showPixelPositionInfo = 0;
    int showPixelLightInfo = 0;
    bool showPixelLightInfoWhileLightAnnotation = false;
    int dragAreaSize = 100;
    int cineAreaSize = 16;

    int lockedGridLines = 1;
    int backlight = 0;
    int negLevel = 1;
    int cineSpeedTenths = 150;  // speed × 10 + 0.5
    double magicZoomFactor = 3.0;
    double magnifierHeight = 20.0;
    double magnifierWidth = 20.0;
    double enhancedRoiZoomFactor = 1.0;
    std::vector<double> enhancedZoomList;  // each entry a copy of the factor
    double defaultSnapZoomFactor = 1.0;
    int progressionOverlapped = 10;
    double localizerCosine = 0.984807753;  // cos(10°)
    int autoSmartLink = 0;
    int pipLocation = 3;
    float pipMaxSize = 0.25f;
    float skinlineMargin = 0.0f;

    std::string nameOfNormality;
    std::string listNameFormat;  // un-escaped
    std::string dateFormat;
    std::string timeFormat;

    int showMammoCadMarkers = 0x380;
    bool cadMarkerKinds[3] = {true, true, true};  // bits 7, 9, 8
    int speechMikeType = 0;
    std::u16string psName;
    int psMode = 0;
    int psCurrentMode = 0;
    int psSend = 0;
    int psCurrentSend = 0;
    bool loggingEnabled = true;
    bool profileLoaded = false;
};

class CProfileLoader {
public:
    CProfileLoader(CPropertyManager& tree, SAppOptions& options) : m_tree(tree), m_options(options) {}

    void SetBuiltInProfile(std::string_view text) { m_builtIn = text; }
    void SetLocalProfilePath(std::filesystem::path path) { m_localPath = std::move(path); }
    // Why the last load of the local profile did not read its file (not a
    // regular file, larger than the limit); empty when it read it or there
    // was none.
    const std::string& LocalProfileProblem() const { return m_localProblem; }
    static constexpr size_t kLargestLocalProfile = 16u << 20;
    void SetServerProfileText(std::string text) { m_serverText = std::move(text); }
    void SetColors(ColorSet* colors) { m_colors = colors; }
    // Where the key that seals stored passwords lives; without one, passwords
    // are left as they are.
    void SetKeyFile(std::filesystem::path keyFile) { m_keyFile = std::move(keyFile); }
    void SetServices(ICommandRegistry* commands, IShortcutManager* shortcuts) {
        m_commands = commands;
        m_shortcuts = shortcuts;
    }
    // The services that keep one XML value each: the overlay text templates
    // ("Settings/Tags") and the toolbar layout ("Frame/Toolbars"); null
    // leaves that value to be read later.
    void SetXmlServices(IOverlayTemplateSet* templates, CCommandManager* toolbars) {
        m_templates = templates;
        m_toolbars = toolbars;
    }

    // Loads one source, then applies the tree. Returns the reader's error
    // code of the source (0 when it was read whole or nothing was read).
    int32_t LoadUserProfile(int source);
    // The apply step alone; `skipHelp` for source 0.
    void Apply(bool skipHelp);

private:
    CPropertyManager& m_tree;
    SAppOptions& m_options;
    std::string_view m_builtIn;
    std::filesystem::path m_localPath;
    std::string m_localProblem;
    std::string m_serverText;
    ICommandRegistry* m_commands = nullptr;
    IShortcutManager* m_shortcuts = nullptr;
    IOverlayTemplateSet* m_templates = nullptr;
    CCommandManager* m_toolbars = nullptr;
    ColorSet* m_colors = nullptr;
    std::filesystem::path m_keyFile;
};

// The settings that hold a speech engine's password.
extern const char* const kPasswordSettings[2];
// The password of such a setting for signing in: a sealed value is opened
// with the key, a plain one (not yet sealed) taken as it is.
// The CAD mark classes (bits 7-9 of a marker mask) into the options.
void SetCadMarkerOptions(SAppOptions& options, int markers);

bool OpenPassword(const std::u16string& stored, const std::filesystem::path& keyFile, std::u16string& out);
