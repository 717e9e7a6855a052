#pragma once
// Application messages of the hidden message window. Worker threads, pumps,
// other processes and the tray reach the user-interface thread through them;
// the numbers are fixed because records and partner programs depend on them.

#include <cstdint>

namespace appmsg {

constexpr uint32_t kOpenCommandLine = 40960;     // 0xA000: open the command-line files
constexpr uint32_t kAttachImage = 40963;         // 0xA003
constexpr uint32_t kAttachSecondImage = 40964;   // 0xA004
constexpr uint32_t kNoAction = 40969;            // 0xA009
constexpr uint32_t kPacketSizeChanged = 40970;   // 0xA00A
constexpr uint32_t kStudyChangedOnServer = 40972;  // 0xA00C
constexpr uint32_t kRefreshDocument = 40973;     // 0xA00D
constexpr uint32_t kTransferStatistics = 40974;  // 0xA00E
constexpr uint32_t kImageUpdate = 40975;         // 0xA00F
constexpr uint32_t kApplySettingsChange = 40976;  // 0xA010
constexpr uint32_t kReportPanelRequest = 40977;  // 0xA011
constexpr uint32_t kReportSet = 40978;           // 0xA012
constexpr uint32_t kReportRead = 40979;          // 0xA013
constexpr uint32_t kReportSent = 40980;          // 0xA014
constexpr uint32_t kLogFilesSent = 40983;        // 0xA017
constexpr uint32_t kImageFileSent = 40984;       // 0xA018
constexpr uint32_t kStateSent = 40985;           // 0xA019
constexpr uint32_t kPluginList = 40986;          // 0xA01A
constexpr uint32_t kPluginTool = 40987;          // 0xA01B
constexpr uint32_t kDprConfig = 40989;           // 0xA01D
constexpr uint32_t kProfileData = 40990;         // 0xA01E
constexpr uint32_t kImageProgress = 40994;       // 0xA022
constexpr uint32_t kImageComplete = 40995;       // 0xA023
constexpr uint32_t kTrayCallback = 41000;        // 0xA028
constexpr uint32_t kShowViewer = 41001;          // 0xA029: a second start asks the viewer to show itself
constexpr uint32_t kExitViewer = 41002;          // 0xA02A
constexpr uint32_t kCollabUserList = 41009;      // 0xA031
constexpr uint32_t kCollabFrame = 41010;         // 0xA032: WPARAM a malloc'd link frame body (the receiver frees it), LPARAM its length
constexpr uint32_t kCollabLinkUp = 41011;        // 0xA033: WPARAM 1 when this viewer opened the link
constexpr uint32_t kCollabLinkDown = 41013;      // 0xA035: WPARAM why (ELinkClosed)
constexpr uint32_t kCollabReport = 41015;        // 0xA037
constexpr uint32_t kImageArrival = 41017;        // 0xA039
constexpr uint32_t kOpenDicomDir = 41018;        // 0xA03A
constexpr uint32_t kDictationNoAction = 41021;   // 0xA03D
constexpr uint32_t kStartDragon = 41022;         // 0xA03E
constexpr uint32_t kSendLogFiles = 41023;        // 0xA03F
constexpr uint32_t kRestartAutoConnect = 41025;  // 0xA041
constexpr uint32_t kMessageBoxRequest = 41027;   // 0xA043
constexpr uint32_t kCancelModalDialog = 41028;   // 0xA044: sent to a dialog of the viewer
constexpr uint32_t kReportPageContent = 41029;   // 0xA045
constexpr uint32_t kSpeechXmlFailed = 41032;     // 0xA048
constexpr uint32_t kPartnerCommands = 41036;     // 0xA04C
constexpr uint32_t kLaunchTextForAppend = 41038;  // 0xA04E: sent, a launch text the sender owns
constexpr uint32_t kImageProcessingDone = 41041;  // 0xA051
constexpr uint32_t kStudyOpenInfo = 41043;       // 0xA053: a CAppMessageRecord with the element
constexpr uint32_t kRefreshImage = 41042;        // 0xA052
constexpr uint32_t kFinalizeLoading = 41045;     // 0xA055
constexpr uint32_t kBusyStateChanged = 41046;    // 0xA056
constexpr uint32_t kDiscArrival = 41047;         // 0xA057
constexpr uint32_t kDdeCommand = 41048;          // 0xA058: an owned execute string
constexpr uint32_t kTaskbarBubble = 41049;       // 0xA059
constexpr uint32_t kCloseDocument = 41050;       // 0xA05A
constexpr uint32_t kSpeechCommand = 41053;       // 0xA05D
constexpr uint32_t kAppendStudyRequest = 41054;  // 0xA05E: a CAppMessageRecord with the studies
constexpr uint32_t kValueChanged = 41055;        // 0xA05F
constexpr uint32_t kTrayConnecting = 41056;      // 0xA060
constexpr uint32_t kTrayIcon130 = 41057;         // 0xA061
constexpr uint32_t kTrayNormal = 41058;          // 0xA062
constexpr uint32_t kPatientFolderActive = 41061;  // 0xA065
constexpr uint32_t kPatientFolderKey = 41062;    // 0xA066
constexpr uint32_t kModalDialogRequest = 41063;  // 0xA067
constexpr uint32_t kSpeechMagic = 41064;         // 0xA068
constexpr uint32_t kUploadDone = 41065;          // 0xA069
constexpr uint32_t kUploadProgress = 41066;      // 0xA06A
constexpr uint32_t kSavePreviewArrived = 41069;  // 0xA06D: to the save-image window, WPARAM the figure

// Commands of the message window's own menu.
constexpr uint32_t kCmdStandby = 32935;
constexpr uint32_t kCmdActivate = 32936;
constexpr uint32_t kCmdExit = 32937;
constexpr uint32_t kCmdReloadStudies = 32926;
constexpr uint32_t kCmdPreviousStudy = 32922;  // deferred while a nested loop or box runs
constexpr uint32_t kCmdNextStudy = 32923;
constexpr uint32_t kCmdLayoutNotifications = 5422;  // queued notifications become panels

// Timers of the message window.
constexpr uint32_t kTimerIdle = 1000;
constexpr uint32_t kTimerLoadProgress = 1001;
constexpr uint32_t kTimerStatus = 1002;
// An exit asked for inside a lock's pump pass runs from the outer loop.
constexpr uint32_t kTimerDeferredExit = 1003;
// The minute's user-activity signal and status tick.
constexpr uint32_t kTimerActivity = 1004;
// The prefetch cycle: its first tick, then one per cycle time.
constexpr uint32_t kTimerPrefetch = 1005;

}  // namespace appmsg
