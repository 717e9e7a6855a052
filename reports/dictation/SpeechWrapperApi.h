/* The speech wrapper library's interface: what a site's wrapper library
 * (FD.so in the user's plug-ins folder, with its detached signature
 * FD.so.p7s) exports and the tables the viewer and the wrapper call each
 * other through. Plain C, so that a wrapper may be written in C.
 *
 * Texts are NUL-terminated UTF-16 (uint16_t units). Records handed to the
 * wrapper are arrays of pointer-sized slots that live for the call only:
 * the wrapper copies what it keeps. */
#ifndef QV_SPEECH_WRAPPER_API_H
#define QV_SPEECH_WRAPPER_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The viewer's callback: the wrapper may call it from any thread. */
typedef struct QvSpeechCallback QvSpeechCallback;
struct QvSpeechCallbackTable {
    /* An event of the wrapper: its code and a text (at most 4 KiB are taken). */
    void (*OnEvent)(QvSpeechCallback* self, int* code, const uint16_t* text);
};
struct QvSpeechCallback {
    const struct QvSpeechCallbackTable* table;
};

/* Sign-in record: slot 0 is 0; then user name, password, account, CDS home. */
enum { kQvSignInSlots = 5 };
/* Dictation target record: slot 0 is 0; then the report page's window, the
 * callback object and an empty text. */
enum { kQvTargetSlots = 4 };

typedef struct QvSpeechWrapper QvSpeechWrapper;
struct QvSpeechWrapperTable {
    void* reserved0;
    int (*StartDictation)(QvSpeechWrapper* self, int zero);
    int (*HasSession)(QvSpeechWrapper* self, int zero);
    void (*SetAvailable)(QvSpeechWrapper* self, int available);
    int (*IsActive)(QvSpeechWrapper* self);
    void (*Prepare)(QvSpeechWrapper* self, int zero);
    void (*SignIn)(QvSpeechWrapper* self, void** record);
    void (*Shutdown)(QvSpeechWrapper* self, int zero);
    void* reserved8;
    void* reserved9;
    void* reserved10;
    void (*SetTarget)(QvSpeechWrapper* self, void** record);
    void (*StopDictation)(QvSpeechWrapper* self, int zero);
};
struct QvSpeechWrapper {
    const struct QvSpeechWrapperTable* table;
};

/* The exports, each optional, looked up by these names. */
typedef int (*QvSpeechInitDll)(int zero, const uint16_t* folder);       /* "initDll" */
typedef void (*QvGetSpeechWrapper)(QvSpeechWrapper** wrapper);          /* "GetSpeechWrapper" */
typedef void (*QvSpeechCleanUpDll)(void);                               /* "cleanUpDll" */

#ifdef __cplusplus
}
#endif

#endif
