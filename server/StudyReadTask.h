#pragma once
// The GET of a study reply, piped to the study pump's consumer thread. An
// attempt cut short is resumed by the next one, which skips the bytes already
// handed on; a redirect moves the study's cache key (at most 20 redirects); a
// reply the pump's cache already holds is not read again.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/NetSession.h"
#include "settings/ReferenceCounted.h"
#include "settings/Scheduler.h"

class CStudyPump;

// Failure codes of a study read besides those of CReadTask.
enum : uint32_t {
    kStudyStatusBase = 81000,  // + an HTTP status other than 200, 301, 302
    kStudySkipFailed = 90000,  // the reply ended before the bytes already delivered
    kStudyHeaderless = 90001,
    kStudyStreamCut = 90002,   // the reply stopped inside a record of the study stream
    kStudyNotAStream = 90003,  // the reply is no study stream
    kStudyFileAddress = 90004,  // the study's address is a file: address, no archive's
    kStudyNoWebAddress = 90005,  // the study's address is no http or https address at all
    kStudyNoCode = 80009,
};

// What a failed study download means for the user, by its failure code: the
// archive's answer, a reply that broke off, one that is no HTTP or no study
// stream. `arrived`: images of the study are shown all the same.
std::string DescribeStudyFailure(uint32_t code, bool arrived);

class CStudyReadTask : public CSchedulableTask {
public:
    explicit CStudyReadTask(CRefPtr<CStudyPump> pump);
    ~CStudyReadTask() override;

    void Run() override;
    // The pump forgets the task and finishes without error; an exchange
    // waiting for the archive breaks off.
    void Cancel() override;
    // A stop of every transfer ends the read of a prefetch an open took over
    // too: the pump counts as stopped, the exchange breaks off, and the read's
    // end lets the open's reading of it go.
    void CancelAllClasses() override;
    // A new owner (an open that took a prefetch over) counts the read.
    void SetOwner(int32_t owner) override;

    // 0 read; 2 cancelled; 3 failed; 4 the reply carried a keyword; 7 offline.
    int Result() const { return m_result; }
    uint32_t LastCode() const { return m_code; }

private:
    void CancelRead();

    CRefPtr<CStudyPump> m_pump;
    const std::shared_ptr<CNetCancel> m_exchange = std::make_shared<CNetCancel>();
    int m_result = 0;
    uint32_t m_code = 0;
    bool m_ran = false;
};
