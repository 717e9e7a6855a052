#pragma once
// A signed-in connection to the fixture archive server on loopback, with the
// pump list, a cache and real schedulers, for the tests of the "/iface/"
// pumps. Tests wait on what the pumps report, never on time.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "server/PumpList.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/server/ServerAppDouble.h"
#include "tests/server/TransferHostDouble.h"
#include "tools/FixtureServer.h"

// A count that tests wait on.
class CSignalCount {
public:
    void Add() {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool WaitFor(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_count >= count; });
    }
    int Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

class IfaceServerTest : public ::testing::Test {
protected:
    IfaceServerTest() : engine(app, EngineConfig()), connection(engine, app), list(app) {
        cache = std::make_unique<CQVCacheManager>(cacheHost, temp.Root(), 8ull << 30);
        cache->m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
        connection.SetTransferHost(&host);
    }
    ~IfaceServerTest() override {
        host.StopSchedulers();
        cache.reset();
    }
    static SEngineConfig EngineConfig() {
        SEngineConfig config;
        config.timeoutMs = 5000;
        return config;
    }
    void SetUp() override {
        SFixtureOptions options;
        options.folder = QV_BUILT_SAMPLES;
        fixture = std::make_unique<CFixtureServer>(options);
        std::string error;
        ASSERT_TRUE(fixture->Start(error)) << error;
        connection.SetServerUrl(fixture->BaseUrl() + "/cases/kesto.jsp");
        app.loginAnswers.push_back(Answer());
        ASSERT_TRUE(connection.GetServerData(false));
    }
    static SLoginDialogAnswer Answer() {
        SLoginDialogAnswer answer;
        answer.signOn = true;
        answer.userName = "reader";
        answer.password = "secret";
        return answer;
    }

    CServerAppDouble app;
    CRequestEngine engine;
    CServerConnection connection;
    CPumpList list;
    CTempFolder temp;
    CCacheHostDouble cacheHost;
    std::unique_ptr<CQVCacheManager> cache;
    std::unique_ptr<CFixtureServer> fixture;
    CTransferHostDouble host;  // last: its schedulers stop first
};
