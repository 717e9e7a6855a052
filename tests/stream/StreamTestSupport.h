/*
 * Records what the stream code asks and reports, so that a test can check it afterwards or wait
 * for it. A read task holds its image and the image holds the cache object; the stream scheduler
 * reaches the image through the task. Whether a frame arrives by stream or by the task's own HTTP
 * load, it ends in OnDataComplete, which wakes WaitComplete. Calls may come from scheduler threads
 * while the test thread reads, so the records are atomic or guarded by a mutex. The waiting
 * methods measure real time even when the host's clock is driven.
 */
#pragma once
// Doubles for the websocket stream tests: the application side (session id,
// log, a real or a driven clock, the HTTP and image schedulers), an image
// pump that records what it is told, and a read task that loads its frame
// by HTTP when the stream scheduler hands it on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/NetSession.h"
#include "settings/ReferenceCounted.h"
#include "settings/Scheduler.h"
#include "stream/StreamImage.h"
#include "stream/cache/CacheObject.h"

class CStreamHostDouble : public IStreamHost {
public:
    std::string GetSessionId() override {
        std::lock_guard guard(mutex);
        return session;
    }
    // Each question is recorded with its time, including those answered with false, so a test can
    // check the spacing of attempts. TickCount takes no lock and may therefore be called under the
    // guard.
    bool RequestGateOpen() override {
        std::lock_guard guard(mutex);
        gateCalls.push_back(TickCount());
        return gateOpen;
    }
    void Log(const std::string& line) override {
        {
            std::lock_guard guard(mutex);
            lines.push_back(line);
        }
        // Notified after the guard is released, so a woken waiter does not run straight into a
        // held mutex.
        changed.notify_all();
    }
    // The real clock counts milliseconds from an arbitrary start, so only differences between two
    // readings mean anything.
    uint64_t TickCount() override {
        if (drivenClock) return clock.load();
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    }
    // A driven clock moves only when the sender polls.
    void Sleep(uint32_t milliseconds) override {
        if (drivenClock) {
            // Sleep(50) moves a clock at 1000000 to 1000050 and returns at once. The yield gives
            // other threads a turn, since a polling loop no longer pauses by itself.
            clock += milliseconds;
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }
    // Answers with the values the test has set, whatever the host; only the last host asked about
    // is kept.
    void AcceptedCertificate(const std::string& hostPort, uint32_t& problems, std::string& fingerprint) override {
        std::lock_guard guard(mutex);
        askedCertificate = hostPort;
        problems = acceptedProblems;
        fingerprint = acceptedFingerprint;
    }
    CScheduler& HttpScheduler() override { return *http; }
    CScheduler& ImageScheduler() override { return *image; }
    // Runs or drops every task handed on (loads by HTTP, finishing work)
    // and waits for them, with fresh schedulers afterwards.
    void DrainSchedulers() {
        // Assigning the new scheduler destroys the old one, and that is where the waiting happens.
        // A reference obtained earlier from HttpScheduler or ImageScheduler is dead afterwards and
        // must be fetched again.
        http = std::make_unique<CScheduler>(13, 2, 2, 0, true);
        image = std::make_unique<CScheduler>(12, 2, 2, 0, true);
    }

    bool Logged(const std::string& text) {
        std::lock_guard guard(mutex);
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Counts lines, not occurrences: a line containing the text twice adds one.
    size_t CountLogged(const std::string& text) {
        std::lock_guard guard(mutex);
        size_t n = 0;
        for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    bool WaitLogged(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10),
                    size_t count = 1) {
        std::unique_lock guard(mutex);
        // The condition is tested before the first wait, so lines logged earlier count too, and
        // false means the limit ran out. The lines are counted here because CountLogged would lock
        // the mutex this thread already holds.
        return changed.wait_for(guard, limit, [&] {
            size_t n = 0;
            for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
            return n >= count;
        });
    }
    // Returns a copy made under the lock, so the caller can walk it while more calls are recorded.
    std::vector<uint64_t> GateCalls() {
        std::lock_guard guard(mutex);
        return gateCalls;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::string session;
    bool gateOpen = true;
    std::vector<std::string> lines;
    std::vector<uint64_t> gateCalls;
    // Read without the mutex, so set it before any other thread uses the host.
    bool drivenClock = false;
    uint32_t acceptedProblems = 0;
    std::string acceptedFingerprint, askedCertificate;
    std::atomic<uint64_t> clock{1000000};
    // Built with the same arguments as in DrainSchedulers; change both places together, or the
    // schedulers differ after a drain.
    std::unique_ptr<CScheduler> http = std::make_unique<CScheduler>(13, 2, 2, 0, true);
    std::unique_ptr<CScheduler> image = std::make_unique<CScheduler>(12, 2, 2, 0, true);
};

// An image pump as the stream sees it.
class CTestImage : public CReferenceCounted, public IStreamImage {
public:
    CTestImage(const void* study, std::string name, int32_t priority, CRefPtr<CCacheObject> object)
        : m_study(study), m_name(std::move(name)), m_priority(priority), m_object(std::move(object)) {}

    CReferenceCounted* Holder() override { return this; }
    CCacheObject* StreamCacheObject() override { return m_object.Get(); }
    const void* Study() override { return m_study; }
    std::string StreamName() override { return m_name; }
    // Cuts the name at its last underscore: a/1_0.raw gives a/1. A name without one is returned
    // whole, as substr then runs to the end.
    std::string KeyText() override { return m_name.substr(0, m_name.rfind('_')); }
    int32_t Number() override { return 0; }
    bool IsThumbnail() override { return false; }
    int32_t PumpPriority() override { return m_priority; }
    int64_t ShownBytes() override { return -1; }
    bool IsFinished() override { return completed.load() > 0; }
    void SetStreamServed(bool served) override { streamServed = served; }
    // Keeps the latest value reported and does not add them up.
    void SetReceived(uint64_t bytes) override { received = bytes; }
    void ReportProgress() override { ++progress; }
    void ResumeDecode() override { ++levels; }
    void OnDataComplete() override {
        {
            std::lock_guard guard(mutex);
            // The counter is atomic, yet it is raised under the mutex: otherwise the change could
            // fall between a waiter's test and its sleep, and the wake-up would be missed.
            ++completed;
        }
        changed.notify_all();
    }
    bool WaitComplete(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, limit, [this] { return completed.load() > 0; });
    }
    // Copies the valid part of the object, not its full size, and releases the view only after
    // copying. An empty string means either that no view was available or that nothing is valid
    // yet.
    std::string Stored() {
        uint8_t* view = m_object->MapView();
        if (!view) return {};
        std::string bytes(reinterpret_cast<const char*>(view), m_object->ValidLength());
        m_object->ReleaseView();
        return bytes;
    }

    std::atomic<int> completed{0}, progress{0}, levels{0}, httpRuns{0};
    std::atomic<bool> streamServed{false};
    std::atomic<uint64_t> received{0};
    std::mutex mutex;
    std::condition_variable changed;

private:
    const void* m_study;
    std::string m_name;
    int32_t m_priority;
    CRefPtr<CCacheObject> m_object;
};

// The read task of a test image. Run only when it reaches the HTTP
// scheduler: it loads the frame by HTTP into the cache object.
class CTestReadTask : public CSchedulableTask, public IStreamableTask {
public:
    CTestReadTask(CRefPtr<CTestImage> image, int32_t priority, std::string baseUrl, std::string session)
        : CSchedulableTask(priority, 2),
          m_image(std::move(image)),
          m_base(std::move(baseUrl)),
          m_session(std::move(session)) {
        SetKindFlag(1);
    }
    IStreamImage* StreamImage() override { return m_image.Get(); }
    void Run() override {
        // Counted before anything can fail, so httpRuns shows that the task was handed on even if
        // the load came to nothing.
        ++m_image->httpRuns;
        const size_t colon = m_base.rfind(':');
        SNetTarget target{"http", "127.0.0.1", uint16_t(std::stoi(m_base.substr(colon + 1)))};
        CNetSession net;
        auto request = net.Open(target, "GET", "/cases/frame.jsp?f=" + m_image->StreamName());
        request->AddHeader("Cookie", "sessionid=" + m_session);
        std::string body;
        // A failed load returns without OnDataComplete, so the image stays unfinished and
        // WaitComplete runs to its limit.
        if (request->Send(nullptr, 0) != ENetError::None || request->Status() != 200 || !request->ReadAll(body)) return;
        CCacheObject* object = m_image->StreamCacheObject();
        // An object that already has a size keeps its mapping; only one of size 0 is allocated, to
        // the length of the body.
        if (object->Size() == 0 && !object->AllocateMapping(uint32_t(body.size()), true)) return;
        if (uint8_t* view = object->MapView()) {
            std::copy(body.begin(), body.end(), view);
            // Extended only after the copy, so the object does not report bytes that have not been
            // written yet.
            object->Extend(uint32_t(body.size()));
            object->ReleaseView();
        }
        m_image->OnDataComplete();
    }

private:
    // Keeps the image alive for as long as the task exists, even if the test has dropped its own
    // reference.
    CRefPtr<CTestImage> m_image;
    std::string m_base, m_session;
};
