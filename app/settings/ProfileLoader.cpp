/*
 * Brings one profile source into the settings tree and spreads the tree's values over the
 * application options and the connected managers. LoadUserProfile picks the source, falls back
 * from an unusable local file to the built-in profile, and ends in Apply even after a load error.
 * Apply copies settings in groups, and most members keep their earlier value when a setting is
 * absent. As its last work on the tree it seals passwords stored in plain form; OpenPassword
 * accepts both forms, so readers need not know whether that has happened.
 */
#include "app/settings/ProfileLoader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "app/shell/AppServices.h"
#include "platform/Folders.h"
#include "commands/CommandManager.h"
#include "settings/ColorSettings.h"
#include "settings/DisplayFormats.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"
#include "settings/ProtectedText.h"

// The sealing pass visits exactly these paths; a password setting missing from the list would stay
// as it was stored.
const char* const kPasswordSettings[2] = {"Settings/SpeechRecog/Dragon/Password",
                                          "Settings/SpeechRecog/Globalspeech/Password"};

namespace {

// A password found in plain form is read as it is and written back sealed.
void SealPlainPasswords(CPropertyManager& tree, const std::filesystem::path& keyFile) {
    // The key is loaded at the first plain password and reused for the next, so a profile without
    // plain passwords never touches the key file.
    std::string key;
    bool haveKey = false;
    for (const char* path : kPasswordSettings) {
        std::u16string wide;
        // Only a password in the user's own values is sealed; one that comes from the defaults is
        // left alone.
        if (!tree.HasUserValues(path) || !tree.GetStringW(path, wide, false) || wide.empty()) continue;
        std::string text;
        for (char16_t c : wide) {
            if (c > 0x7F) text.clear();  // sealed texts are plain ASCII; anything else is a plain password
            if (c > 0x7F) break;
            text.push_back(static_cast<char>(c));
        }
        // Apply can run many times on the same tree; this test keeps a sealed password from being
        // sealed again.
        if (protected_text::IsSealed(text)) continue;
        if (!haveKey) {
            std::string error;
            if (!protected_text::LoadOrCreateKey(keyFile, key, error)) {
                LogPerfEvent(("passwords stay as stored: " + error).c_str());
                // Without a key no later password could be sealed either, so the whole pass ends.
                // A failure of Seal below skips just the one password.
                return;
            }
            haveKey = true;
        }
        // Seal the UTF-16 units as bytes, so any password round-trips.
        const std::string plain(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
        std::string sealed;
        if (!protected_text::Seal(plain, key, sealed)) continue;
        tree.SetStringW(path, std::u16string(sealed.begin(), sealed.end()), false);
    }
}

}  // namespace

// A text that is not sealed is handed back as it is. On failure `out` keeps its old content. The
// opened bytes are UTF-16 units in the machine's own byte order, as the sealing pass wrote them:
// six bytes make three units, and an odd count cannot be a password.
bool OpenPassword(const std::u16string& stored, const std::filesystem::path& keyFile, std::u16string& out) {
    const std::string text(stored.begin(), stored.end());
    if (!protected_text::IsSealed(text)) {
        out = stored;
        return true;
    }
    std::string key, error, plain;
    if (!protected_text::LoadOrCreateKey(keyFile, key, error) || !protected_text::Open(text, key, plain) ||
        plain.size() % 2 != 0)
        return false;
    out.assign(reinterpret_cast<const char16_t*>(plain.data()), plain.size() / 2);
    return true;
}

// Returns the tree's load error, or 0. The error does not stop the work: what was read before it
// is still applied. A source without a case of its own loads nothing and goes straight to Apply.
int32_t CProfileLoader::LoadUserProfile(int source) {
    int32_t error = 0;
    switch (source) {
        case kProfileServer:
            // The user values go even when there is no server text, so nothing from an earlier
            // profile stays in force.
            m_tree.ClearUserValues("");
            if (!m_serverText.empty()) error = m_tree.LoadServerProfile(m_serverText);
            break;
        case kProfileBuiltIn:
            // A missing resource leaves the tree as registered, user values included.
            if (!m_builtIn.empty()) {
                m_tree.ClearUserValues("");
                error = m_tree.LoadDefaults(m_builtIn);
            }
            break;
        case kProfileLocalFile: {
            std::string text;
            // The message describes the latest local load only, so an earlier problem is forgotten
            // here. A missing file is not reported as a problem.
            m_localProblem.clear();
            if (!m_localPath.empty()) {
                // Only a regular file is read: a FIFO in its place would hold
                // the start until something wrote to it.
                const EFileRead read = ReadWholeFile(m_localPath, kLargestLocalProfile, text, true);
                if (read != EFileRead::kRead && read != EFileRead::kMissing) {
                    m_localProblem = "The profile " + m_localPath.string() + " " +
                                     FileReadProblem(read, kLargestLocalProfile) + ": the built-in profile is used.";
                    LogPerfEvent(m_localProblem.c_str());
                }
            }
            // The text ends at the first zero byte.
            if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
            // Reached for a missing, unreadable or empty file, and for one that starts with a zero
            // byte. The nested call does its own Apply, so returning its result avoids a second
            // one.
            if (text.empty()) return LoadUserProfile(kProfileBuiltIn);
            error = m_tree.LoadProfile(text);
            break;
        }
        default: break;
    }
    if (error != 0) LogPerfEvent("profile read up to an error; what was read is kept", static_cast<uint64_t>(error));
    // Applying without loading leaves the help address and its commands as they are.
    Apply(source == kProfileApplyOnly);
    return error;
}

// Needs a tree that is already loaded. The managers are optional, and a null one is passed over.
// Members are overwritten only when their setting is found, except where a fallback is written
// out, such as 1 for the tool tips.
void CProfileLoader::Apply(bool skipHelp) {
    SAppOptions& o = m_options;
    CPropertyManager& t = m_tree;
    // Reads into a local first, so a failed read cannot disturb the member. The result tells the
    // caller whether the setting was there, which the fallbacks and conversions below rely on.
    auto getInt = [&](const char* path, int& member) {
        int32_t v;
        if (!t.GetInt(path, v, false)) return false;
        member = v;
        return true;
    };
    // Writes straight into the caller's variable, unlike its neighbours. Callers therefore pass a
    // local and copy it to the options only after the finite check.
    auto getDouble = [&](const char* path, double& out) { return t.GetFloat(path, out, false); };
    auto getString = [&](const char* path, std::string& member) {
        std::string v;
        if (!t.GetString(path, v, false)) return false;
        member = v;
        return true;
    };

    if (!skipHelp) {
        // Cleared first, so a profile without a help address also switches off the help commands
        // instead of keeping the old address.
        o.helpUrl.clear();
        getString("Server/helpurl", o.helpUrl);
        o.helpCommandsEnabled = !o.helpUrl.empty();
    }
    if (m_commands)
        m_commands->ReadSettings(t);
    else
        LogPerfEvent("profile apply: per-command settings not applied (no settings reader of the commands yet)");
    if (m_colors) LoadColors(*m_colors, t);
    // The default layer's text, then the user's own text when there is one.
    auto xmlLayers = [&](const char* path, std::string& defaults, std::string& user) {
        // Both texts are emptied first, so a layer that is absent reaches the manager as an empty
        // text.
        defaults.clear();
        user.clear();
        t.GetXML(path, defaults, true);
        if (t.HasUserValues(path)) t.GetXML(path, user, false);
    };
    if (m_templates) {
        std::string defaults, user;
        xmlLayers("Settings/Tags", defaults, user);
        m_templates->LoadTemplates(defaults, user);
    }
    if (m_toolbars) m_toolbars->LoadLayoutFromSettings(t);
    if (m_shortcuts) {
        std::string defaults, user;
        xmlLayers("Input/Shortcuts", defaults, user);
        m_shortcuts->ApplyProfile(defaults, user);
    } else {
        LogPerfEvent("profile apply: no shortcut manager; shortcut tables skipped");
    }

    // Report.
    const char* reportStates[5] = {"Report/ProposedReportState/Open", "Report/ProposedReportState/Figure",
                                   "Report/ProposedReportState/Dictate", "Report/ProposedReportState/Note",
                                   "Report/ProposedReportState/Text"};
    // The position in the path list is the index in the options, so the order of the paths must
    // not change on its own.
    for (int i = 0; i < 5; ++i) getInt(reportStates[i], o.proposedReportState[i]);
    getString("Report/ImpressionSeparator", o.impressionSeparator);
    const char* prompts[7] = {"Report/ChangePrompt/Text",        "Report/ChangePrompt/Status",
                              "Report/ChangePrompt/KI",          "Report/ChangePrompt/Sound",
                              "Report/ChangePrompt/Radiologist", "Report/ChangePrompt/BiRad",
                              "Report/ChangePrompt/NormalFlag"};
    for (int i = 0; i < 7; ++i) {
        int v = 0;
        // The local lets a stored number become a plain yes or no; an absent prompt setting keeps
        // its current state.
        if (getInt(prompts[i], v)) o.changePrompt[i] = v != 0;
    }

    // Frame.
    getInt("Frame/StandbyEnable", o.standbyEnable);
    if (!getInt("Frame/ToolTips", o.toolTips)) o.toolTips = 1;
    int size = 0;
    if (getInt("Frame/Thumbnail/ImageSize", size))
        o.thumbnailScale = ThumbnailFactorFromSetting(size);
    // 1 gives 1.0 and 2 gives 1.25; any other stored number, 0 included, gives 0.75.
    if (getInt("Frame/OverlayIconSize", size)) o.overlayIconScale = size == 1 ? 1.0 : size == 2 ? 1.25 : 0.75;
    getInt("Frame/PixelPositionInfoType", o.pixelPositionInfoType);
    // Any nonzero number is reduced to 1, so a stored 5 counts as 1.
    if (getInt("Frame/ShowPixelPositionInfo", o.showPixelPositionInfo)) o.showPixelPositionInfo = o.showPixelPositionInfo != 0;
    if (getInt("Frame/ShowPixelLightInfo", o.showPixelLightInfo)) o.showPixelLightInfo = o.showPixelLightInfo != 0;
    int flag = 0;
    if (getInt("Frame/ShowPixelLightInfoWhileLightAnnotation", flag)) o.showPixelLightInfoWhileLightAnnotation = flag != 0;
    getInt("Frame/DragAreaSize", o.dragAreaSize);
    getInt("Frame/CineAreaSize", o.cineAreaSize);

    // Viewing.
    getInt("Settings/LockedGridLines", o.lockedGridLines);
    getInt("Settings/Backlight", o.backlight);
    double speed = 0;
    // Stored in tenths, rounded to the nearest: 12.36 becomes 123.6, then 124.1 with the half
    // added, and is cut to 124. The clamp bounds the product at ten million, which an int holds;
    // converting a double beyond the int range would be undefined.
    if (getDouble("Settings/CineDefaultSpeed", speed) && std::isfinite(speed))
        o.cineSpeedTenths = static_cast<int>(std::clamp(speed, 0.0, 1e6) * 10.0 + 0.5);
    if (!getInt("Settings/NegLevel", o.negLevel)) o.negLevel = 1;

    // Magnifier and zoom; values that are not finite numbers are refused.
    double value = 0;
    if (getDouble("Settings/MagicGlass/MagnifierHeightInUnits", value) && std::isfinite(value)) o.magnifierHeight = value;
    if (getDouble("Settings/MagicGlass/MagnifierWidthInUnits", value) && std::isfinite(value)) o.magnifierWidth = value;
    if (getDouble("Settings/MagicGlass/MagicZoomFactor", value) && std::isfinite(value))
        o.magicZoomFactor = std::clamp(value, 1.0, 20.0);
    if (getDouble("Settings/EnhancedROIZoomFactor", value) && std::isfinite(value)) {
        o.enhancedRoiZoomFactor = std::clamp(value, 1.0, 20.0);
        // The single configured factor replaces every entry of the zoom list, not just the first.
        for (double& entry : o.enhancedZoomList) entry = o.enhancedRoiZoomFactor;
    }
    if (getDouble("Settings/DefaultSnapZoomFactor", value) && std::isfinite(value))
        o.defaultSnapZoomFactor = std::clamp(value, 0.01, 100.0);
    int overlapped = 0;
    if (getInt("Settings/ProgressionOverlapped", overlapped)) o.progressionOverlapped = std::clamp(overlapped, 0, 25);

    // Localizers, picture in picture, skin line.
    int smartLink = 0;
    if (getInt("Settings/Load/AutoSmartLink", smartLink)) o.autoSmartLink = smartLink != 0;
    int angle = 0;
    // The cosine is kept instead of the angle: 60 degrees gives 0.5, and a larger angle gives a
    // smaller value. The clamp to 0-90 keeps it from going negative.
    if (getInt("Settings/LocalizerAngle", angle)) o.localizerCosine = std::cos(std::clamp(angle, 0, 90) * M_PI / 180.0);
    getInt("Frame/PIPLocation", o.pipLocation);
    if (getDouble("Frame/PIPMaxSize", value) && std::isfinite(value)) o.pipMaxSize = static_cast<float>(value);
    if (getDouble("Settings/SkinlineMargin", value) && std::isfinite(value)) o.skinlineMargin = static_cast<float>(value);

    // Server data.
    getString("Server/gui/nameOfNormality", o.nameOfNormality);
    std::string format;
    // The list format is unescaped on its way into the options; the date and time formats below
    // are taken as written.
    if (getString("Server/guiformat/nameformat/ListNameFormat", format)) o.listNameFormat = UnescapeFormatText(format);
    getString("Server/guiformat/dateformat", o.dateFormat);
    getString("Server/guiformat/timeformat", o.timeFormat);

    // Overlays.
    int markers = 0;
    if (getInt("Settings/ShowMammoCADMarkers", markers)) SetCadMarkerOptions(o, markers);

    // Audio and presentation states.
    if (!getInt("Settings/Audio/SpeechMikeType", o.speechMikeType)) o.speechMikeType = 0;
    std::u16string psName;
    if (t.GetStringW("Settings/PresentationState/PS_Name", psName, false)) o.psName = psName;
    // A stored mode also resets the current one, so applying a profile again discards a mode
    // changed in the meantime. Without the setting both keep their values; the send option works
    // the same way.
    if (getInt("Settings/PresentationState/PS_Mode", o.psMode)) o.psCurrentMode = o.psMode;
    if (getInt("Settings/PresentationState/PS_Send", o.psSend)) o.psCurrentSend = o.psSend;

    int logging = 0;
    // The log writer is switched together with the option, and only when the setting exists.
    if (getInt("Frame/Maintain/EnableLogging", logging)) {
        o.loggingEnabled = logging != 0;
        TheLogWriter().SetEnabled(o.loggingEnabled);
    }
    // With no key file path set, passwords stay in the form they were stored in.
    if (!m_keyFile.empty()) SealPlainPasswords(t, m_keyFile);
    o.profileLoaded = true;
}

// Keeps the three marker bits of the setting and spreads them over the kind flags. 0x281 is stored
// as 0x280, since bit 0 is outside the mask, and sets kinds 0 and 1 but not 2. The index does not
// follow the bit order: 0x200 belongs to kind 1 and 0x100 to kind 2.
void SetCadMarkerOptions(SAppOptions& o, int markers) {
    o.showMammoCadMarkers = markers & 0x380;
    o.cadMarkerKinds[0] = (markers & 0x080) != 0;
    o.cadMarkerKinds[1] = (markers & 0x200) != 0;
    o.cadMarkerKinds[2] = (markers & 0x100) != 0;
}
