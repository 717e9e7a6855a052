#include "app/program/ProgramHanging.h"

#include "Resources.h"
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
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"
#include "settings/TextHelpers.h"

CProgramHanging::CProgramHanging(CMultiDicomDocManager& documents)
    : m_matcher(std::make_unique<CSeriesDescriptor>(std::string(SeriesDescriptionKeywordsResource()),
                                                    folders::ConfigFolder() / "series_description_keywords.xml",
                                                    folders::LogsFolder() / "DescriptionMatchingLog.txt")),
      m_layout(documents),
      m_documents(documents) {
    m_layout.matcher = m_matcher.get();
    m_protocols.matcher = m_matcher.get();
}

CProgramHanging::~CProgramHanging() = default;

void CProgramHanging::Install(CQVApp& app, CGridCollection& collection) {
    m_app = &app;
    m_collection = &collection;
    collection.SetDocument(&m_layout);
    m_layout.clearProtocolName = [this] { m_protocols.currentLayout.clear(); };
    m_layout.selectedLayoutModalities = [this] {
        const SLayoutEntry* entry = m_protocols.FindLayout(m_protocols.currentLayout);
        return entry ? entry->modalities : std::vector<std::string>{};
    };
    SRuleContextHooks& context = m_protocols.Context();
    context.studies = [this] {
        CDicomDoc* document = m_documents.CurrentDocument();
        return document && document != m_documents.EmptyDocument() ? document->Studies() : std::vector<CDcvStudy*>{};
    };
    context.modality = [this] { return m_app->Viewer().CurrentModality(); };
    context.monitors = [this] { return m_collection->GetViewCount(); };
    context.firstMonitor = [](RECT& rect) {
        const std::vector<SMonitorInfo> monitors = GetMonitors();
        if (monitors.empty()) return false;
        rect = monitors.front().rcMonitor;
        return true;
    };
    m_protocols.learningOn = [this] {
        int32_t learning = 1;
        m_app->Settings().GetInt("HangingProtocol/HangingProtocolLearning", learning, false);
        return learning != 0;
    };
    m_protocols.documentState = [this] {
        CDicomDoc* document = m_documents.CurrentDocument();
        return document ? document->State() : 0;
    };
    m_protocols.modalityDefaultLayout = [this] {
        CViewerSettings& viewer = m_app->Viewer();
        std::u16string name = viewer.TemplateName(viewer.CurrentModality());
        if (name == u"*") name = viewer.TemplateName(0);
        if (!name.empty() && name.front() == u'-') name.erase(0, 1);
        std::string text;
        return WideToUtf8(name, text) ? text : std::string();
    };
    InstallCommand(true);
    m_protocols.apply = [this](const std::string&, const std::string& text) {
        if (!m_collection || m_collection->GetViewCount() <= 0) return false;
        // A layout whose screens hold no page (the smart grid's stacking
        // script) places nothing: the grid is left to the default hanging,
        // which stacks the series.
        hpElements::CHangingProtocol probe;
        probe.LoadFromText("", text);
        bool pages = false;
        for (const auto& screen : probe.screens)
            if (screen)
                for (const auto& monitor : screen->monitors) pages = pages || (monitor && !monitor->layout.empty());
        if (!pages) return false;
        if (!applyLayout || !applyLayout(text)) m_collection->ApplyLayoutText(text, nullptr);
        LogResolution();
        return true;
    };
}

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
        const int32_t series = resolved != 0 ? map.GetMatchedSeries(resolved, key.second) : key.second;
        line += " " + std::string(1, LayoutItemMap::LetterOf(key.first)) + std::to_string(LayoutItemMap::NumberOf(key.first)) +
                ":" + std::to_string(key.second) + "->" + LayoutItemMap::LetterOfKind(kind) + std::to_string(number) + ":" +
                std::to_string(series) + " '" + map.GetItemDescriptionByKind(kind, number, key.second) + "'";
    }
    if (!line.empty()) LogPerfEvent(("layout items:" + line).c_str());
}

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
        auto* name = dynamic_cast<Corvane::CCD_Data<std::string>*>(data);
        return name && m_app->SetHangingProtocol(name->value) ? 1 : 0;
    });
}

void CProgramHanging::Uninstall() {
    InstallCommand(false);
    if (m_collection) m_collection->SetDocument(nullptr);
    m_protocols.apply = nullptr;
    m_protocols.documentState = nullptr;
    m_collection = nullptr;
}

bool CProgramHanging::ChooseAndApply() {
    if (!m_app) return false;
    const std::string name = m_protocols.ChooseLayoutForDocument();
    return !name.empty() && m_app->SetHangingProtocol(name);
}
