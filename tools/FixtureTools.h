#pragma once
// The fixture archive's plug-in tools: each file is offered in the archive's
// plug-in list and served with a detached signature made at start by a
// throwaway TEST certificate authority. The authority and its signer live in
// memory only (their keys are never written, so nothing can be signed under
// them once the fixture ends); the authority's certificate and the signer's
// serial number are written into a trust folder, for the viewer of the same
// run to trust (QVSTATION_TRUST names it).

#include <filesystem>
#include <string>
#include <vector>

class CFixtureServer;

// False with a reason when a file cannot be read or the trust folder cannot
// be written. Each tool is listed under its file name, at version 1.0.0.1.
bool OfferSignedTools(CFixtureServer& server, const std::vector<std::filesystem::path>& files,
                      const std::filesystem::path& trustFolder, std::string& error);
