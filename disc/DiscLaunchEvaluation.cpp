#include "disc/DiscLaunchEvaluation.h"

#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "disc/DiscPaths.h"
#include "disc/StudyInfoText.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHost.h"
#include "documents/LaunchText.h"
#include "documents/StudyListContainer.h"
#include "server/UserRights.h"

void CDiscLaunchEvaluation::AddPackageStudy(CDicomDoc& document, const SStudyInformationBlock& block,
                                            CDiscFolder& folder, SDiscCachePlan& plan, IDocumentHost& host) {
    // The package path is the DICOMDIR folder and the package's file ID; the
    // ID is checked as any object's.
    std::optional<std::filesystem::path> package;
    if (block.packagePath.compare(0, block.path.size(), block.path) == 0)
        package = folder.Resolve(std::string_view(block.packagePath).substr(block.path.size()));
    if (!package) {
        host.Log("disc: study " + block.studyUid + " names a package that is not a file inside the disc");
        return;
    }
    // Its reports and extra files are read from copies in the disc cache;
    // its images' files become local-copy records of the document, which
    // copies them into the disc cache when its loading ends. Presentation
    // states are neither.
    for (const CObjectData& object : block.objects) {
        if (object.type == 2) continue;
        const std::optional<std::filesystem::path> source = folder.Resolve(object.file);
        if (!source) {
            host.Log("disc: left out an object of study " + block.studyUid +
                     " whose file is not a path inside the disc");
            continue;
        }
        std::filesystem::path destination = m_cacheFolder;
        for (const std::string& component : SafeFileIdComponents(object.file)) destination /= component;
        const std::filesystem::path from = std::filesystem::absolute(*source).lexically_normal();
        if (object.type == 0) {
            if (!object.uid.empty())
                document.QueueLocalCopy({block.studyUid, object.uid, destination.string(), from.string()});
            continue;
        }
        plan.copies.push_back({from, destination});
    }
    // Its images come from the package's study stream, read in one part per
    // object entry, in a folder whose name no DICOM file ID has (IDs hold no
    // "."); a collision would only fail, never overwrite.
    SDiscCachePlan::SPackage entry;
    entry.studyUid = block.studyUid;
    entry.file = std::filesystem::absolute(*package).lexically_normal();
    entry.objects = block.objects.size();
    entry.folder = m_cacheFolder / (".package" + std::to_string(plan.packages.size() + 1));
    plan.packages.push_back(std::move(entry));
}

void CDiscLaunchEvaluation::Evaluate(CDicomDoc& document, const std::string& text, bool prefetch,
                                     SLaunchAppState& app, IDocumentHost& host, IDocumentTransfers&) {
    // The launch values as if the text had carried them empty: no server,
    // no session.
    SLaunchSettingsSet& set = app.viewing;
    set.frameRequest.clear();
    set.documentRequest.clear();
    set.sessionId.clear();
    set.userName.clear();
    set.host.clear();
    app.prefetch.sessionId.clear();
    app.prefetch.userName.clear();
    app.viewSessionId.clear();
    document.viewSessionId.clear();
    if (!prefetch) {
        app.thisUrl.clear();
        app.nextUrl.clear();
        app.prevUrl.clear();
    }
    app.userRights = kDiscUserRights;
    app.userRightsVersion = kRightsDigitsVersion;
    app.accessFilter.clear();
    set.compression = "cw1";
    document.server = SServerIdentity{"file", "", 0, "", ""};
    document.launchText = text;

    std::string error;
    if (!RemoveDiscCacheFolder(m_cacheFolder, &error)) host.Log("disc cache: cannot empty " + m_cacheFolder.string() + ": " + error);

    const std::vector<SStudyInformationBlock> blocks = ReadStudyInformation(text);

    // First pass: the study records. A block without objects names nothing
    // to open; it is skipped, not the end of the list.
    for (const SStudyInformationBlock& block : blocks) {
        if (block.objectCount <= 0 || block.studyUid.empty()) continue;
        std::unique_lock lock(document.StudyList().Lock());
        if (document.StudyList().FindByKey(block.studyUid)) continue;
        SStudyListStudyData record;
        record.key = record.secondKey = block.studyUid;
        record.patientName = block.patientName;
        record.orderNumber = block.accessionNumber;
        record.scheme = "file";
        document.StudyList().AddRecord(record, std::string());
    }

    // Second pass: the loads. A study named by two blocks loads once.
    std::set<std::string> loaded;
    std::map<std::string, CDiscFolder> folders;
    std::vector<std::string> files;
    SDiscCachePlan plan;
    plan.cacheFolder = m_cacheFolder;
    for (const SStudyInformationBlock& block : blocks) {
        if (block.objects.empty() || block.studyUid.empty()) continue;
        if (!loaded.insert(block.studyUid).second) {
            host.Log("disc: study " + block.studyUid + " is named twice; it loads once");
            continue;
        }
        {
            std::shared_lock lock(document.StudyList().Lock());
            if (!document.StudyList().FindByKey(block.studyUid)) continue;
        }
        // The blocks of one disc name one folder: its listings are read once.
        CDiscFolder& folder = folders.try_emplace(block.path, block.path).first->second;
        if (!block.packagePath.empty()) {
            AddPackageStudy(document, block, folder, plan, host);
            continue;
        }
        for (const CObjectData& object : block.objects) {
            const std::optional<std::filesystem::path> file = folder.Resolve(object.file);
            if (!file) {
                host.Log("disc: left out an object of study " + block.studyUid +
                         " whose file is not a path inside the disc");
                continue;
            }
            files.push_back(std::filesystem::absolute(*file).lexically_normal().string());
        }
    }
    // One read of every object, in the text's order.
    if ((!files.empty() || !plan.Empty()) && m_loads.LoadFiles(document, std::move(files), std::move(plan)))
        ++app.studyPumpsStarted;
}
