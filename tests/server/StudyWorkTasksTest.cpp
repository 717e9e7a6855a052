// Importing a study stream's pieces on the image scheduler: the sample study
// over every stream form gives the model and pixels of a direct import; "P"
// waits for earlier parallel imports; dropped tasks still release what they hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>
#include <zlib.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/StudySet.h"
#include "imaging/DicomImagePixels.h"
#include "server/StudyPieceImporter.h"
#include "server/StudyStreamReader.h"
#include "server/StudyWorkTasks.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/server/StreamTestSupport.h"
#include "tests/server/SampleFiles.h"
#include "tests/server/StudyModelSupport.h"
#include "tools/FixtureStreamForms.h"

namespace fs = std::filesystem;

namespace {

// Hands a reader's pieces to the importer, as the study pump does, and keeps
// the decoded object section for a replay.
class CImportingSink : public CRecordingSink {
public:
    // The sink borrows the importer by reference, so the importer has to outlive it; the tests
    // declare the importer or its session first.
    explicit CImportingSink(CStudyPieceImporter& importer) : m_importer(importer) {}
    // Appends, because the section may arrive in several calls; the joined bytes must form one
    // contiguous stream for the replay.
    void RecordData(const uint8_t* bytes, size_t count) override { recorded.insert(recorded.end(), bytes, bytes + count); }
    // The kind is noted before the importer gets the piece, so the arrival order is on record even
    // while the call below blocks. The importer's result goes back to the reader unchanged.
    bool OnPiece(const std::string& name, CStringPiece& data, char kind) override {
        kinds.push_back(kind);
        return m_importer.OnPiece(name, data, kind);
    }
    std::string kinds;

private:
    CStudyPieceImporter& m_importer;
};

using SModel = SStudyModel;

class StudyWorkTasksTest : public ::testing::Test {
protected:
    // gtest runs this once for each suite, and the parameterized suite inherits it, so these
    // process-wide settings are made again for that suite and have to tolerate it.
    static void SetUpTestSuite() {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace({});
    }
    // The registered pointer refers to a fixture member. TearDown clears it before the fixture is
    // destroyed, and by then the sessions local to a test body are already gone, so no import runs
    // without a factory.
    void SetUp() override { SetImagePixelsFactory(&m_factory); }
    void TearDown() override { SetImagePixelsFactory(nullptr); }

    // One import session: a document, its pump and an image scheduler.
    struct SSession {
        // Declared first so that it is destroyed last: the pump keeps a plain pointer to it.
        CStudySet document;
        CDicomPump* pump = new CDicomPump();
        CScheduler scheduler{12, 4, 4, 0, true};
        CStudyPieceImporter importer{pump, scheduler, 3};
        SSession() { pump->document = &document; }
        // The order matters. Waiting first makes sure no import is still adding to the document.
        // Release then gives up the count from new, while the importer, a member destroyed after
        // this body, keeps the pump alive, so the document is cleared with its pump still there.
        ~SSession() {
            importer.WaitIdle();
            pump->Release();   // the importer holds the last count
            document.Clear();
        }
        // Reads the document and pump without locking here, so call it when the imports are idle,
        // as ReadParts leaves them.
        SModel Model() { return StudyModelOf(document, *pump); }
    };

    // Builds the reference model by importing the objects one after another, past the stream
    // reader and the piece importer. The return value is made before the session's destructor
    // clears the document.
    static SModel DirectImport(const std::vector<SStreamObject>& objects) {
        SSession session;
        for (const SStreamObject& object : objects) {
            CDicomObjectImport import(session.pump, object.bytes.data(), uint32_t(object.bytes.size()), 0);
            import.objectName = object.name;
            // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
            // returns a value; a failure names the object and the loop goes on.
            EXPECT_EQ(import.ImportDicomObject(1), 0) << object.name;
        }
        return session.Model();
    }

    // Reads the parts in 64 KiB chunks, each through its own reader, and
    // waits for the imports.
    static bool ReadParts(SSession& session, const std::vector<std::string>& parts, Bytes* decoded = nullptr) {
        // Stays true while every write and every End succeeds. The calls stand left of the && so
        // that they still run after an earlier failure.
        bool ok = true;
        for (const std::string& part : parts) {
            // Sink and reader are new for each part while the importer belongs to the session, so
            // its ordinal runs on from one part to the next.
            CImportingSink sink(session.importer);
            CStudyStreamReader reader(sink);
            ok = WriteInChunks(reader, Bytes(part.begin(), part.end()), {65536}) && ok;
            ok = reader.End() && ok;
            // The part's imports finish before its reader goes out of scope and before the next
            // part starts.
            session.importer.WaitIdle();
            // The parts' decoded sections are joined in order into one, which the replay reads as
            // a single part.
            if (decoded) Append(*decoded, sink.recorded);
        }
        return ok;
    }

    // Lives as long as the fixture, which covers the whole time its address is registered.
    CImportedPixelsFactory m_factory;
};

struct SFormCase {
    // Becomes the last part of the gtest name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    EStudyStreamForm form;
    bool twoParts;
    bool thumbnails;
};

class StudyStreamFormsTest : public StudyWorkTasksTest, public ::testing::WithParamInterface<SFormCase> {};

// Compares three ways to the same study: the direct import, the stream in the form under test, and
// a replay of the bytes decoded from that stream.
TEST_P(StudyStreamFormsTest, SampleStudyGivesTheModelAndPixelsOfADirectImport) {
    const std::vector<SStreamObject> objects = ReadStreamObjects(QV_BUILT_SAMPLES);
    // Guards against a missing or shrunken sample set, with which two nearly empty models would
    // compare equal and prove nothing.
    ASSERT_GE(objects.size(), 60u);
    const SModel expected = DirectImport(objects);
    ASSERT_GE(expected.series.size(), 4u) << "CT, MR, CR and MG at least";
    // An image without pixels on both sides would also compare equal, so the reference must have
    // pixels for every image before it is used.
    for (const auto& series : expected.series)
        for (const std::string& image : series) ASSERT_EQ(image.find("no pixels"), std::string::npos) << image;

    SStreamFormOptions options;
    options.form = GetParam().form;
    options.thumbnails = GetParam().thumbnails;
    const std::vector<std::string> parts = GetParam().twoParts
                                               ? BuildStudyStreamParts(objects, objects.size() / 2, options)
                                               : std::vector<std::string>{BuildStudyStream(objects, options)};
    Bytes decoded;
    {
        SSession session;
        ASSERT_TRUE(ReadParts(session, parts, &decoded));
        // The ordinal counts the objects of both parts together, so a two-part stream ends at the
        // same number as a one-part stream.
        EXPECT_EQ(session.importer.Ordinal(), int32_t(objects.size()));
        EXPECT_EQ(session.importer.BusyCount(), 0);
        EXPECT_EQ(session.Model(), expected);
    }
    // The decoded object section the pump keeps replays to the same study.
    SSession replay;
    // Whatever the form and the number of parts, the recorded bytes go in here as one part through
    // a new session, so nothing of the first import can help the result.
    ASSERT_TRUE(ReadParts(replay, {std::string(decoded.begin(), decoded.end())}));
    EXPECT_EQ(replay.Model(), expected);
}

// Each form runs once as one part and once as two, and once with and once without thumbnails, so
// six cases cover both choices for every form without the full twelve.
INSTANTIATE_TEST_SUITE_P(Forms, StudyStreamFormsTest,
                         ::testing::Values(SFormCase{"PlainOnePart", EStudyStreamForm::Plain, false, false},
                                           SFormCase{"PlainTwoParts", EStudyStreamForm::Plain, true, true},
                                           SFormCase{"LzsOnePart", EStudyStreamForm::Lzs, false, true},
                                           SFormCase{"LzsTwoParts", EStudyStreamForm::Lzs, true, false},
                                           SFormCase{"ZlibOnePart", EStudyStreamForm::Zlib, false, true},
                                           SFormCase{"ZlibTwoParts", EStudyStreamForm::Zlib, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A test pump that holds the parallel image imports at a gate and records
// the order in which records reach it.
class CGatedPump : public CDicomPump {
public:
    // Counts itself as waiting before it blocks, so the test can see that two imports are inside
    // at once. The name is noted after the gate opens, which keeps the order list empty while
    // images are held. The lock is dropped before the base call, so the real work of two imports
    // can still overlap.
    bool AddImageRecord(DicomObjectInfo& record, CDicomObjectImport& import, bool hidden) override {
        {
            std::unique_lock guard(lock);
            ++waiting;
            changed.notify_all();
            // The predicate covers spurious wakeups and also an import that arrives after the gate
            // was opened, which passes straight through.
            changed.wait(guard, [this] { return open; });
            order.push_back(import.objectName);
        }
        return CDicomPump::AddImageRecord(record, import, hidden);
    }
    // Not gated: it notes its arrival and goes on, so an object that did not wait for the images
    // would show up in the order list at once.
    void AddObjectRecord(DicomObjectInfo& record, CDicomObjectImport& import) override {
        {
            std::lock_guard guard(lock);
            order.push_back(import.objectName);
        }
        CDicomPump::AddObjectRecord(record, import);
    }
    // No import is passed in here, so a fixed word stands in the list instead of an object name.
    void OnPresentationState(CDcvStudy* study, CPSData* state) override {
        {
            std::lock_guard guard(lock);
            order.push_back("state");
        }
        CDicomPump::OnPresentationState(study, state);
    }

    // Guards waiting, open and order, which the import threads and the test thread share.
    std::mutex lock;
    std::condition_variable changed;
    // Counts arrivals at the gate and is not lowered again when they pass.
    int waiting = 0;
    bool open = false;
    std::vector<std::string> order;
};

TEST_F(StudyWorkTasksTest, APieceWaitsUntilBothEarlierParallelImportsHaveFinished) {
    const std::vector<SStreamObject> all = ReadStreamObjects(QV_BUILT_SAMPLES);
    std::vector<SStreamObject> objects;
    // The list order becomes the stream order: two CT images that import in parallel, then the
    // presentation state that has to wait for both.
    for (const char* name : {"DICOM/CT/CT0019", "DICOM/CT/CT0020", "DICOM/PR/PR0001"}) {
        auto found = std::find_if(all.begin(), all.end(), [&](const SStreamObject& o) { return o.name == name; });
        ASSERT_NE(found, all.end()) << name;
        objects.push_back(*found);
    }
    ASSERT_EQ(objects[2].kind, 'P');

    CStudySet document;
    // The test keeps its own count until the end, so the order list can still be read after the
    // importer and the scheduler are gone.
    auto* pump = new CGatedPump();
    pump->document = &document;
    {
        CScheduler scheduler(12, 4, 4, 0, true);
        CStudyPieceImporter importer(pump, scheduler, 3);
        std::mutex hookLock;
        std::condition_variable hookChanged;
        bool stateArrived = false;
        // Tells the test that the state has reached the importer. Without this signal the check
        // for an empty order list could pass merely because the reader had not got that far. The
        // hook has to run before the importer waits for the images, or the test would wait for it
        // forever with the gate shut.
        importer.beforeImport = [&](char kind) {
            if (kind != 'P') return;
            std::lock_guard guard(hookLock);
            stateArrived = true;
            hookChanged.notify_all();
        };
        CImportingSink sink(importer);
        const std::string stream = BuildStudyStream(objects, {});
        // Reading needs its own thread: the write blocks at the state until the images finish, and
        // they finish only after this test's thread opens the gate.
        std::thread reading([&] {
            CStudyStreamReader reader(sink);
            EXPECT_TRUE(reader.Write(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
            EXPECT_TRUE(reader.End());
        });
        {
            std::unique_lock guard(pump->lock);
            // Both images must be inside the pump at the same time; an importer that ran them one
            // by one would leave this at 1 and the test would hang here.
            pump->changed.wait(guard, [&] { return pump->waiting == 2; });
        }
        {
            std::unique_lock guard(hookLock);
            hookChanged.wait(guard, [&] { return stateArrived; });
        }
        // The two held images count as busy; the waiting state does not.
        EXPECT_EQ(importer.BusyCount(), 2);
        {
            // The check and the opening share one lock, so no entry can slip into the list between
            // them.
            std::lock_guard guard(pump->lock);
            EXPECT_TRUE(pump->order.empty()) << "the state was imported while the images were held";
            pump->open = true;
            pump->changed.notify_all();
        }
        // The reader returns after the state has been imported, so from here on the counts are
        // final.
        reading.join();
        EXPECT_EQ(sink.kinds, "FFP");
        EXPECT_EQ(importer.BusyCount(), 0);
    }
    // A lower bound, because one state may leave more than one entry: its object record and the
    // state itself are noted separately.
    ASSERT_GE(pump->order.size(), 3u);
    // The two images may pass the gate in either order, so their names are counted among the first
    // two entries instead of compared by position.
    EXPECT_EQ(std::count(pump->order.begin(), pump->order.begin() + 2, std::string("DICOM/CT/CT0019")) +
                  std::count(pump->order.begin(), pump->order.begin() + 2, std::string("DICOM/CT/CT0020")),
              2)
        << "both images first";
    document.Clear();
    pump->Release();
}

// A stream read again (after a lost session) or a pump ended at shutdown
// drops its reader while imports it handed on still wait: they keep their
// pieces and import the same study.
TEST_F(StudyWorkTasksTest, ImportsQueuedWhenTheirReaderGoesStillReadTheirPieces) {
    std::vector<SStreamObject> objects = ReadStreamObjects(QV_BUILT_SAMPLES);
    // Other kinds are taken out because a piece such as "P" waits for earlier imports, which
    // cannot finish while dispatch is held.
    objects.erase(std::remove_if(objects.begin(), objects.end(), [](const SStreamObject& o) { return o.kind != 'F'; }),
                  objects.end());
    ASSERT_GE(objects.size(), 4u);
    objects.resize(4);
    const SModel expected = DirectImport(objects);
    const std::string stream = BuildStudyStream(objects, {});
    SSession session;
    session.scheduler.HoldDispatch(false);   // nothing starts: the imports stay queued
    {
        CImportingSink sink(session.importer);
        CStudyStreamReader reader(sink);
        ASSERT_TRUE(reader.Write(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
        ASSERT_TRUE(reader.End());
        EXPECT_EQ(sink.kinds, "FFFF");
    }
    // Sink and reader are gone by now, and all four imports are still queued.
    EXPECT_EQ(session.scheduler.Count(kTaskMaskAll, 0), 4);
    // Dispatch has to be on again before the wait, as the queued imports could not finish
    // otherwise.
    session.scheduler.HoldDispatch(true);
    session.importer.WaitIdle();
    EXPECT_EQ(session.Model(), expected);
}

TEST_F(StudyWorkTasksTest, DroppedListenerTasksReleaseTheBusyCountAndTheirPiece) {
    CScheduler scheduler(12, 1, 1, 0, true);
    CDicomPump* pump = new CDicomPump();
    {
        CStudyPieceImporter importer(pump, scheduler, 3);
        // Held by pointer so that the pieces stay at the same address while the vector grows; the
        // queued tasks refer to them.
        std::vector<std::unique_ptr<CStringPiece>> pieces;
        scheduler.HoldDispatch(false);   // nothing starts: the tasks stay queued
        for (char kind : {'F', 'a', 'p'}) {
            pieces.push_back(std::make_unique<CStringPiece>());
            CStringPiece& piece = *pieces.back();
            // Marked in use by hand, as no reader does it here; the IsFree check further down then
            // shows that the task gave the piece back.
            piece.MarkInUse();
            ASSERT_TRUE(piece.Reset(4));
            piece.Fill(reinterpret_cast<const uint8_t*>("DICM"), 4);
            EXPECT_TRUE(importer.OnPiece(std::string("object") + kind, piece, kind));
        }
        EXPECT_EQ(importer.BusyCount(), 3);
        EXPECT_EQ(scheduler.Count(kTaskMaskAll, 0), 3);
        EXPECT_EQ(scheduler.Count(kTaskMask1, 3), 3) << "foreground tasks of the pump's document";
        // The tasks are dropped without having run, so the busy count and the pieces can be
        // released only by the dropping itself.
        scheduler.CancelAll(kTaskMask1, 3);
        EXPECT_EQ(importer.BusyCount(), 0);
        for (const auto& piece : pieces) EXPECT_TRUE(piece->IsFree());
        importer.WaitIdle();   // returns at once: nothing is pending
        scheduler.HoldDispatch(true);
    }
    pump->Release();
}

// Each imported piece tells the frames its object was read with: all frames
// of a multi-frame image, one of a single image, none when it could not be
// read; an object that is no image tells nothing.
TEST_F(StudyWorkTasksTest, AnImportTellsTheFramesItsObjectWasReadWith) {
    CScheduler scheduler(12, 1, 1, 0, true);
    CDicomPump* pump = new CDicomPump();
    struct SCase {
        const char* name;
        std::string bytes;
        // A list rather than a number, so the count of calls is checked too: {0} means told once
        // with zero frames, {} means not told at all.
        std::vector<uint32_t> told;
    };
    const SCase cases[] = {
        {"multi-frame", SampleFileBytes("DICOM/XA/XA0001"), {24}},
        {"single frame", SampleFileBytes("DICOM/CT/CT0001"), {1}},
        {"no DICOM", std::string(300, 'x'), {0}},
        {"no image", SampleFileBytes("DICOM/SR/SR0001"), {}},
    };
    {
        CStudyPieceImporter importer(pump, scheduler, 3);
        for (const SCase& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_FALSE(c.bytes.empty());
            // A local piece is enough, since the import is over when OnPiece returns; the same
            // holds for the list the callback captures by reference.
            CStringPiece piece;
            piece.MarkInUse();
            ASSERT_TRUE(piece.Reset(c.bytes.size()));
            piece.Fill(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
            std::vector<uint32_t> told;
            // "P" is imported at once, on this thread.
            EXPECT_TRUE(importer.OnPiece(c.name, piece, 'P', [&told](uint32_t frames) { told.push_back(frames); }));
            EXPECT_EQ(told, c.told);
            EXPECT_TRUE(piece.IsFree());
        }
    }
    pump->Release();
}

TEST_F(StudyWorkTasksTest, AStoppedPumpIgnoresPiecesAndFreesThem) {
    CScheduler scheduler(12, 1, 1, 0, true);
    CDicomPump* pump = new CDicomPump();
    {
        CStudyPieceImporter importer(pump, scheduler, 3);
        // With this set, the piece is still accepted with true and freed, but it takes no ordinal
        // and starts no work; it is not even filled here.
        importer.stopped = [] { return true; };
        CStringPiece piece;
        piece.MarkInUse();
        EXPECT_TRUE(importer.OnPiece("x", piece, 'F'));
        EXPECT_TRUE(piece.IsFree());
        EXPECT_EQ(importer.Ordinal(), 0);
        EXPECT_EQ(importer.BusyCount(), 0);
    }
    pump->Release();
}

TEST_F(StudyWorkTasksTest, RemainingObjectsNeverFallBelowOneOnImport) {
    CScheduler scheduler(12, 1, 1, 0, true);
    CDicomPump* pump = new CDicomPump();
    {
        CStudyPieceImporter importer(pump, scheduler, 3);
        importer.AddRemaining(3);
        // Starting from 3, the imports give 2 and 1, and the two after that stay at 1 instead of
        // reaching 0 and -1.
        for (int expected : {2, 1, 1, 1}) {
            importer.ObjectImported();
            EXPECT_EQ(importer.Remaining(), expected);
        }
    }
    pump->Release();
}

class CErrorLog : public IThumbnailErrorLog {
public:
    // Joins the three values into one line, such as "3 Decompression error: ..." for owner 3, so
    // that a test can compare by prefix.
    void LogThumbnailError(int32_t owner, const std::string& title, const std::string& text) override {
        lines.push_back(std::to_string(owner) + " " + title + ": " + text);
    }
    std::vector<std::string> lines;
};

TEST_F(StudyWorkTasksTest, AFailedThumbnailDecodeIsLoggedAndStillCountsTowardTheProgress) {
    CErrorLog log;
    SOpeningProgress progress;
    progress.total = 2;
    std::atomic<int32_t> inWork{2};
    const Bytes bad = WaveletHeader(0, 128, 128);   // no samples: no decoder takes it
    CStringPiece piece;
    piece.MarkInUse();
    // Both functions have the same signature, so one loop puts the same bad bytes through the
    // decoding and the blank path.
    for (auto function : {&DecodeThumbnail, &AllocateBlankThumbnail}) {
        auto job = std::make_unique<SThumbnailJob>();
        // The job borrows the bytes, counters, log and piece as plain pointers, so they are
        // declared outside the loop and outlive each task.
        job->bytes = bad.data();
        job->count = bad.size();
        job->progress = &progress;
        job->jobsInWork = &inWork;
        job->ownerDocument = 3;
        job->log = &log;
        job->piece = &piece;
        CThumbnailWorkTask task(std::move(job), function, 3);
        // Run directly on this thread without a scheduler, so the result is there on the next
        // line.
        task.Run();
        EXPECT_FALSE(task.GetResult());
    }
    // Each failed job still adds one to the progress and takes one from the work count: 0 to 2 and
    // 2 to 0.
    EXPECT_EQ(progress.done, 2);
    EXPECT_EQ(inWork.load(), 0);
    EXPECT_TRUE(piece.IsFree());
    ASSERT_EQ(log.lines.size(), 2u);
    // rfind with position 0 tests for a prefix: it gives 0 when the line starts with the text, and
    // the rest of the message is left open.
    EXPECT_EQ(log.lines[0].rfind("3 Decompression error: ", 0), 0u) << log.lines[0];
}

TEST_F(StudyWorkTasksTest, AHeaderOnlyThumbnailReservesABlankObjectOfItsSize) {
    CTempFolder temp;
    CCacheHostDouble host;
    CQVCacheManager cache(host, temp.Root(), 1ull << 30);
    // Reports 100 GiB free in place of the real disk, so the outcome does not depend on the
    // machine running the test.
    cache.m_freeQuery = [](uint64_t& free) {
        free = 100ull << 30;
        return true;
    };
    CRefPtr<CCacheObject> object;
    cache.OpenCacheObject("http:127.0.0.1/study", "decomp:\\1.2.3?ext=thn_s&frame=0", "thn", object);
    ASSERT_TRUE(object);
    const Bytes header = WaveletHeader(1, 128, 96);
    SOpeningProgress progress;
    std::atomic<int32_t> inWork{1};
    CStringPiece piece;
    piece.MarkInUse();
    auto job = std::make_unique<SThumbnailJob>();
    job->bytes = header.data();
    job->count = header.size();
    // The job gets its own reference; the test keeps another, so the object can be examined after
    // the task is gone.
    job->object = object;
    job->progress = &progress;
    job->jobsInWork = &inWork;
    job->piece = &piece;
    {
        CThumbnailWorkTask task(std::move(job), &AllocateBlankThumbnail, 3);
        task.Run();
        EXPECT_TRUE(task.GetResult());
    }
    // One byte per pixel: 128 * 96 = 12288, and the whole blank area counts as valid.
    EXPECT_EQ(object->Size(), 128u * 96u);
    EXPECT_EQ(object->ValidLength(), 128u * 96u);
    uint32_t dimensions = 0, value = 0;
    ASSERT_TRUE(object->ReadHeaderField(4, dimensions));
    ASSERT_TRUE(object->ReadHeaderField(8, value));
    // Both sizes share one field, the first in the upper 16 bits and the second in the lower: 128
    // * 65536 + 96 = 8388704.
    EXPECT_EQ(dimensions, (128u << 16) | 96u);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(dynamic_cast<CQVCacheObject&>(*object).m_type.load(), 2);
    EXPECT_EQ(progress.done, 1);
    EXPECT_EQ(inWork.load(), 0);
    EXPECT_TRUE(piece.IsFree());
}

// Routes the thumbnail section to the importer with real cache objects, as
// the study pump does.
class CThumbnailSink : public CImportingSink {
public:
    CThumbnailSink(CStudyPieceImporter& importer, CQVCacheManager& cache) : CImportingSink(importer), m_importer(importer), m_cache(cache) {}
    void OnThumbnailCount(uint16_t count) override { m_importer.OnThumbnailCount(count); }
    // Opens or creates the cache object under the record's key and passes on whether it was there
    // before, which decides between leaving it alone and reserving a blank one.
    bool OnThumbnail(const SThumbnailRecord& record, CStringPiece& data) override {
        CRefPtr<CCacheObject> object;
        const bool cached = m_cache.OpenCacheObject("http:127.0.0.1/study", record.cacheKey, "thn", object);
        keys.push_back(record.cacheKey);
        return m_importer.OnThumbnail(record, data, object, cached, false, 5);
    }
    void OnThumbnailSectionEnd() override { m_importer.OnThumbnailSectionEnd(); }
    std::vector<std::string> keys;

private:
    // Kept again here because the base class holds its own reference privately.
    CStudyPieceImporter& m_importer;
    CQVCacheManager& m_cache;
};

TEST_F(StudyWorkTasksTest, TheThumbnailSectionReservesBlankThumbnailsAndCompletesTheOpeningProgress) {
    CTempFolder temp;
    CCacheHostDouble host;
    CQVCacheManager cache(host, temp.Root(), 1ull << 30);
    cache.m_freeQuery = [](uint64_t& free) {
        free = 100ull << 30;
        return true;
    };
    std::vector<SStreamObject> objects = ReadStreamObjects(QV_BUILT_SAMPLES);
    objects.resize(3);
    SStreamFormOptions options;
    options.thumbnails = true;
    const std::string stream = BuildStudyStream(objects, options);

    SSession session;
    SOpeningProgress progress;
    session.importer.progress = &progress;
    // One of the three is in the cache already.
    CRefPtr<CCacheObject> earlier;
    // The key has the same form as the one the stream carries for the second object, so the sink
    // will find this entry. False means that it was not cached before this call.
    ASSERT_FALSE(cache.OpenCacheObject("http:127.0.0.1/study", "decomp:\\" + objects[1].name + "?ext=thn_s&frame=0",
                                       "thn", earlier));
    // A size of 16 bytes differs from the 128 * 128 = 16384 of a blank thumbnail, so the check
    // below can tell an untouched object from an overwritten one.
    ASSERT_TRUE(earlier->AllocateMapping(16, true));
    CThumbnailSink sink(session.importer, cache);
    {
        CStudyStreamReader reader(sink);
        ASSERT_TRUE(reader.Write(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
        ASSERT_TRUE(reader.End());
        session.importer.WaitIdle();   // the reader lends its pieces until then
    }
    EXPECT_EQ(session.importer.ThumbnailJobs(), 0);
    ASSERT_EQ(sink.keys.size(), 3u);
    EXPECT_EQ(progress.total, 3);
    EXPECT_EQ(progress.done, 3 + 3) << "the section's end completes the thumbnails; each import adds one";
    for (size_t i = 0; i < 3; ++i) {
        CRefPtr<CCacheObject> object;
        // Opening the same key a second time must now report a hit, which shows that the section
        // left all three objects in the cache.
        ASSERT_TRUE(cache.OpenCacheObject("http:127.0.0.1/study", sink.keys[i], "thn", object)) << sink.keys[i];
        uint32_t value = 0;
        object->ReadHeaderField(8, value);
        if (i == 1) {
            EXPECT_EQ(object->Size(), 16u) << "a cached header-only thumbnail is left as it is";
        } else {
            EXPECT_EQ(object->Size(), 128u * 128u);
            EXPECT_EQ(value, 1u);
        }
    }
    EXPECT_EQ(session.importer.Ordinal(), 3);
    EXPECT_EQ(session.Model().series.size(), 2u) << "the two CR views and a CT slice";
}

}   // namespace
