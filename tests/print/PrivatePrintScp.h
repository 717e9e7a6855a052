/*
 * Runs dcmprscp as a child process for a test and reads back what it stored. The constructor makes
 * a temporary folder and writes one configuration covering the given printers; Start forks an SCP
 * for one printer and follows its log until it listens; Stop ends it. Films and Images scan the
 * database folder afresh at each call. FilmSessionCopies parses the log that Start has the SCP
 * write, so a printer has to be started before its log can tell anything. The destructor stops the
 * SCPs still running and then removes the folder.
 */
#pragma once
// DCMTK's print SCP (dcmprscp) of the test's own: one process a printer on
// 127.0.0.1 with a configuration the test writes, its films stored in its
// database folder, which the test reads back (the stored prints with their
// film box and image boxes, the hardcopy images with their pixels). The SCP
// is taken as ready when it reports its first wait for an association.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmpstat/dvpssp.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace testscp {

// A port nobody listens on at the moment.
inline int FreePort() {
    // Binding to port 0 makes the kernel pick an unused loopback port, and getsockname then tells
    // which one. A failure of socket, bind or getsockname gives 0. The socket never listens;
    // closing it frees the number for the SCP to bind.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0) close(s);
    return port;
}

// The capabilities of the film printer scripts/run.sh writes for its dcmprscp
// (the SCP adds its own type).
inline constexpr const char* kRunFilmsCapabilities =
    "DisplayFormat = 1,1\\1,2\\2,2\\2,3\\3,3\\3,4\\4,4\n"
    "FilmSizeID = 8INX10IN\\10INX12IN\\14INX17IN\nMediumType = PAPER\\CLEAR FILM\\BLUE FILM\n"
    "MagnificationType = REPLICATE\\BILINEAR\\CUBIC\nBorderDensity = BLACK\\WHITE\nEmptyImageDensity = BLACK\\WHITE\n"
    "MaxDensity = 320\nMinDensity = 20\nResolutionID = STANDARD\\HIGH\nSupportsTrim = true\n"
    "SupportsDecimateCrop = true\nSupports12Bit = true\nSupportsPresentationLUT = true\n"
    "PresentationLUTMatchRequired = false\nPresentationLUTinFilmSession = false\n";

struct SPrinter {
    std::string id;
    // The section's capability lines, "Key = value\n" each.
    std::string capabilities;
    // Zero asks the constructor to pick a free port; Port() then reports the picked one.
    int port = 0;
};

struct SStoredFilm {
    unsigned long columns = 0, rows = 0;
    DVPSFilmOrientation orientation = DVPSF_default;
    std::string filmSize, magnification;
    DVPSTrimMode trim = DVPSH_default;
    std::vector<std::string> imageUids;  // the image boxes' images in position order
};

struct SStoredImage {
    unsigned long columns = 0, rows = 0;
    std::vector<uint16_t> pixels;
};

class CPrivatePrintScp {
public:
    explicit CPrivatePrintScp(std::vector<SPrinter> printers) : m_printers(std::move(printers)) {
        // mkdtemp overwrites the X characters in place, so the name has to be a writable array and
        // not a literal. If it fails, m_root stays empty, which the destructor takes as nothing to
        // remove.
        char folder[] = "/tmp/qvprint-scp-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        m_root = folder;
        namespace fs = std::filesystem;
        for (const char* sub : {"db", "spool", "log"}) fs::create_directories(m_root / sub);
        std::string config = "[[GENERAL]]\n[DATABASE]\nDirectory = " + (m_root / "db").string() +
                             "\n[PRINT]\nDirectory = " + (m_root / "spool").string() +
                             "\nLogDirectory = " + (m_root / "log").string() +
                             "\n[NETWORK]\nAETitle = QVSCPTEST\n[[COMMUNICATION]]\n";
        // Taken by reference, so that a picked port stays in m_printers for Port(). The id serves
        // as section name, as AE title and as the value Start passes to --printer, which ties a
        // process to its section.
        for (SPrinter& p : m_printers) {
            if (p.port == 0) p.port = FreePort();
            config += "[" + p.id + "]\nAetitle = " + p.id + "\nHostname = 127.0.0.1\nPort = " + std::to_string(p.port) +
                      "\nType = LOCALPRINTER\n" + p.capabilities;
        }
        // The temporary stream is closed at the end of this statement, so the text is written out
        // before Start can launch a process that reads it.
        std::ofstream(m_root / "scp.cfg") << config;
    }

    ~CPrivatePrintScp() {
        // Stop sets the entry's pid to 0 rather than erasing it, which keeps this loop's iterator
        // valid. The processes end before the folder goes, since their logs and database are in
        // it.
        for (auto& [id, pid] : m_pids) Stop(id);
        std::error_code ignored;
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
    }
    // A copy would stop the same processes and remove the same folder a second time.
    CPrivatePrintScp(const CPrivatePrintScp&) = delete;
    CPrivatePrintScp& operator=(const CPrivatePrintScp&) = delete;

    static bool Available() { return access("/usr/bin/dcmprscp", X_OK) == 0; }

    // Starts the SCP of a printer and waits (bounded) for its first wait
    // for an association, which it reports only once it listens. Its trace
    // goes to a file of its own, watched for that line.
    bool Start(const std::string& id, std::chrono::seconds within = std::chrono::seconds(30)) {
        const std::string logPath = (m_root / ("scp-" + id + ".log")).string();
        // O_TRUNC drops the log of an earlier start of this printer; its readiness line would
        // otherwise count for the new process.
        const int logFile = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (logFile < 0) return false;
        // The watch is in place before the fork, so that no write of the child goes unnoticed.
        const int watch = inotify_init1(IN_CLOEXEC);
        if (watch < 0 || inotify_add_watch(watch, logPath.c_str(), IN_MODIFY) < 0) {
            close(logFile);
            if (watch >= 0) close(watch);
            return false;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(logFile, 1);
            dup2(logFile, 2);
            // The signal mask and ignored signals survive exec. If the test had SIGTERM blocked or
            // ignored, the SCP would inherit that, and Stop could wait in waitpid for a process
            // that does not end.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGTERM, SIG_DFL);
            const std::string config = (m_root / "scp.cfg").string();
            execlp("dcmprscp", "dcmprscp", "--log-level", "trace", "--config", config.c_str(), "--printer", id.c_str(),
                   static_cast<char*>(nullptr));
            // Reached only if the exec fails. _exit ends the child without running the exit
            // handlers or flushing the stdio buffers it copied from the test. The parent then
            // finds no readiness line and returns false once the time is up.
            _exit(127);
        }
        close(logFile);
        if (pid < 0) {
            close(watch);
            return false;
        }
        // Recorded before readiness is known, so that a start that times out is still killed and
        // reaped by Stop or the destructor.
        m_pids[id] = pid;
        const auto deadline = std::chrono::steady_clock::now() + within;
        bool ready = false;
        std::string seen;
        while (true) {
            // The whole log is read again on each pass, so a line written in two parts is still
            // found. A write that falls between this read and the poll has queued an event, and
            // poll returns at once instead of sleeping past it.
            std::ifstream in(logPath);
            seen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            ready = seen.find("waiting for incoming network data") != std::string::npos;
            if (ready) break;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd wait{watch, POLLIN, 0};
            if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
            // Takes queued events out so that a later poll can wait for new writes; their content
            // does not matter.
            char events[4096];
            if (read(watch, events, sizeof events) <= 0) break;
        }
        close(watch);
        if (!ready) m_startLog = seen;
        return ready;
    }

    void Stop(const std::string& id) {
        auto it = m_pids.find(id);
        // Keeps pid 0 away from kill, which would signal the test's own process group. A second
        // Stop, or one for an unknown id, therefore does nothing.
        if (it == m_pids.end() || it->second <= 0) return;
        kill(it->second, SIGTERM);
        int status = 0;
        waitpid(it->second, &status, 0);
        it->second = 0;
    }

    // The films the SCP stored, oldest first.
    std::vector<SStoredFilm> Films() const { return Read().first; }
    std::map<std::string, SStoredImage> Images() const { return Read().second; }
    const std::string& StartLog() const { return m_startLog; }
    // The number of copies of each film session the SCP of a printer
    // created, in order, as its trace shows its answers (the stored films do
    // not carry the session's attributes); empty for a session without one.
    std::vector<std::string> FilmSessionCopies(const std::string& id) const {
        std::ifstream in(m_root / ("scp-" + id + ".log"));
        std::vector<std::string> copies;
        std::string line;
        // Two states follow the trace: answer is set inside an N-CREATE response, session once
        // that response names the film session class. The copies line counts only while session is
        // set, so the same tag in a request adds nothing. A line with "(2000,0010) IS [2]" yields
        // "2".
        bool answer = false, session = false;
        const std::string field = "(2000,0010) IS [";
        while (std::getline(in, line)) {
            if (line.find("Message Type") != std::string::npos) {
                answer = line.find(": N-CREATE RSP") != std::string::npos;
                session = false;
            } else if (answer && line.find("Affected SOP Class UID") != std::string::npos) {
                session = line.find(": BasicFilmSessionSOPClass") != std::string::npos;
                // The entry is added before its copies line is seen, so a session without one
                // keeps an empty string and later sessions keep their place.
                if (session) copies.emplace_back();
            } else if (session && line.find(field) != std::string::npos) {
                const size_t from = line.find(field) + field.size();
                copies.back() = line.substr(from, line.find(']', from) - from);
            } else if (line.find("END DIMSE MESSAGE") != std::string::npos) {
                answer = session = false;
            }
        }
        return copies;
    }
    int Port(const std::string& id) const {
        for (const SPrinter& p : m_printers)
            if (p.id == id) return p.port;
        return 0;
    }

private:
    std::pair<std::vector<SStoredFilm>, std::map<std::string, SStoredImage>> Read() const {
        std::vector<std::pair<std::filesystem::file_time_type, SStoredFilm>> films;
        std::map<std::string, SStoredImage> images;
        std::error_code ec;
        // With the error code overload, a folder that cannot be opened gives an empty walk and so
        // empty results, not an exception.
        for (const auto& entry : std::filesystem::directory_iterator(m_root / "db", ec)) {
            DcmFileFormat file;
            if (entry.path().filename() == "index.dat" || file.loadFile(entry.path().c_str()).bad()) continue;
            DcmDataset& data = *file.getDataset();
            OFString sopClass, instance;
            data.findAndGetOFString(DCM_SOPClassUID, sopClass);
            data.findAndGetOFString(DCM_SOPInstanceUID, instance);
            if (sopClass == UID_RETIRED_StoredPrintStorage) {
                DVPSStoredPrint print(2000, 10);
                if (print.read(data).bad()) continue;
                SStoredFilm film;
                film.columns = print.getImageDisplayFormatColumns();
                film.rows = print.getImageDisplayFormatRows();
                film.orientation = print.getFilmOrientation();
                film.trim = print.getTrim();
                // A std::string must not be assigned from a null pointer; a value the print lacks
                // leaves the field empty.
                if (const char* s = print.getFilmSizeID()) film.filmSize = s;
                if (const char* s = print.getMagnificationType()) film.magnification = s;
                for (size_t i = 0; i < print.getNumberOfImages(); ++i) {
                    const char *study = nullptr, *series = nullptr, *uid = nullptr;
                    if (print.getImageReference(i, study, series, uid).good() && uid != nullptr)
                        film.imageUids.push_back(uid);
                }
                films.emplace_back(std::filesystem::last_write_time(entry.path(), ec), film);
            } else if (sopClass == UID_RETIRED_HardcopyGrayscaleImageStorage) {
                SStoredImage image;
                Uint16 columns = 0, rows = 0;
                data.findAndGetUint16(DCM_Columns, columns);
                data.findAndGetUint16(DCM_Rows, rows);
                image.columns = columns;
                image.rows = rows;
                // The pointer refers to memory the dataset owns, so the values are copied before
                // file goes out of scope. If the pixel data cannot be had as 16-bit values, the
                // image is still kept, with its size and no pixels.
                const Uint16* pixels = nullptr;
                unsigned long count = 0;
                if (data.findAndGetUint16Array(DCM_PixelData, pixels, &count).good() && pixels != nullptr)
                    image.pixels.assign(pixels, pixels + count);
                images[instance.c_str()] = std::move(image);
            }
        }
        // The directory is walked in no particular order; the write time puts the films in the
        // order they were stored.
        std::sort(films.begin(), films.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<SStoredFilm> out;
        for (auto& [name, film] : films) out.push_back(std::move(film));
        return {out, images};
    }

    std::vector<SPrinter> m_printers;
    std::filesystem::path m_root;
    std::map<std::string, pid_t> m_pids;
    std::string m_startLog;
};

}  // namespace testscp
