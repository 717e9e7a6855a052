/*
 * Signs each given file with a key pair made on the spot, registers file and signature as
 * downloads, and gathers their entries for the plug-in list. The trust files are written next, and
 * the server gets the list only once they are in place. On a failure the function returns early,
 * and no list is set.
 */
#include "tools/FixtureTools.h"

#include <openssl/rand.h>

#include <fstream>
#include <iterator>

#include "tools/TestCertificates.h"
#include "tools/FixtureServer.h"

bool OfferSignedTools(CFixtureServer& server, const std::vector<std::filesystem::path>& files,
                      const std::filesystem::path& trustFolder, std::string& error) {
    const STestKeyPair authority = MakeAuthority("qv_fixture_server TEST CA (made at start, not for real use)");
    std::vector<unsigned char> serial(16, 0);
    if (RAND_bytes(serial.data(), int(serial.size())) != 1) {
        error = "no random serial number";
        return false;
    }
    // A DER integer with its top bit set is negative, and a leading zero byte may be dropped.
    // Clearing 0x80 and setting 0x10 rules out both: 0x80 becomes 0x10 and 0xFF becomes 0x7F.
    serial[0] = (serial[0] & 0x7f) | 0x10;  // positive, and all 16 bytes kept
    const STestKeyPair signer = MakeCodeSigner("qv_fixture_server TEST code signing", authority, serial);
    std::string list = "# PluginPath: /download/\n";
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // An empty file is treated like an unreadable one and ends the whole offer.
        if (bytes.empty()) {
            error = "cannot read " + file.string();
            return false;
        }
        const std::string name = file.filename().string(), stem = file.stem().string();
        server.SetDownload(name, bytes);
        server.SetDownload(name + ".p7s", SignDetached(bytes, signer));
        list += "# PluginFile: " + name + "\n# PluginName: " + stem + "\n# PluginShortName: " + stem +
                "\n# PluginVersion: 1.0.0.1\n# PluginVendor: qv_fixture_server\n";
    }
    std::error_code failed;
    std::filesystem::create_directories(trustFolder, failed);
    WritePem(authority, trustFolder / "ca.pem");
    std::ofstream signers(trustFolder / "signers.txt", std::ios::trunc);
    signers << "# qv_fixture_server TEST signer, made at start; its key was never written\n"
            << SerialHex(serial) << "\n";
    // Closing flushes the text, so a write error shows in the stream's state before the check
    // below.
    signers.close();
    if (failed || !signers || !std::filesystem::is_regular_file(trustFolder / "ca.pem")) {
        error = "cannot write the trust files into " + trustFolder.string();
        return false;
    }
    server.SetPluginList(list);
    return true;
}
