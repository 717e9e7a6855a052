/* A speech wrapper library for the tests: it writes down every call the
 * viewer makes (qvTestWrapperLog) and, on request, sends an event through
 * the callback the viewer gave with its dictation target. */
#include <stdio.h>
#include <string.h>

#include "reports/dictation/SpeechWrapperApi.h"

static char g_log[8192];
static int g_session;
static int g_active = 1;
static QvSpeechCallback* g_callback;
static int g_constructed;

static void Note(const char* text) {
    const size_t used = strlen(g_log);
    if (used + strlen(text) + 2 < sizeof g_log) {
        strcat(g_log, text);
        strcat(g_log, ";");
    }
}

/* The first units of a wide text as bytes (the tests' texts are ASCII). */
static void NoteWide(const char* label, const uint16_t* text) {
    char line[160];
    size_t n = (size_t)snprintf(line, sizeof line, "%s=", label);
    for (size_t i = 0; text && text[i] && n + 2 < sizeof line; ++i) line[n++] = (char)text[i];
    line[n] = 0;
    Note(line);
}

__attribute__((constructor)) static void Constructed(void) { g_constructed = 1; }

static int StartDictation(QvSpeechWrapper* self, int zero) { (void)self; (void)zero; Note("StartDictation"); return 1; }
static int HasSession(QvSpeechWrapper* self, int zero) { (void)self; (void)zero; Note("HasSession"); return g_session; }
static void SetAvailable(QvSpeechWrapper* self, int on) { (void)self; Note(on ? "SetAvailable(1)" : "SetAvailable(0)"); }
static int IsActive(QvSpeechWrapper* self) { (void)self; return g_active; }
static void Prepare(QvSpeechWrapper* self, int zero) { (void)self; (void)zero; Note("Prepare"); }
static void SignIn(QvSpeechWrapper* self, void** record) {
    (void)self;
    Note("SignIn");
    NoteWide("UN", (const uint16_t*)record[1]);
    NoteWide("AC", (const uint16_t*)record[3]);
    g_session = 1;
}
static void Shutdown(QvSpeechWrapper* self, int zero) { (void)self; (void)zero; Note("Shutdown"); g_session = 0; }
static void SetTarget(QvSpeechWrapper* self, void** record) {
    char line[64];
    (void)self;
    snprintf(line, sizeof line, "SetTarget(%lu)", (unsigned long)(uintptr_t)record[1]);
    Note(line);
    g_callback = (QvSpeechCallback*)record[2];
}
static void StopDictation(QvSpeechWrapper* self, int zero) { (void)self; (void)zero; Note("StopDictation"); }

static const struct QvSpeechWrapperTable g_table = {
    NULL, StartDictation, HasSession, SetAvailable, IsActive, Prepare, SignIn, Shutdown,
    NULL, NULL, NULL, SetTarget, StopDictation,
};
static QvSpeechWrapper g_wrapper = {&g_table};

int initDll(int zero, const uint16_t* folder) {
    (void)zero;
    NoteWide("initDll", folder);
    return 1;
}
void GetSpeechWrapper(QvSpeechWrapper** wrapper) {
    Note("GetSpeechWrapper");
    *wrapper = &g_wrapper;
}
void cleanUpDll(void) { Note("cleanUpDll"); }

/* For the tests. */
const char* qvTestWrapperLog(void) { return g_log; }
void qvTestWrapperReset(void) { g_log[0] = 0; g_session = 0; g_active = 1; g_callback = NULL; }
void qvTestWrapperSetActive(int active) { g_active = active; }
int qvTestWrapperConstructed(void) { return g_constructed; }
/* An event as the wrapper sends it: through the target's callback. */
int qvTestWrapperFire(int code, const uint16_t* text) {
    if (!g_callback) return 0;
    g_callback->table->OnEvent(g_callback, &code, text);
    return 1;
}
