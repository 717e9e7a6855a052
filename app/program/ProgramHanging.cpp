/*
 * Ties the hanging protocols to the application, the open document and the layout grid. Install
 * fills the callbacks through which the protocols read the document and rebuild the grid, and
 * gives the layout commands their bodies; Uninstall takes the commands and the grid callbacks away
 * again. A layout the user picks goes through CQVApp::SetHangingProtocol and then starts a timer,
 * and when that runs out the study is learned for the layout. Dialogs that change layouts or rules
 * write them to the settings tree and save at once. The callbacks capture this object, so it has
 * to outlive their use.
 */
#include "app/program/ProgramHanging.h"

#include <algorithm>

#include "Resources.h"
#include "app/dialogs/HPCreatorWnd.h"
#include "app/dialogs/RuleDialogs.h"
#include "app/shell/AppServices.h"
#include "app/shell/QVApp.h"
#include "commands/BuiltInCommands.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "dicom/SeriesDescriptor.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "layout/GridCollection.h"
#include "platform/Display.h"
#include "platform/Folders.h"
#include "resources/StringTable.h"
#include "settings/ModalityTable.h"
#include "settings/TextCase.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"
#include "settings/Scheduler.h"
#include "settings/TextHelpers.h"
#include "settingsui/HPListPage.h"
#include "settingsui/SettingsManagerWnd.h"
#include "app/settings/XmlsResources.h"
#include "settings/ProtectedText.h"

// The document layout and the protocols borrow the matcher as a plain pointer. It is the first
// member declared, so it is destroyed after both of them.
CProgramHanging::CProgramHanging(CMultiDicomDocManager& documents)
    : m_matcher(std::make_unique<CSeriesDescriptor>(std::string(SeriesDescriptionKeywordsResource()),
                                                    folders::ConfigFolder() / "series_description_keywords.xml",
                                                    folders::LogsFolder() / "DescriptionMatchingLog.txt")),
      m_layout(documents),
      m_documents(documents) {
    m_layout.matcher = m_matcher.get();
    m_protocols.matcher = m_matcher.get();
    m_protocols.keywordFolder = folders::ConfigFolder();
}

namespace {

// The one program whose learning timer runs (a thread timer has no window
// to carry its owner).
CProgramHanging* g_learner = nullptr;

}  // namespace

// Clears g_learner as well as the timer, so a tick still waiting in the message queue finds no
// object to call.
CProgramHanging::~CProgramHanging() { CancelLearning(); }

// The two pointers are set first because InstallCommand and InstallListCommands reach the command
// registry through m_app, and the callbacks below read both members when they run.
void CProgramHanging::Install(CQVApp& app, CGridCollection& collection) {
    m_app = &app;
    m_collection = &collection;
    collection.SetDocument(&m_layout);
    m_layout.clearProtocolName = [this] { ForgetLayoutName(); };
    // A current layout that is empty or no longer in the list yields no modalities.
    m_layout.selectedLayoutModalities = [this] {
        const SLayoutEntry* entry = m_protocols.FindLayout(m_protocols.currentLayout);
        return entry ? entry->modalities : std::vector<std::string>{};
    };
    SRuleContextHooks& context = m_protocols.Context();
    // The manager's empty document counts as no document, so the rules then see no studies.
    context.studies = [this] {
        CDicomDoc* document = m_documents.CurrentDocument();
        return document && document != m_documents.EmptyDocument() ? document->Studies() : std::vector<CDcvStudy*>{};
    };
    context.modality = [this] { return m_app->Viewer().CurrentModality(); };
    context.monitors = [this] { return m_collection->GetViewCount(); };
    // Without a monitor the rectangle is left as it was and the answer is false.
    context.firstMonitor = [](RECT& rect) {
        const std::vector<SMonitorInfo> monitors = GetMonitors();
        if (monitors.empty()) return false;
        rect = monitors.front().rcMonitor;
        return true;
    };
    m_protocols.learningOn = [this] { return IsHPLearningEnabled(m_app->Settings()); };
    m_protocols.documentState = [this] {
        CDicomDoc* document = m_documents.CurrentDocument();
        return document ? document->State() : 0;
    };
    // The modality's own template name is tried first, and "*" there means the general entry at 0.
    // So "*" for the modality and "+Chest" at 0 give "Chest". A name that cannot be converted to
    // UTF-8 gives an empty string, as if none were set.
    m_protocols.modalityDefaultLayout = [this] {
        CViewerSettings& viewer = m_app->Viewer();
        std::u16string name = viewer.TemplateName(viewer.CurrentModality());
        if (name == u"*") name = viewer.TemplateName(0);
        // The mark before the name says whether the layout manager shows.
        if (!name.empty() && (name.front() == u'-' || name.front() == u'+')) name.erase(0, 1);
        std::string text;
        return WideToUtf8(name, text) ? text : std::string();
    };
    m_protocols.beginApply = [this] {
        // The image work waits while the cells it would fill are rebuilt.
        if (CScheduler* images = m_app->GetImageScheduler()) {
            images->Pause();
            images->HoldDispatch(false);
        }
        if (closeOverGrid) closeOverGrid();
    };
    // Undoes beginApply in reverse order: dispatch is switched back before the scheduler resumes,
    // and the refresh comes last. A beginApply without this call would leave the image scheduler
    // paused.
    m_protocols.endApply = [this] {
        if (CScheduler* images = m_app->GetImageScheduler()) {
            images->HoldDispatch(true);
            images->Resume();
            images->Refresh();
        }
    };
    // Learning is cancelled first, since the pending layout is about to vanish from the grid.
    m_protocols.resetGrid = [this] {
        CancelLearning();
        if (m_collection) m_collection->Reset();
    };
    InstallCommand(true);
    InstallListCommands(true);
    // False means the grid was not touched, either because it has no view or because the layout
    // has no page. Once the text has gone to the grid the answer is true, also when applyLayout
    // declined and the grid took the text alone.
    m_protocols.apply = [this](const std::string&, const std::string& text) {
        if (!m_collection || m_collection->GetViewCount() <= 0) return false;
        // A layout whose screens hold no page (the smart grid's stacking
        // script) places nothing: the grid is left to the default hanging,
        // which stacks the series.
        hpElements::CHangingProtocol probe;
        probe.LoadFromText("", text);
        bool pages = false;
        // Screens and monitors can be null entries; a single monitor with a non-empty layout is
        // enough for the layout to count as having pages.
        for (const auto& screen : probe.screens)
            if (screen)
                for (const auto& monitor : screen->monitors) pages = pages || (monitor && !monitor->layout.empty());
        if (!pages) return false;
        if (!applyLayout || !applyLayout(text)) m_collection->ApplyLayoutText(text, nullptr);
        // A layout that opens all studies ("OpenAllStudies" and its forms)
        // fills its grid with every series of every study, one a cell.
        if (m_collection->GetOpenAllStudiesMode() > 0 && openAllStudies) openAllStudies(m_collection->GetOpenAllStudiesMode());
        // Comes last because it reads the item map, which has to be that of the layout just
        // applied.
        LogResolution();
        return true;
    };
}

// Writes one performance log line for the whole layout. An entry has the form "A1:2->B1:3 'text'":
// left of the arrow the item's letter, number and series as the layout stored them, right of it
// what they resolved to, then the description. Nothing is logged for a layout without
// descriptions.
void CProgramHanging::LogResolution() const {
    // Which study and series each item of the layout was given: what a user
    // asks when a cell does not show what the layout meant.
    const LayoutItemMap& map = m_collection->GetItemMap();
    std::string line;
    for (const auto& [key, text] : map.Descriptions()) {
        int kind = LayoutItemMap::KindOfLetter(LayoutItemMap::LetterOf(key.first));
        int number = LayoutItemMap::NumberOf(key.first);
        map.ResolveReference(kind, number);
        const int32_t resolved = map.GetResolvedReference(key.first);
        // A reference that resolves to 0 has no matched series to look up, so the series number of
        // the layout itself is logged.
        const int32_t series = resolved != 0 ? map.GetMatchedSeries(resolved, key.second) : key.second;
        line += " " + std::string(1, LayoutItemMap::LetterOf(key.first)) + std::to_string(LayoutItemMap::NumberOf(key.first)) +
                ":" + std::to_string(key.second) + "->" + LayoutItemMap::LetterOfKind(kind) + std::to_string(number) + ":" +
                std::to_string(series) + " '" + map.GetItemDescriptionByKind(kind, number, key.second) + "'";
    }
    if (!line.empty()) LogPerfEvent(("layout items:" + line).c_str());
}

// With `on` false the command stays registered but loses its body, so it can no longer call into
// this object. A missing registry or command is passed over.
void CProgramHanging::InstallCommand(bool on) {
    CommandsContainer* registry = m_app ? m_app->Commands() : nullptr;
    auto* command = registry ? dynamic_cast<CBuiltInCommand*>(registry->BuiltIn("SetHangingProtocol")) : nullptr;
    if (!command) return;
    if (!on) {
        command->SetBody(nullptr);
        return;
    }
    // "SetHangingProtocol(name)" from a macro, a shortcut or a peer applies the layout.
    command->SetBody([this](Corvane::ICommandData* data) {
        // Data that is not a string, or a layout the application refuses, answers 0 and starts no
        // learning. StartLearning reads the current layout's name, so it has to follow the call
        // that applies the layout.
        auto* name = dynamic_cast<Corvane::CCD_Data<std::string>*>(data);
        if (!name || !m_app->SetHangingProtocol(name->value)) return 0;
        StartLearning();
        return 1;
    });
}

namespace {

constexpr int kExistingName = 40337, kAddLayoutCaption = 40343;

std::string Text(int id) { return std::string(LoadStringText(id)); }

}  // namespace

// The same list of names serves installing and removing, so a command added here is also cleared
// on Uninstall. The drop list's onPick is set before the registry is looked up and so works
// without one.
void CProgramHanging::InstallListCommands(bool on) {
    CHPManager& manager = m_protocols.Manager();
    manager.onPick = on ? std::function<void(const std::string&)>([this](const std::string& name) {
        if (m_app && m_app->SetHangingProtocol(name)) StartLearning();
    })
                        : nullptr;
    CommandsContainer* registry = m_app ? m_app->Commands() : nullptr;
    if (!registry) return;
    // When removing, the body handed in is dropped and the command gets null; names the registry
    // does not know are skipped.
    auto body = [&](const char* name, std::function<int(Corvane::ICommandData*)> run) {
        if (auto* command = dynamic_cast<CBuiltInCommand*>(registry->BuiltIn(name))) command->SetBody(on ? std::move(run) : nullptr);
    };
    body("CreateLayout", [this](Corvane::ICommandData*) { return CreateLayout() ? 1 : 0; });
    body("ShowHPRuleEditor", [this](Corvane::ICommandData*) {
        ShowRulesList();
        return 1;
    });
    // The menu's reset asks plainly and deletes every learned rule; the
    // question by modality belongs to the layout options page.
    body("ResetHPRules", [this](Corvane::ICommandData*) {
        // The answer is 0 whether or not the user agreed. On yes, the learned clusters go together
        // with the rules.
        if (m_app->Confirmations().AskYesNo(Text(40008), Text(40252), std::string())) UpdateClusters(0);
        return 0;
    });
    body("ShowCustomizeSettings", [this](Corvane::ICommandData*) {
        OpenSettingsWindow(std::string());
        return 1;
    });
    body("UpdateHangingProtocolList", [this](Corvane::ICommandData*) {
        m_protocols.Manager().PublishLayoutNames(m_app->Settings());
        return 1;
    });
}

// The pending wait has to go too, or the study would later be learned for a layout the user has
// already altered.
void CProgramHanging::ForgetLayoutName() {
    CancelLearning();
    m_protocols.currentLayout.clear();
    m_protocols.Manager().GetCurrentLayoutId();
}

void CProgramHanging::LeaveLayoutForPageGrid(bool single) {
    if (!single) {
        ForgetLayoutName();
        return;
    }
    // Differs from ForgetLayoutName only in its last step, which selects the empty name in the
    // list.
    CancelLearning();
    m_protocols.currentLayout.clear();
    m_protocols.Manager().SelectLayoutByName("");
}

// An index from 1 to kModalityCount - 1 names one modality; 0 and all values outside that range
// give an empty code, which here means everything. For the modality "CT" the code is "ct".
void CProgramHanging::UpdateClusters(int modality) {
    if (!m_app) return;
    // Learned rules hold the modality lower-cased, and the collection
    // compares exactly: hand the code over in that case.
    const std::string code =
        modality > 0 && modality < kModalityCount ? LowerCaseUtf8(ModalityName(modality)) : std::string();
    m_protocols.Rules().RemoveModalityRules(code);
    m_protocols.Rules().Save(m_app->Settings());
    CClusterNodeList& clusters = m_protocols.Clusters();
    // For a single modality this expression does the removal itself. For all of them it must look
    // at the list before RemoveAll empties it, or `changed` would be false and the old clusters
    // would stay in the settings.
    const bool changed = code.empty() ? !clusters.Nodes().empty() : clusters.RemoveByModality(code);
    if (code.empty()) clusters.RemoveAll();
    // The clusters are written only if some were removed and Save could produce their text, while
    // the rules above are written in each case.
    if (std::string text; changed && clusters.Save(text)) m_app->Settings().SetString("HangingProtocol/Clusters", text, false);
    m_app->SaveSettings(true);
}

// Does nothing without a message box, which the list and the editor both need. The dialog works
// directly on the application's rules, and its save callback stores them.
void CProgramHanging::ShowRulesList() {
    if (!m_app || !box) return;
    HWND owner = ownerFrame ? ownerFrame() : nullptr;
    auto* metrics = const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(owner));
    CRulesList dialog(&m_protocols.Rules(), *box, metrics, owner);
    // The layout names are gathered anew for each edit, and only a dialog result of 1 counts as a
    // changed rule.
    dialog.editRule = [this, metrics, owner](CComposedRule& rule) {
        std::vector<std::string> names;
        for (const SLayoutEntry& entry : m_protocols.Layouts()) names.push_back(entry.name);
        CRuleEditor editor(&rule, std::move(names), *box, metrics, owner);
        return m_app->Modal().RunModalDialog(editor, owner) == 1;
    };
    dialog.save = [this] {
        m_protocols.Rules().Save(m_app->Settings());
        m_app->SaveSettings(true);
    };
    // Goes through UpdateClusters, so deleting all rules from the list also deletes the learned
    // clusters.
    dialog.deleteAll = [this] { UpdateClusters(0); };
    m_app->Modal().RunModalDialog(dialog, owner);
}

// An index out of range opens the question with 0. Choice turns the dialog's result into a
// modality, and a negative one leaves rules and clusters alone; without an application the answer
// is -1 and no dialog opens.
int CProgramHanging::ResetLearnedRules(int modality) {
    if (!m_app) return -1;
    HWND owner = ownerFrame ? ownerFrame() : nullptr;
    const int index = modality > 0 && modality < kModalityCount ? modality : 0;
    CResetRulesDialog dialog(index, const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(owner)), owner);
    const int choice = dialog.Choice(m_app->Modal().RunModalDialog(dialog, owner));
    if (choice >= 0) UpdateClusters(choice);
    return choice;
}

void CProgramHanging::OpenSettingsWindow(const std::string& startPath, HWND owner) {
    if (!m_app) return;
    if (owner == nullptr) owner = ownerFrame ? ownerFrame() : nullptr;
    auto* metrics = const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(owner));
    std::string definition;
    // If the definition cannot be read no window opens, and the settings have not been saved yet.
    if (!LoadXmlsResource(kXmlsSettingsDefinition, definition, discEdition)) return;
    // The window edits the tree: what the application holds goes there first.
    m_app->SaveSettings(false);
    CSettingsManagerWnd::SServices services;
    services.keyFile = protected_text::DefaultKeyFile();
    // The page "Layouts" edits the application's layout list, stored after each change.
    services.layouts = &m_protocols.Manager();
    services.layoutServices.box = box;
    services.layoutServices.runModal = [this](CQVDialog& dialog) {
        return m_app->Modal().RunModalDialog(dialog, dialog.ParentFrame());
    };
    services.layoutServices.changed = [this] { StoreLayouts(); };
    // Keeps the current layout's name in step with the list; otherwise FindLayout would no longer
    // find the layout on the grid after a rename.
    services.layoutServices.renamed = [this](const std::string& from, const std::string& to) {
        if (m_protocols.currentLayout == from) m_protocols.currentLayout = to;
    };
    services.runScript = runSettingsScript;
    // Only a result of 1 makes the application read its settings again.
    if (::ShowSettingsWindow(metrics, owner, m_app->Settings(), definition, 0, std::move(services), startPath) == 1 &&
        rereadSettings)
        rereadSettings();
}

// If WriteLayouts fails, an empty list element is stored, so the value remains well-formed XML.
void CProgramHanging::StoreLayouts() {
    if (!m_app) return;
    std::string xml;
    if (!m_protocols.WriteLayouts(xml)) xml = "<HPs></HPs>";
    m_app->Settings().SetXML("HangingProtocol/Layouts", xml, false);
    m_app->SaveSettings(true);
}

// The name and text are checked before anything changes, and a refused overwrite also leaves the
// list as it was.
bool CProgramHanging::AddLayout(const std::string& name, const std::vector<std::string>& modalities,
                                const std::string& text) {
    CHPManager& manager = m_protocols.Manager();
    if (!CHPManager::IsValidName(name) || text.empty()) return false;
    for (size_t i = 0; i < manager.Entries().size(); ++i) {
        // Names are compared without regard to case, so adding "chest" asks about an existing
        // "Chest".
        if (!EqualNoCase(manager.Entries()[i].name, name)) continue;
        std::string question = Text(kExistingName);
        // Puts the name in place of the first "%s"; a text without that mark is shown unchanged.
        if (const size_t at = question.find("%s"); at != std::string::npos) question.replace(at, 2, name);
        // Without a message box nobody can agree, which counts as a refusal.
        if (!box || box->Show(question, Text(kAddLayoutCaption), IMessageBox::kYesNo, IMessageBox::kWarning) !=
                        IMessageBox::IDYES)
            return false;
        // A default of that name is hidden (it comes with every profile);
        // the user's own goes.
        manager.RemoveLayout(i);
        // RemoveLayout may change the entries being walked, so the loop ends here instead of going
        // on with the old index.
        break;
    }
    SLayoutEntry entry;
    entry.name = name;
    entry.state = text;
    entry.modalities = modalities;
    manager.AddLayout(std::move(entry));
    StoreLayouts();
    return true;
}

// The layout is added only after the user confirms the name editor; until then neither the list
// nor the current name changes.
bool CProgramHanging::CreateLayout() {
    if (!m_app || !m_collection || !box) return false;
    CHPManager& manager = m_protocols.Manager();
    // The proposal: the selected layout (an edited copy without its " *").
    std::string name;
    std::vector<int> ids;
    if (const SLayoutEntry* selected = manager.GetSelectedLayout()) {
        name = selected->name;
        // An edited copy shown as "Chest *" is proposed as "Chest".
        if (selected->temporary && name.size() >= 2 && name.compare(name.size() - 2, 2, " *") == 0) name.resize(name.size() - 2);
        for (const std::string& code : selected->modalities) ids.push_back(FindModalityId(code));
    }
    // Used only when the selected layout names no modality. Codes without an id are skipped and
    // repeats dropped, so CT, MR, CT would give two ids.
    if (ids.empty())
        for (const std::string& code : m_layout.GetDocumentModalities())
            if (const int id = FindModalityId(code); id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
    HWND owner = ownerFrame ? ownerFrame() : nullptr;
    CHPCreatorWnd dialog(*box, const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(owner)), owner);
    dialog.Preset(name, ids);
    if (m_app->Modal().RunModalDialog(dialog, owner) != 1) return false;
    std::string text;
    m_collection->GetLayoutText(text, 0);
    // If the user refuses to overwrite, the grid keeps the name it had.
    if (!AddLayout(dialog.ChosenName(), dialog.ChosenModalityCodes(), text)) return false;
    // Has to be set before StartLearning, which takes the layout to learn from here.
    m_protocols.currentLayout = dialog.ChosenName();
    manager.SelectLayoutByName(dialog.ChosenName());
    StartLearning();
    return true;
}

// Each call replaces the wait before it: with layout A applied at 0 s and B at 4 s, only B is
// learned, at 14 s. Without a current layout the old wait is still cancelled and no new one
// starts.
void CProgramHanging::StartLearning() {
    CancelLearning();
    m_pendingLayout = m_protocols.currentLayout;
    if (m_pendingLayout.empty()) return;
    g_learner = this;
    // A timer without a window gets its id from the system and is delivered through this thread's
    // message loop, so the thread has to keep dispatching messages.
    m_learningTimer = SetTimer(nullptr, 0, kLearningDelayMs, [](HWND, UINT, UINT_PTR id, DWORD) {
        // KillTimer does not remove a tick already queued. Comparing ids drops such a late tick,
        // which would otherwise end the new wait too early.
        if (!g_learner || g_learner->m_learningTimer != id) return;
        // While the viewer shuts down the tick is skipped; the next one tries again.
        if (g_learner->m_app && (g_learner->m_app->IsExitRequested() || g_learner->m_app->IsClosing())) return;
        g_learner->LearnPending();
    });
    // If no timer could be made, the name is dropped too, so no layout is left pending without a
    // wait.
    if (m_learningTimer == 0) m_pendingLayout.clear();
}

// Can be called with nothing pending. The shared pointer is cleared only when it is this object's,
// so another object's wait goes on.
void CProgramHanging::CancelLearning() {
    if (m_learningTimer) KillTimer(nullptr, m_learningTimer);
    m_learningTimer = 0;
    m_pendingLayout.clear();
    if (g_learner == this) g_learner = nullptr;
}

// Ends the wait at once, from the timer or from a caller that cannot wait for it; with no timer
// running it does nothing.
void CProgramHanging::LearnPending() {
    if (!m_learningTimer) return;
    // The name is copied because CancelLearning clears the member. Cancelling comes first since
    // the timer repeats, and a further tick could otherwise learn the same layout again.
    const std::string pending = m_pendingLayout;
    CancelLearning();
    // The switch is read when the wait ends, so turning learning off during the wait still
    // prevents it.
    if (!m_app || !IsHPLearningOn(m_app->Settings())) return;
    if (m_protocols.LearnLayout(pending, m_app->Settings())) m_app->SaveSettings(true);
}

// Has to run while the application, its command registry and the collection still exist, because
// it calls into them. The collection pointer is cleared last, after the grid has let go of the
// document layout.
void CProgramHanging::Uninstall() {
    CancelLearning();
    InstallListCommands(false);
    InstallCommand(false);
    if (m_collection) m_collection->SetDocument(nullptr);
    m_protocols.apply = nullptr;
    m_protocols.beginApply = nullptr;
    m_protocols.endApply = nullptr;
    m_protocols.resetGrid = nullptr;
    m_protocols.documentState = nullptr;
    m_collection = nullptr;
}

// StartLearning is not called here, so a layout chosen by the rules is not learned as if the user
// had picked it. An empty name leaves the grid untouched.
bool CProgramHanging::ChooseAndApply() {
    if (!m_app) return false;
    // The list offers the layouts meant for the document's modalities.
    m_protocols.Manager().SetModalityFilter(m_layout.GetDocumentModalities());
    const std::string name = m_protocols.ChooseLayoutForDocument();
    return !name.empty() && m_app->SetHangingProtocol(name);
}
