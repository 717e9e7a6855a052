#pragma once
// Records that worker threads, pumps and the partner-command handling hand
// to the user-interface thread in the parameters of application messages.
// The sender creates a record, the message window's handler deletes it on
// every path; each record class has a virtual destructor over a plain
// structure of the same name, so a handler can delete any of them through
// the base. Counted objects in a record hold one reference that its
// destructor releases.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "settings/AppMessageRecord.h"
#include "settings/ReferenceCounted.h"

class CDcvImage;
class CDcvStudy;


struct tagPUMPMESSAGEDATA {
    int documentId = -1;
    CDcvImage* image = nullptr;  // not counted
    int compressionKind = 0;     // 0 uncompressed, 1 JPEG, 2 wavelet
    int receivedSize = 0;
    int thirdCount = 0;
    double ratio = -1.0;
    std::string overlayText;
    int failed = 0;
    int showRatio = 0;
    int lockHeld = 0;  // the sender holds named lock 5 already
    // The image's uncompressed size in bytes, filled by the pump that knows
    // the image's pixel format; 0 without an image.
    int64_t imageBytes = 0;
};

class CPumpMessageData : public CAppMessageRecord, public tagPUMPMESSAGEDATA {
public:
    CPumpMessageData(int docId, CDcvImage* img, int failedFlag, int64_t uncompressedBytes = 0);
    // Fills the compression kind, sizes and the overlay text (unless textOff).
    void SetCompressionInfo(int kind, int received, int third, int showRatioFlag, bool textOff);
};

struct tagREPORTMESSAGEDATA {
    int documentId = -1;
    void* report = nullptr;
    int pumpArgument = 0;
    int result = 0;  // nonzero: deferred while a modal state lasts
};
class CReportMessageData : public CAppMessageRecord, public tagREPORTMESSAGEDATA {
public:
    bool IsDeferrable() const { return result != 0; }
};

struct tagREPORTSETDATA {};
class CReportSetData : public CAppMessageRecord, public tagREPORTSETDATA {};

// Records holding counted objects of subsystems above (plug-in tools, DPR
// configurations) hold them as CReferenceCounted.
struct tagPLUGINLISTMESSAGEDATA {
    std::vector<CReferenceCounted*> tools;
    int value = 0;
};
class CPluginListMessageData : public CAppMessageRecord, public tagPLUGINLISTMESSAGEDATA {
public:
    // Takes one reference of every tool.
    CPluginListMessageData(const std::vector<CReferenceCounted*>& toolList, int v);
    ~CPluginListMessageData() override;
    CPluginListMessageData(const CPluginListMessageData&) = delete;
    CPluginListMessageData& operator=(const CPluginListMessageData&) = delete;
};

struct tagPLUGINTOOLMESSAGEDATA {
    CRefPtr<CReferenceCounted> tool;
};
class CPluginToolMessageData : public CAppMessageRecord, public tagPLUGINTOOLMESSAGEDATA {};

struct tagDPRCFGMESSAGEDATA {
    CRefPtr<CReferenceCounted> config;
    std::string name;
    int version = 0;
};
class CDprCfgMessageData : public CAppMessageRecord, public tagDPRCFGMESSAGEDATA {};

struct tagPROFILEMESSAGEDATA {
    int hasProfile = 0;
    std::string data;
};
class CProfileMessageData : public CAppMessageRecord, public tagPROFILEMESSAGEDATA {};

struct tagTASKBARBUBBLEDATA {
    std::string title;
    std::string text;
    int infoFlags = 0;
};
class CTaskbarBubbleData : public CAppMessageRecord, public tagTASKBARBUBBLEDATA {};

// Records defined by their senders.
struct SReportPanelRequest : CAppMessageRecord {
    int documentId = -1;
    CDcvStudy* study = nullptr;
};
// A message for the user from another thread (41027): shown on the
// user-interface thread.
struct SMessageBoxRequest : CAppMessageRecord {
    std::string text;
    std::string caption;
    int style = 0;
};
// A finished image-processing run (41041, in WPARAM): one counted reference
// to its completion record.
struct SProcessingHolder : CAppMessageRecord {
    CRefPtr<CReferenceCounted> completion;
};
struct SStringHolder : CAppMessageRecord {
    std::string text;
};

// The settings of one speech engine, as the options pages edit them: its
// kind, six texts (the first four name the engine's connection) and keyed
// values. Records with the same first four texts need no restart of the engine.
struct SSpeechEngineSettingsRecord {
    int kind = 0;
    std::string texts[6];
    std::map<std::string, std::string> values;

    bool SameEngine(const SSpeechEngineSettingsRecord& other) const {
        for (int i = 0; i < 4; ++i)
            if (texts[i] != other.texts[i]) return false;
        return true;
    }
};
