#include "platform/InputDevices.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <set>

struct CInputDevices::SNode {
    SInputDeviceInfo info;
    int fd = -1;
    bool pipe = false;
    std::vector<uint8_t> carry;  // part of a record that arrived alone
    std::chrono::steady_clock::time_point windowStart{};
    int windowRecords = 0;
};

namespace {

std::string Trim(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
    return std::string(text.substr(a, b - a));
}

bool Matches(const SInputDeviceEntry& entry, const std::string& name) {
    return fnmatch(entry.pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
}

bool EndsWithName(const std::string& path, const std::string& name) {
    return path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
           path[path.size() - name.size() - 1] == '/';
}

}  // namespace

std::vector<SInputDeviceEntry> ParseInputDeviceEntries(std::string_view text) {
    std::vector<SInputDeviceEntry> entries;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(";,", start);
        if (end == std::string_view::npos) end = text.size();
        std::string item = Trim(text.substr(start, end - start));
        start = end + 1;
        int product = -1;
        bool leds = false;
        if (const size_t hash = item.rfind('#'); hash != std::string::npos) {
            std::string digits = Trim(std::string_view(item).substr(hash + 1));
            item = Trim(std::string_view(item).substr(0, hash));
            // "+led": the node takes the indicator records though it cannot say so.
            if (constexpr std::string_view kLed = "+led";
                digits.size() >= kLed.size() && digits.compare(digits.size() - kLed.size(), kLed.size(), kLed) == 0) {
                digits.resize(digits.size() - kLed.size());
                leds = true;
            }
            if (digits.empty() && leds)
                ;  // the node's own product id
            else if (!digits.empty() && digits.size() <= 5 &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                product = std::min(std::stoi(digits), 0xFFFF);
            else
                continue;  // a product that is no number: the entry is not taken
        }
        if (item.size() < 2 || item[0] != '/' || item.back() == '/') continue;
        const size_t slash = item.rfind('/');
        SInputDeviceEntry entry;
        entry.folder = slash == 0 ? "/" : item.substr(0, slash);
        entry.pattern = item.substr(slash + 1);
        // Patterns stand for names within one folder only.
        if (entry.folder.find_first_of("*?[") != std::string::npos) continue;
        entry.product = product;
        entry.leds = leds;
        entries.push_back(std::move(entry));
        if (end == text.size()) break;
    }
    return entries;
}

CInputDevices::CInputDevices() = default;

CInputDevices::~CInputDevices() { Stop(); }

bool CInputDevices::Start(std::vector<SInputDeviceEntry> entries, SHandlers handlers) {
    Stop();
    m_entries = std::move(entries);
    m_handlers = std::move(handlers);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_wake < 0 || m_inotify < 0) {
        Stop();
        return false;
    }
    std::set<std::string> folders;
    for (const SInputDeviceEntry& entry : m_entries) folders.insert(entry.folder);
    for (const std::string& folder : folders) {
        const int watch = inotify_add_watch(m_inotify, folder.c_str(),
                                            IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM);
        if (watch >= 0) m_watches.push_back(watch);
        else if (m_handlers.told) m_handlers.told("input device folder not watched: " + folder + ": " + strerror(errno));
    }
    Scan();
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        Stop();
        return false;
    }
    return true;
}

void CInputDevices::Stop() {
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        if (write(m_wake, &one, sizeof one) < 0) {
        }
        m_thread.join();
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto& node : m_nodes)
            if (node->fd >= 0) close(node->fd);
        m_nodes.clear();
    }
    if (m_inotify >= 0) close(m_inotify);
    if (m_wake >= 0) close(m_wake);
    m_inotify = m_wake = -1;
    m_watches.clear();
}

std::vector<SInputDeviceInfo> CInputDevices::Devices() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<SInputDeviceInfo> devices;
    for (const auto& node : m_nodes) devices.push_back(node->info);
    return devices;
}

void CInputDevices::SetIndicator(int device, int code) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& node : m_nodes) {
        if (node->info.id != device || !node->info.leds || node->pipe) continue;
        input_event records[3]{};
        records[0].type = EV_LED;
        records[0].code = LED_MISC;
        records[0].value = code == 7 ? 1 : 0;
        records[1].type = EV_LED;
        records[1].code = LED_SLEEP;
        records[1].value = code == 9 ? 1 : 0;
        records[2].type = EV_SYN;
        records[2].code = SYN_REPORT;
        // A node opened for reading only takes no indicator; nothing to say.
        if (write(node->fd, records, sizeof records) < 0) {
        }
    }
}

void CInputDevices::Scan() {
    for (const SInputDeviceEntry& entry : m_entries) {
        DIR* dir = opendir(entry.folder.c_str());
        if (!dir) continue;
        std::vector<std::string> names;
        while (dirent* item = readdir(dir))
            if (Matches(entry, item->d_name)) names.emplace_back(item->d_name);
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            OpenNode(entry.folder == "/" ? "/" + name : entry.folder + "/" + name, entry.product, entry.leds);
    }
}

void CInputDevices::OpenNode(const std::string& path, int product, bool leds) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& node : m_nodes)
            if (node->info.path == path) return;
    }
    if (m_flooded.count(path)) return;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return;
    auto node = std::make_unique<SNode>();
    node->pipe = S_ISFIFO(st.st_mode);
    if (node->pipe) {
        node->fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } else if (S_ISCHR(st.st_mode)) {
        // A terminal named as a device must not become this process's own.
        node->fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (node->fd < 0) node->fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } else {
        return;  // a plain file or a folder is no input device
    }
    if (node->fd < 0) {
        // Reading the node is the site's grant; without it the device stays unused.
        if (errno == EACCES && m_handlers.told) m_handlers.told("input device not readable: " + path);
        return;
    }
    node->info.path = path;
    if (!node->pipe) {
        input_id id{};
        if (ioctl(node->fd, EVIOCGID, &id) == 0) node->info.product = id.product;
        unsigned long ledBits = 0;
        if (ioctl(node->fd, EVIOCGBIT(EV_LED, sizeof ledBits), &ledBits) >= 0)
            node->info.leds = (ledBits & ((1ul << LED_MISC) | (1ul << LED_SLEEP))) != 0;
    }
    if (product >= 0) node->info.product = product;
    if (leds && !node->pipe) node->info.leds = true;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        node->info.id = m_nextId++;
        m_nodes.push_back(std::move(node));
    }
    if (m_thread.joinable() && m_handlers.changed) m_handlers.changed();
}

void CInputDevices::CloseNode(size_t index, bool tell) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (index >= m_nodes.size()) return;
        if (m_nodes[index]->fd >= 0) close(m_nodes[index]->fd);
        m_nodes.erase(m_nodes.begin() + long(index));
    }
    if (tell && m_handlers.changed) m_handlers.changed();
}

void CInputDevices::ReadNode(size_t index) {
    SNode& node = *m_nodes[index];
    constexpr size_t kRecord = sizeof(input_event);
    uint8_t buffer[kBatchRecords * kRecord];
    size_t have = node.carry.size();
    if (have > 0) std::memcpy(buffer, node.carry.data(), have);
    const ssize_t got = read(node.fd, buffer + have, sizeof buffer - have);
    if (got == 0) {
        if (node.pipe) {
            // The writer went away; the pipe stays the device until it is
            // removed, so it is opened afresh for the next writer.
            close(node.fd);
            node.fd = open(node.info.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            node.carry.clear();
            if (node.fd < 0) CloseNode(index, true);
            return;
        }
        CloseNode(index, true);
        return;
    }
    if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        CloseNode(index, true);  // ENODEV: unplugged
        return;
    }
    have += size_t(got);
    const size_t whole = have / kRecord * kRecord;
    node.carry.assign(buffer + whole, buffer + have);
    const auto now = std::chrono::steady_clock::now();
    if (now - node.windowStart >= std::chrono::seconds(1)) {
        node.windowStart = now;
        node.windowRecords = 0;
    }
    node.windowRecords += int(whole / kRecord);
    if (node.windowRecords > kFloodRecords) {
        const std::string path = node.info.path;
        m_flooded.insert(path);
        if (m_handlers.told) m_handlers.told("input device closed: it sends more than a device can: " + path);
        CloseNode(index, true);
        return;
    }
    const int device = node.info.id;
    for (size_t at = 0; at < whole; at += kRecord) {
        input_event record;
        std::memcpy(&record, buffer + at, kRecord);
        if (record.type != EV_KEY || record.code >= KEY_CNT || record.value < 0 || record.value > 2) continue;
        if (m_handlers.key) m_handlers.key({device, record.code, record.value});
    }
}

void CInputDevices::OnWatch() {
    alignas(inotify_event) char buffer[4096];
    bool rescan = false;
    for (;;) {
        const ssize_t got = read(m_inotify, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->len == 0) continue;
            const std::string name(event->name);
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                for (size_t i = 0; i < m_nodes.size(); ++i) {
                    if (EndsWithName(m_nodes[i]->info.path, name)) {
                        CloseNode(i, true);
                        break;
                    }
                }
                // A flooding node that went away may come back as a sound one.
                for (auto it = m_flooded.begin(); it != m_flooded.end();)
                    it = EndsWithName(*it, name) ? m_flooded.erase(it) : std::next(it);
            }
            if (event->mask & (IN_CREATE | IN_ATTRIB | IN_MOVED_TO)) rescan = true;
        }
    }
    if (rescan) Scan();
}

void CInputDevices::Run() {
    for (;;) {
        std::vector<pollfd> fds{{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}};
        for (const auto& node : m_nodes) fds.push_back({node->fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) OnWatch();
        // Nodes are read back to front: a node closed on the way does not
        // move the ones still to be read.
        for (size_t i = std::min(fds.size() - 2, m_nodes.size()); i-- > 0;) {
            if (i + 2 >= fds.size() || !fds[i + 2].revents) continue;
            if (i < m_nodes.size() && m_nodes[i]->fd == fds[i + 2].fd) ReadNode(i);
        }
    }
}
