/*
 * Runs the task that copies a DICOM file into the cache folder and then asks its pump to load the
 * copy. Each run takes place on the test's own thread, in a fresh temporary folder, with a pump
 * that records what it is told. A copy that succeeds queues one load and never calls
 * DonePumping(); one that fails or is cancelled calls it once and queues nothing. Either way the
 * task lets go of its pump reference when it has ended. The check that keeps destinations inside
 * the cache is also tested by itself, on plain paths.
 */
#include "server/DicomCopyTask.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Nothing here is locked, as the tests call Run() and Cancel() directly. The 12 is what the task
// must report as its owner.
struct CPump final : ICopyTaskPump {
    int32_t Id() const override { return 12; }
    void QueueLoad(const std::filesystem::path& file, int32_t priority) override {
        loads.push_back(file);
        loadPriority = priority;
    }
    void DonePumping() override { ++done; }
    std::vector<std::filesystem::path> loads;
    int32_t loadPriority = 0;
    // A count and not a flag, so that a second call would show.
    int done = 0;
};

class DicomCopyTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so this must be a writable array.
        char dir[] = "/tmp/qvcopyXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        // The cache lies one level down, so a destination that climbs out of it still lands in
        // m_dir and goes with it in TearDown().
        m_cache = m_dir / "cache";
        std::filesystem::create_directories(m_cache);
        m_source = m_dir / "in.dcm";
        // The unnamed stream closes at the end of the statement, so the whole file is on disk
        // before a task reads it.
        std::ofstream(m_source, std::ios::binary) << std::string(200000, 'd');
        m_pump = CRefPtr<CPump>(new CPump);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path m_dir, m_cache, m_source;
    CRefPtr<CPump> m_pump;
};

TEST_F(DicomCopyTaskTest, CopiesIntoNewFoldersAndQueuesTheLoad) {
    const auto dest = m_cache / "1.2.3" / "4.5" / "img.dcm";
    CDICOMCopyTask task(CDICOMCopyTask::kPriority, m_source, dest, m_cache, m_pump.Get());
    EXPECT_EQ(task.GetOwner(), 12);
    // One reference is the fixture's and one the task's.
    EXPECT_EQ(m_pump->GetRefCount(), 2);
    task.Run();
    EXPECT_TRUE(task.Succeeded());
    EXPECT_EQ(std::filesystem::file_size(dest), 200000u);
    EXPECT_EQ(m_pump->loads, std::vector<std::filesystem::path>{dest});
    EXPECT_EQ(m_pump->loadPriority, CDICOMCopyTask::kPriority);
    EXPECT_EQ(m_pump->done, 0);
    EXPECT_EQ(m_pump->GetRefCount(), 1);  // the task let go of the pump
    task.Cancel();  // too late: the load is queued, nothing more happens
    EXPECT_EQ(m_pump->done, 0);
}

// Reads until the stream ends and never asks for the size, which would be 0 for a file under
// /proc.
std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The copy is the source byte for byte: empty, small, larger than what the
// kernel copies at once, and a file the kernel does not copy (its size
// says 0, its reads give text), which is read and written by hand.
TEST_F(DicomCopyTaskTest, TheCopyHoldsEveryByteOfTheSource) {
    struct SCase {
        const char* name;
        size_t bytes;
        const char* given = nullptr;
    } cases[] = {
        {"empty", 0},
        {"one byte", 1},
        {"more than the kernel copies at once", (4u << 20) * 2 + 3},
        {"a file the kernel makes up", 0, "/proc/version"},
    };
    int n = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path source = c.given ? std::filesystem::path(c.given) : m_dir / ("src" + std::to_string(n));
        if (!c.given) {
            std::string bytes(c.bytes, '\0');
            // i * 131 alone repeats every 256 bytes; i / 4099 shifts the pattern so that a block
            // written twice or in the wrong place shows. Byte 0 is 0, while the byte at 4 MiB is
            // 1023 & 0xFF = 255.
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
            std::ofstream(source, std::ios::binary) << bytes;
        }
        const std::string expected = FileBytes(source);
        if (c.given) {
            // Two empty strings would compare equal and prove nothing.
            ASSERT_FALSE(expected.empty());
        }
        const auto dest = m_cache / ("copy" + std::to_string(n++));
        CRefPtr<CPump> pump(new CPump);
        CDICOMCopyTask task(CDICOMCopyTask::kPriority, source, dest, m_cache, pump.Get());
        task.Run();
        ASSERT_TRUE(task.Succeeded());
        EXPECT_EQ(pump->loads, std::vector<std::filesystem::path>{dest});
        // Compared inside EXPECT_TRUE so that a failure prints two sizes and not megabytes of
        // bytes.
        EXPECT_TRUE(FileBytes(dest) == expected) << FileBytes(dest).size() << " of " << expected.size() << " bytes";
    }
}

TEST_F(DicomCopyTaskTest, FailuresTellThePumpOnceAndLeaveNoFile) {
    struct SCase {
        const char* name;
        std::filesystem::path dest;
        bool precreate;
        bool cancelFirst;
    } cases[] = {
        {"destination exists", m_cache / "exists.dcm", true, false},
        {"outside the cache", m_cache / ".." / "escaped.dcm", false, false},
        {"absolute elsewhere", m_dir / "elsewhere" / "x.dcm", false, false},
        {"cancelled", m_cache / "cancelled.dcm", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.precreate) std::ofstream(c.dest) << "old";
        CRefPtr<CPump> pump(new CPump);
        CDICOMCopyTask task(CDICOMCopyTask::kPriority, m_source, c.dest, m_cache, pump.Get());
        if (c.cancelFirst) {
            // Cancelled before it runs: the Run() below must then copy nothing, and the pump must
            // still hear of the end just once.
            task.Cancel();
            EXPECT_EQ(task.GetPriority(), kCancelledTaskPriority);
        }
        task.Run();
        // The task has already told the pump, so this call must not raise done to 2.
        task.Cancel();
        EXPECT_FALSE(task.Succeeded());
        EXPECT_EQ(pump->done, 1);
        EXPECT_TRUE(pump->loads.empty());
        EXPECT_EQ(pump->GetRefCount(), 1);
        if (c.precreate) {
            std::ifstream in(c.dest);
            std::string text;
            in >> text;
            EXPECT_EQ(text, "old");  // never overwritten
        } else {
            EXPECT_FALSE(std::filesystem::exists(c.dest));
        }
    }
}

// The path is resolved before it is compared: /c/x/../a.dcm is /c/a.dcm and inside, /c/../a.dcm is
// /a.dcm and outside. Whole path parts count, so /cache/a does not pass for sharing its first
// letters with /c, and the folder is not inside itself.
TEST(PathInsideFolder, Cases) {
    struct SCase {
        const char* path;
        bool inside;
    } cases[] = {{"/c/a.dcm", true},   {"/c/x/../a.dcm", true}, {"/c/../a.dcm", false}, {"/cache/a", false},
                 {"/c", false},        {"/c/", false},          {"/d/a", false}};
    for (const auto& c : cases) EXPECT_EQ(PathInsideFolder(c.path, "/c"), c.inside) << c.path;
}

}  // namespace
