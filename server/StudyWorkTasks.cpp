/*
 * Carries out the import and thumbnail jobs that a study download hands to worker tasks. Each task
 * passes itself to its static RunJob, which calls the job function. An import job gives back its
 * piece and reports to the pump as it runs, and its task's destructor does so only for a job that
 * never ran. A thumbnail job always leaves this to the destructor, so its bytes stay available
 * throughout the work.
 */
#include "server/StudyWorkTasks.h"

#include <exception>

#include "dicom/DicomObjectImport.h"
#include "imaging/WaveletDecoder.h"
#include "server/StringPiece.h"

namespace {
// User-area fields of a thumbnail object: its dimensions and its state
// (1 blank, 2 decoded).
constexpr uint32_t kDimensionsField = 4;
constexpr uint32_t kValueField = 8;
constexpr uint32_t kKeepTopBit = 0x80000000u;

// The value is kept twice for a CQVCacheObject, in the header field and in m_value, and both must
// change together.
void SetValue(CCacheObject& object, uint32_t value) {
    object.WriteHeaderField(kValueField, value);
    if (auto* qv = dynamic_cast<CQVCacheObject*>(&object)) qv->m_value = value;
}

void SetDimensions(CCacheObject& object, const SWaveletHeader& header) {
    uint32_t field = 0;
    object.ReadHeaderField(kDimensionsField, field);
    // Width goes into the upper half and height into the lower, with the existing top bit
    // preserved. For 128 x 96 the field becomes 0x00800060, or 0x80800060 if the top bit was set.
    object.WriteHeaderField(kDimensionsField,
                            (field & kKeepTopBit) | (uint32_t{header.width} << 16) | uint32_t{header.height});
}

void Fail(SThumbnailJob* job, const std::string& text) {
    if (job->log) job->log->LogThumbnailError(job->ownerDocument, "Decompression error", text);
    // A failed thumbnail counts as done too, otherwise the progress would never reach its total.
    if (job->progress) job->progress->AddDone();
}

uint64_t PixelBytes(const SWaveletHeader& header) {
    // Widening the first factor makes the whole product 64 bits, so Reserve can detect a size that
    // exceeds 32 bits. Mode 3 at 128 x 96 gives 36864 bytes.
    return uint64_t{header.mode} * header.width * header.height;
}

// Reserves the object for the decoded thumbnail: a new object gets the size,
// one of another size is resized.
bool Reserve(CCacheObject& object, uint64_t bytes) {
    // This check must precede the narrowing cast, which would otherwise turn an oversized request
    // into a small one.
    if (bytes == 0 || bytes > UINT32_MAX) return false;
    const auto size = static_cast<uint32_t>(bytes);
    if (object.Size() == 0) {
        if (!object.AllocateMapping(size, true)) return false;
    } else if (object.Size() != size && !object.Resize(size)) {
        return false;
    }
    if (auto* qv = dynamic_cast<CQVCacheObject*>(&object)) qv->m_type = 2;
    return true;
}
}   // namespace

// ---------------------------------------------------------------- listener

SListenerJob::SListenerJob() = default;
SListenerJob::~SListenerJob() = default;

// The order matters: the frame count is reported before the pump and progress hear of the object,
// and the piece is released before the busy count falls. Setting ran at the end keeps the task's
// destructor from repeating the release and the count.
bool RunListenerJob(SListenerJob* job) {
    if (job->import) {
        const int32_t result = job->import->ImportDicomObject(1);
        if (job->framesRead) {
            const DicomObjectInfo& info = job->import->info;
            // A failed import reports 0 whatever the object is. A successful one reports only for
            // object kind 5, and never 0: a frameCount of 0 is passed on as 1. Other kinds make no
            // call.
            if (result != CDicomObjectImport::kOk)
                job->framesRead(0);
            else if (info.objectKind == 5)
                job->framesRead(info.frameCount == 0 ? 1 : info.frameCount);
        }
    }
    if (job->pump) job->pump->ObjectImported();
    if (job->progress) job->progress->AddDone();
    if (job->piece) job->piece->Release();
    job->piece = nullptr;
    if (job->subThread && job->pump) job->pump->SubThreadDone();
    job->ran = true;
    return true;
}

CDicomListenerWorkTask::CDicomListenerWorkTask(std::unique_ptr<SListenerJob> job, int32_t owner)
    : CWorkTask(kStudyWorkPriority, owner, &CDicomListenerWorkTask::RunJob, this), m_job(std::move(job)) {
    SetKindFlag(kTaskMask1);
}

CDicomListenerWorkTask::~CDicomListenerWorkTask() {
    if (!m_job) return;
    // A dropped job still returns its piece and lowers the busy count, but it reports neither an
    // imported object nor progress.
    if (!m_job->ran) {
        if (m_job->piece) m_job->piece->Release();
        if (m_job->subThread && m_job->pump) m_job->pump->SubThreadDone();
    }
    // Runs for finished and dropped jobs alike, as long as the import exists.
    if (m_job->import) m_job->import->ClearObjectImport();
}

bool CDicomListenerWorkTask::RunJob(void* data, const std::atomic<bool>*) {
    auto* task = static_cast<CDicomListenerWorkTask*>(data);
    return RunListenerJob(task->m_job.get());
}

// ---------------------------------------------------------------- thumbnails

SThumbnailJob::SThumbnailJob() = default;
SThumbnailJob::~SThumbnailJob() = default;

// Checks the header, reserves the object for the full decoded size, then decodes straight into its
// mapped view. Each way out counts progress exactly once, through Fail or at the end.
bool DecodeThumbnail(SThumbnailJob* job) {
    if (!job->object) {
        Fail(job, "No thumbnail object");
        return false;
    }
    // A decoder already placed in the job is used as it is; otherwise one is built from the job's
    // bytes.
    if (!job->decoder) job->decoder = std::make_unique<WaveletDecoder>(job->bytes, job->count);
    if (!job->decoder->IsValid()) {
        job->decoder.reset();
        Fail(job, "Invalid wavelet header");
        return false;
    }
    const SWaveletHeader header = job->decoder->Header();
    const uint64_t bytes = PixelBytes(header);
    CCacheObject& object = *job->object;
    if (!Reserve(object, bytes)) {
        job->decoder.reset();
        Fail(job, "Thumbnail space could not be reserved");
        return false;
    }
    // Starting as invalid makes a view that could not be mapped end in the same failure as a bad
    // stream.
    int result = kWaveletInvalid;
    {
        std::lock_guard guard(object.Lock());
        uint8_t* data = object.MapView();
        if (data != nullptr) {
            SetDimensions(object, header);
            object.SetValidLength(static_cast<uint32_t>(bytes));
            try {
                result = job->decoder->Decode(data, static_cast<size_t>(bytes));
            } catch (const std::exception&) {
                // Catching here lets the code below still release the view and count the progress.
                result = kWaveletInvalid;
            }
            // An incomplete decode is accepted as a usable thumbnail. The state is written only
            // after decoding, so a failed attempt does not mark the object as decoded.
            if (result == kWaveletComplete || result == kWaveletIncomplete) SetValue(object, 2);
            object.ReleaseView();
        }
    }
    job->decoder.reset();
    if (result != kWaveletComplete && result != kWaveletIncomplete) {
        Fail(job, "Thumbnail could not be decoded");
        return false;
    }
    if (job->progress) job->progress->AddDone();
    return true;
}

// Uses the decoder for its header alone and never calls Decode, so the pixel area is reserved and
// given its valid length without being written here.
bool AllocateBlankThumbnail(SThumbnailJob* job) {
    WaveletDecoder header(job->bytes, job->count);
    if (!job->object || !header.IsValid() || !Reserve(*job->object, PixelBytes(header.Header()))) {
        Fail(job, "Thumbnail space could not be reserved");
        return false;
    }
    CCacheObject& object = *job->object;
    bool mapped = false;
    {
        std::lock_guard guard(object.Lock());
        if (object.MapView() != nullptr) {
            mapped = true;
            SetDimensions(object, header.Header());
            object.SetValidLength(static_cast<uint32_t>(PixelBytes(header.Header())));
            SetValue(object, 1);
            object.ReleaseView();
        }
    }
    if (!mapped) {
        Fail(job, "Thumbnail space could not be mapped");
        return false;
    }
    if (job->progress) job->progress->AddDone();
    return true;
}

CThumbnailWorkTask::CThumbnailWorkTask(std::unique_ptr<SThumbnailJob> job, JobFunction function, int32_t owner)
    : CWorkTask(kStudyWorkPriority, owner, &CThumbnailWorkTask::RunJob, this),
      m_job(std::move(job)),
      m_function(function) {
    SetKindFlag(kTaskMask1);
}

CThumbnailWorkTask::~CThumbnailWorkTask() {
    if (!m_job) return;
    if (m_job->piece) m_job->piece->Release();
    if (m_job->jobsInWork) {
        // Lowering the count here rather than in the job function covers dropped tasks too. It
        // must come before the notification, since a woken waiter checks the count again.
        m_job->jobsInWork->fetch_sub(1, std::memory_order_acq_rel);
        m_job->jobsInWork->notify_all();   // the section's end waits for its jobs
    }
    m_job->object.Reset();
}

bool CThumbnailWorkTask::RunJob(void* data, const std::atomic<bool>*) {
    auto* task = static_cast<CThumbnailWorkTask*>(data);
    return task->m_function(task->m_job.get());
}
