/*
 * Keeps one process-wide UID root behind a mutex and returns copies of it, so a string already
 * handed out is unaffected by a later change.
 */
#include "dicom/OrganisationUid.h"

#include <mutex>

namespace {
std::mutex g_lock;
std::string& Root() {
    static std::string root = "2.25.207374839162305491218834729005731216734";
    return root;
}
}  // namespace

void SetOrganisationUidRoot(const std::string& root) {
    std::lock_guard<std::mutex> guard(g_lock);
    Root() = root;
}

std::string OrganisationUidRoot() {
    std::lock_guard<std::mutex> guard(g_lock);
    return Root();
}

std::string StudyInformationClassUid() {
    return OrganisationUidRoot() + ".1.0.1";
}
