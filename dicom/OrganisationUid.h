#pragma once
// The organisation's UID root, from which the viewer forms its own class and
// instance identifiers. It is a setting; until one is loaded a root derived
// from a UUID (2.25 arc) stands in, which needs no registration.
#include <string>

void SetOrganisationUidRoot(const std::string& root);
std::string OrganisationUidRoot();
// The SOP class of the viewer's study information object: root + ".1.0.1".
std::string StudyInformationClassUid();
