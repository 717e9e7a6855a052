/*
 * Turns the outcome of one studyopeninfo request into at most one element for the sink, sent with
 * the caller's transaction text so that the answer can be matched to its request.
 */
#include "server/StudyOpenInfoPump.h"

#include "server/StudyOpenInfoParser.h"

CStudyOpenInfoPump::CStudyOpenInfoPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                                       IStudyOpenInfoSink& sink, int32_t ownerDocument, const std::string& path,
                                       std::string transaction, const std::string& base)
    : CTempPump(list, connection, cache, ownerDocument, base + path, kPriority),
      m_sink(sink),
      m_transaction(std::move(transaction)) {}

void CStudyOpenInfoPump::OnReply() {
    if (auto element = BuildStudyOpenInfo(ReplyText())) m_sink.PostStudyOpenInfo(std::move(element), m_transaction);
}

// The result number is not looked at: whatever its value, the same failure element is posted.
void CStudyOpenInfoPump::OnResult(int) { m_sink.PostStudyOpenInfo(StudyOpenInfoFailure(), m_transaction); }
