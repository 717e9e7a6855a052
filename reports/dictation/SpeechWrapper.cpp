/*
 * Drives an optional speech library through a table of C functions. LoadWrapper checks the
 * library's signature, loads the checked copy and fetches the wrapper object; the other calls go
 * through that object and do nothing, or answer false or 0, while it is absent. Events come back
 * through OnCallback, which finds the launchpad from the callback object and passes the text to
 * onEvent. The free functions at the end link the server's plugin list and the settings page to
 * this state.
 */
#include "reports/dictation/SpeechWrapper.h"

#include <dlfcn.h>

#include <memory>
#include <system_error>

#include "platform/CodePage.h"
#include "settings/LogWriter.h"
#include "settings/SpeechEngineSettings.h"

namespace {

// Text that is not valid UTF-8 becomes empty, so no half-converted string reaches the library.
std::u16string Wide(const std::string& text) {
    std::u16string wide;
    if (!Utf8ToUtf16(text, wide)) wide.clear();
    return wide;
}

}  // namespace

// One static table serves every launchpad; the owner pointer tells them apart. It is this object's
// address, so the object has to stay in place while the library holds the callback.
CSpeechWrapperLaunchpad::CSpeechWrapperLaunchpad() {
    static const QvSpeechCallbackTable table = {&CSpeechWrapperLaunchpad::OnCallback};
    m_callback.table = &table;
    m_callback.owner = this;
}

void CSpeechWrapperLaunchpad::OnCallback(QvSpeechCallback* self, int* code, const uint16_t* text) {
    auto* object = static_cast<SCallbackObject*>(self);
    if (!object || !object->owner) return;
    CSpeechWrapperLaunchpad& owner = *object->owner;
    std::u16string taken;
    // Stops at the terminator or after kMaxEventUnits, so a text without a terminator cannot keep
    // the loop running.
    if (text)
        for (size_t i = 0; i < kMaxEventUnits && text[i]; ++i) taken.push_back(char16_t(text[i]));
    // Only a well-formed text is handed on; a broken one is dropped whole.
    std::string check;
    if (!Utf16ToUtf8(taken, check)) {
        LogPerfEvent("speech wrapper: an event with a broken text was dropped");
        return;
    }
    if (owner.onEvent) owner.onEvent(code ? *code : 0, taken);
}

// Can be called again at any time: a present wrapper is returned at once, and a library that is
// loaded but gave no wrapper is asked again without a new check. m_refusal explains a refused or
// unloadable library.
QvSpeechWrapper* CSpeechWrapperLaunchpad::LoadWrapper(const std::filesystem::path& folder,
                                                      const signature::STrust& trust) {
    if (Wrapper()) return Wrapper();
    m_refusal.clear();
    m_folder = Wide(folder.string());
    if (!m_holder.Loaded()) {
        const std::filesystem::path file = folder / kLibraryName;
        std::error_code error;
        // A missing file is no refusal, so m_refusal stays empty and nothing is logged.
        if (!std::filesystem::is_regular_file(file, error)) return nullptr;
        // The bytes are checked once; what is loaded is the checked copy.
        signature::CCheckedFile checked = signature::VerifyFileSignature(file, trust);
        if (!checked.Trusted()) {
            m_refusal = checked.Result() == signature::kUncheckable
                            ? std::string("The speech wrapper ") + kLibraryName +
                                  " is not loaded: its signature cannot be checked (no trust files)."
                            : std::string("The speech wrapper ") + kLibraryName +
                                  " is not loaded: its signature does not verify.";
            LogPerfEvent(m_refusal.c_str());
            return nullptr;
        }
        // Tried three times, as a library the loader refused once may load
        // the next time.
        for (int attempt = 0; attempt < 3 && !m_holder.Loaded(); ++attempt) m_holder.Load(checked.ProcPath().string());
        if (!m_holder.Loaded()) {
            const char* why = ::dlerror();
            m_refusal = std::string("The speech wrapper ") + kLibraryName + " cannot be loaded: " + (why ? why : "unknown");
            LogPerfEvent(m_refusal.c_str());
            return nullptr;
        }
        // Kept while the library is mapped: the loader knows it by this
        // descriptor's path.
        m_checked = std::move(checked);
        // The entry point is optional and is called once per load. The folder text is a member, so
        // the pointer stays valid after the call as long as m_folder is not changed.
        if (auto init = reinterpret_cast<QvSpeechInitDll>(::dlsym(m_holder.Library(), "initDll")))
            init(0, reinterpret_cast<const uint16_t*>(m_folder.c_str()));
    }
    QvSpeechWrapper* wrapper = nullptr;
    if (auto get = reinterpret_cast<QvGetSpeechWrapper>(::dlsym(m_holder.Library(), "GetSpeechWrapper")))
        get(&wrapper);
    // An object without its table is no wrapper.
    m_holder.SetWrapper(wrapper && wrapper->table ? wrapper : nullptr);
    // The archive may have offered the engine before the library came.
    if (m_available && Wrapper() && Wrapper()->table->SetAvailable) Wrapper()->table->SetAvailable(Wrapper(), 1);
    return Wrapper();
}

void CSpeechWrapperLaunchpad::Unload() {
    // The library goes first, since the checked copy has to outlast its mapping.
    m_holder.Unload();
    m_checked = signature::CCheckedFile();
}

bool CSpeechWrapperLaunchpad::IsActive() {
    // A table entry may be null, so it is tested before the call here and in the methods below; a
    // missing function counts as "no".
    return Wrapper() && Wrapper()->table->IsActive && Wrapper()->table->IsActive(Wrapper()) != 0;
}

bool CSpeechWrapperLaunchpad::HasSession() {
    return Wrapper() && Wrapper()->table->HasSession && Wrapper()->table->HasSession(Wrapper(), 0) != 0;
}

int CSpeechWrapperLaunchpad::StartDictation() {
    return Wrapper() && Wrapper()->table->StartDictation ? Wrapper()->table->StartDictation(Wrapper(), 0) : 0;
}

void CSpeechWrapperLaunchpad::SetAvailable() {
    // Remembered even without a wrapper, so that LoadWrapper can pass it on later.
    m_available = true;
    if (Wrapper() && Wrapper()->table->SetAvailable) Wrapper()->table->SetAvailable(Wrapper(), 1);
}

void CSpeechWrapperLaunchpad::Prepare() {
    if (Wrapper() && Wrapper()->table->Prepare) Wrapper()->table->Prepare(Wrapper(), 0);
}

void CSpeechWrapperLaunchpad::SignIn(const std::string& user, const std::string& password,
                                     const std::string& account, const std::string& cdsHome) {
    if (!Wrapper() || !Wrapper()->table->SignIn) return;
    std::u16string texts[4] = {Wide(user), Wide(password), Wide(account), Wide(cdsHome)};
    // The record holds bare pointers into texts, which therefore has to live until the call
    // returns. Slot 0 and any slots after the fifth are null.
    void* record[kQvSignInSlots] = {nullptr, texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data()};
    Wrapper()->table->SignIn(Wrapper(), record);
    // The password stays in memory for the call only.
    for (char16_t& unit : texts[1]) unit = 0;
}

void CSpeechWrapperLaunchpad::Shutdown() {
    if (Wrapper() && Wrapper()->table->Shutdown) Wrapper()->table->Shutdown(Wrapper(), 0);
}

void CSpeechWrapperLaunchpad::SetTarget(intptr_t window) {
    if (!Wrapper() || !Wrapper()->table->SetTarget) return;
    std::u16string empty;
    // The library gets the window and the callback object together, and the callback is what leads
    // its events to OnCallback.
    void* record[kQvTargetSlots] = {nullptr, reinterpret_cast<void*>(window), Callback(), empty.data()};
    Wrapper()->table->SetTarget(Wrapper(), record);
}

void CSpeechWrapperLaunchpad::StopDictation() {
    if (Wrapper() && Wrapper()->table->StopDictation) Wrapper()->table->StopDictation(Wrapper(), 0);
}

bool CSpeechWrapperLaunchpad::IsSpeechEngineOffered(const std::string& engine) {
    // These two are offered whether or not a wrapper is loaded; "Fluency Direct" depends on a
    // wrapper that reports itself active.
    if (engine == "Dragon NaturallySpeaking" || engine == "SpeechMagic") return true;
    if (engine == "Fluency Direct") return IsActive();
    return false;
}

void CSpeechWrapperLaunchpad::StartUp(bool usable, const std::string& user, const std::string& password,
                                      const std::string& account, const std::string& cdsHome) {
    // Guards against re-entry: a call that arrives while the library is still working on the first
    // one, for instance from an event handler, returns at once.
    if (m_starting) return;
    m_starting = true;
    if (usable && IsActive()) {
        Prepare();
        // An existing session is kept, so a repeated start does not sign in twice.
        if (!HasSession()) SignIn(user, password, account, cdsHome);
    } else if (Wrapper()) {
        Shutdown();
    }
    m_starting = false;
}

bool IsSpeechWrapperEntry(std::string_view shortName) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, 'F' 0x46 into 'f' 0x66, so
    // "FD", "fd" and "Fd" all match. The size test comes first and keeps the two indexes in range.
    return shortName.size() == 2 && (shortName[0] | 0x20) == 'f' && (shortName[1] | 0x20) == 'd';
}

bool ApplyServerPluginList(const std::vector<std::string>& shortNames, CSpeechEngineSettings& settings,
                           CSpeechWrapperLaunchpad& wrapper) {
    bool listed = false;
    for (const std::string& name : shortNames)
        if (IsSpeechWrapperEntry(name)) listed = true;
    if (listed) {
        settings.AddInstalledEngine("Fluency Direct");
        wrapper.SetAvailable();
    }
    // Set for an empty list too, as the flag says the list was read, not that it named anything.
    // The flag and any added engine are in place before the engine list is applied.
    settings.pluginListRead = true;
    settings.ApplyServerEngineList();
    return listed;
}

bool IsEngineListedForSettings(CSpeechWrapperLaunchpad& wrapper, const std::string& engine) {
    // The three named engines follow the wrapper's answer; any other engine is listed without
    // asking it.
    for (const char* driven : {"Dragon NaturallySpeaking", "SpeechMagic", "Fluency Direct"})
        if (engine == driven) return wrapper.IsSpeechEngineOffered(engine);
    return true;
}
