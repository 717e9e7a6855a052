/*
 * Stands in for the application and for the disk location in the cache tests. The host double
 * answers the cache's questions with fixed settings and records its calls for a test to inspect.
 * The temporary folder has to be declared before the manager that uses it, so that it is removed
 * only after the manager is gone.
 */
#pragma once
// The application as the cache sees it, for tests, and a private cache
// folder per test (never the real cache root).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tools/FixedCacheHost.h"

// Records what the cache tells the application.
class CCacheHostDouble : public CFixedCacheHost {
public:
    CCacheHostDouble() {
        safetyFloor = 64ull << 20;
        safetyPercent = true;
        workstationId = "10.0.0.7";
    }
    // Space requests and errors are recorded under the mutex, so they may arrive from several
    // threads; the progress, safety and clear records are plain writes.
    void RequestCacheSpace(int64_t bytes, uint32_t rank, bool urgent) override {
        std::lock_guard<std::mutex> lock(mutex);
        spaceRequests.push_back({bytes, rank, urgent});
    }
    void SetSafetySize(uint64_t safety) override { safetySet = safety; }
    void SetProgressPercent(int percent) override { progress.push_back(percent); }
    void ReportCacheError(uint32_t message, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        errors.emplace_back(message, text);
    }
    void BeginCacheClear() override { ++clearBegun; }
    void EndCacheClear() override { ++clearEnded; }

    // Searches everything reported since the host was created, so a message from an earlier step
    // of the same test also counts.
    bool Reported(uint32_t message) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [m, t] : errors)
            if (m == message) return true;
        return false;
    }

    struct SSpaceRequest {
        int64_t bytes;
        uint32_t rank;
        bool urgent;
    };
    std::vector<SSpaceRequest> spaceRequests;
    uint64_t safetySet = 0;
    std::vector<int> progress;
    std::vector<std::pair<uint32_t, std::string>> errors;
    int clearBegun = 0, clearEnded = 0;
    std::mutex mutex;
};

// A private folder removed at the end of the test.
class CTempFolder {
public:
    // Needs a running test, as the folder is named after it. Process id, suite and test name keep
    // parallel runs apart, and a leftover of the same name is deleted first.
    CTempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() /
               ("qv-cache-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~CTempFolder() {
        std::error_code ignored;
        // The overload with an error code doesn't throw on a failed removal; an exception leaving
        // a destructor would end the process.
        std::filesystem::remove_all(path, ignored);
    }
    // Only builds the path and creates nothing. The closing slash is needed because tests append
    // file names directly.
    std::string Root(const std::string& sub = "cache") const { return (path / sub).string() + "/"; }
    std::filesystem::path path;
};
