#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "DicomTestSupport.h"
#include "tests/dicom/DicomItemSupport.h"
#include "dicom/DcmtkCall.h"
#include "dicom/DicomFileHolder.h"

namespace {

constexpr uint32_t Key(uint16_t group, uint16_t element) {
    return static_cast<uint32_t>(group) << 16 | element;
}

class DicomFileHolderTest : public ::testing::Test {
protected:
    // A small image with a nested Patient Name in a sequence before the
    // top-level one, saved with meta header.
    std::string SaveSample(const std::string& name, uint16_t size = 8) {
        auto file = MakeImageFile({"s", size, size, 1, 8, 1});
        DcmItem* item = nullptr;
        file->getDataset()->findOrCreateSequenceItem(DCM_ReferencedStudySequence, item, -2);
        item->putAndInsertString(DCM_PatientName, "Nested^Name");
        const std::string path = dir.Path(name);
        EXPECT_TRUE(file->saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
        return path;
    }
    TempDir dir;
};

TEST_F(DicomFileHolderTest, ReadsFromMemoryOnceAndFindsMetaHeaderElements) {
    const std::vector<uint8_t> bytes = ReadWholeFile(SaveSample("a.dcm"));
    CDicomFileHolder holder;
    holder.InitFromBuffer(bytes.data(), bytes.size());
    ASSERT_TRUE(holder.Status().good());
    EXPECT_EQ(holder.TransferSyntax(), -1);
    holder.Read();
    ASSERT_TRUE(holder.Status().good()) << holder.Status().text();
    EXPECT_EQ(holder.TransferSyntax(), EXS_LittleEndianExplicit);
    EXPECT_EQ(holder.GetKind(), CDicomFileHolder::kReadFromStream);
    EXPECT_EQ(ElementText(holder.FindDicomElement(Key(0x0002, 0x0010))), UID_LittleEndianExplicitTransferSyntax);
    holder.Read();  // no stream left: nothing happens
    EXPECT_TRUE(holder.Status().good());
    EXPECT_EQ(ElementText(holder.FindDicomElement(Key(0x0028, 0x0010))), "8");
}

TEST_F(DicomFileHolderTest, TopLevelElementWinsOverANestedOne) {
    CDicomFileHolder holder;
    holder.InitFromPath(SaveSample("a.dcm"));
    holder.Read();
    ASSERT_TRUE(holder.Status().good());
    EXPECT_EQ(ElementText(holder.FindDicomElement(Key(0x0010, 0x0010))), "Synthetic^Test");
    EXPECT_EQ(holder.FindDicomElement(Key(0x0009, 0x0001)), nullptr);
}

TEST_F(DicomFileHolderTest, LongValuesOfAFileAreReadOnFirstUse) {
    CDicomFileHolder holder;
    holder.InitFromPath(SaveSample("big.dcm", 100));
    holder.Read();
    ASSERT_TRUE(holder.Status().good());
    const Uint8* pixels = nullptr;
    unsigned long length = 0;
    ASSERT_TRUE(holder.Dataset()->findAndGetUint8Array(DCM_PixelData, pixels, &length).good());
    ASSERT_EQ(length, 10000u);
    const std::vector<uint16_t> expected = MakeSamples({"s", 100, 100, 1, 8, 1});
    EXPECT_EQ(pixels[4321], expected[4321]);
}

TEST_F(DicomFileHolderTest, LongValuesOfABufferAreInTheHolderWhenReadReturns) {
    auto bytes = std::make_unique<std::vector<uint8_t>>(ReadWholeFile(SaveSample("big.dcm", 100)));
    CDicomFileHolder holder;
    holder.InitFromBuffer(bytes->data(), bytes->size());
    holder.Read();
    ASSERT_TRUE(holder.Status().good());
    bytes.reset();  // the buffer is only promised until Read has run
    const Uint8* pixels = nullptr;
    unsigned long length = 0;
    ASSERT_TRUE(holder.Dataset()->findAndGetUint8Array(DCM_PixelData, pixels, &length).good());
    ASSERT_EQ(length, 10000u);
    EXPECT_EQ(pixels[9876], MakeSamples({"s", 100, 100, 1, 8, 1})[9876]);
}

TEST_F(DicomFileHolderTest, WholeFileReadSurvivesDeletionAndKeepsAnIndependentCopy) {
    const std::string path = SaveSample("whole.dcm", 100);
    CDicomFileHolder holder;
    holder.InitFromFile(path, "plugin.id");
    ASSERT_TRUE(holder.Status().good());
    std::remove(path.c_str());
    EXPECT_EQ(holder.GetKind(), CDicomFileHolder::kStored);
    EXPECT_EQ(holder.OwnerId(), "plugin.id");
    const Uint8* pixels = nullptr;
    unsigned long length = 0;
    EXPECT_TRUE(holder.Dataset()->findAndGetUint8Array(DCM_PixelData, pixels, &length).good());
    EXPECT_EQ(length, 10000u);
    ASSERT_NE(holder.SavedCopy(), nullptr);
    holder.Dataset()->putAndInsertString(DCM_PatientName, "Changed");
    OFString saved;
    const_cast<DcmFileFormat*>(holder.SavedCopy())->getDataset()->findAndGetOFString(DCM_PatientName, saved);
    EXPECT_EQ(saved, "Synthetic^Test");

    CDicomFileHolder copy(holder);
    EXPECT_EQ(copy.References(), 0);
    ASSERT_NE(copy.SavedCopy(), nullptr);
    EXPECT_NE(copy.SavedCopy(), holder.SavedCopy());
    EXPECT_EQ(ElementText(copy.FindDicomElement(Key(0x0010, 0x0010))), "Changed");
}

TEST_F(DicomFileHolderTest, SourcesThatCannotBeReadLeaveABadStatus) {
    CDicomFileHolder missing;
    missing.InitFromPath(dir.Path("nothing-here.dcm"));
    EXPECT_TRUE(missing.Status().bad());
    EXPECT_EQ(missing.File(), nullptr);
    missing.Read();
    EXPECT_EQ(missing.FindDicomElement(Key(0x0010, 0x0010)), nullptr);

    CDicomFileHolder whole;
    whole.InitFromFile(dir.Path("nothing-here.dcm"), "x");
    EXPECT_TRUE(whole.Status().bad());
}

// Byte fixtures of damaged objects: each must give a bad status, no crash.
struct DamagedCase {
    const char* fault;
    size_t keep;  // bytes of a good file kept (0: all)
    size_t at;    // where to write `patch`
    std::vector<uint8_t> patch;
};

class DamagedObjectTest : public DicomFileHolderTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedObjectTest, ReadGivesABadStatus) {
    std::vector<uint8_t> bytes = ReadWholeFile(SaveSample("a.dcm"));
    const DamagedCase& c = GetParam();
    // Offset of Rows (0028,0010) in the dataset, to damage a known element.
    const uint8_t rowsTag[] = {0x28, 0x00, 0x10, 0x00, 'U', 'S'};
    size_t rows = 0;
    for (size_t i = 0; i + sizeof rowsTag < bytes.size(); ++i)
        if (std::equal(rowsTag, rowsTag + sizeof rowsTag, bytes.begin() + i)) rows = i;
    ASSERT_NE(rows, 0u);
    if (!c.patch.empty()) std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + rows + c.at);
    if (c.keep) bytes.resize(c.keep > 1000 ? rows + (c.keep - 1000) : c.keep);
    CDicomFileHolder holder;
    holder.InitFromBuffer(bytes.data(), bytes.size());
    holder.Read();
    EXPECT_TRUE(holder.Status().bad()) << c.fault;
    // Whatever stayed in the holder is its own: the buffer may go now.
    std::fill(bytes.begin(), bytes.end(), 0xEE);
    bytes.clear();
    bytes.shrink_to_fit();
    if (holder.Dataset()) {
        OFString text;
        for (unsigned long i = 0; i < holder.Dataset()->card(); ++i) {
            DcmElement* element = holder.Dataset()->getElement(i);
            if (element && element->isLeaf()) element->getOFStringArray(text);
        }
    }
}

const DamagedCase kDamaged[] = {
    {"CutInsideThePreamble", 60, 0, {}},
    {"CutInsideTheMetaHeader", 150, 0, {}},
    {"CutInsideAnElementValue", 1009, 0, {}},
    {"ValueLengthBeyondTheEnd", 0, 4, {'O', 'B', 0, 0, 0xF0, 0xFF, 0xFF, 0x7F}},
    {"UndefinedLengthOfAPlainElement", 0, 4, {'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
};

INSTANTIATE_TEST_SUITE_P(Objects, DamagedObjectTest, ::testing::ValuesIn(kDamaged),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) {
                             return std::string(info.param.fault);
                         });

TEST(DicomFileHolderCount, LastReleaseDeletesTheHolder) {
    auto* holder = new CDicomFileHolder();
    holder->InitFromDataset(nullptr, nullptr);
    holder->AddRef();
    holder->AddRef();
    EXPECT_EQ(holder->References(), 2);
    holder->Release();
    EXPECT_EQ(holder->References(), 1);
    holder->Release();  // deleted here; the leak checker would see it otherwise
}

TEST(DicomFileHolderNew, NullDatasetGivesAFileThatRefusesEveryEdit) {
    CDicomFileHolder holder;
    holder.InitFromDataset(nullptr, nullptr);
    EXPECT_EQ(holder.File(), nullptr);
    EXPECT_EQ(holder.GetKind(), CDicomFileHolder::kNewFile);
    EXPECT_TRUE(holder.Status().bad());
    EXPECT_TRUE(holder.SetElementText(0x0010, 0x0010, "X", EVR_UNKNOWN).bad());
    EXPECT_TRUE(holder.RemoveDatasetTag(0x0010, 0x0010).bad());
}

// Patient names in several repertoires come out as UTF-8.
class CharacterSetTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharacterSetTest, PatientNameReadsAsUTF8) {
    const CharsetCase& c = GetParam();
    const std::string encoded = IconvEncode(c.utf8, c.iconvName);
    ASSERT_FALSE(encoded.empty());
    DcmFileFormat file;
    file.getDataset()->putAndInsertString(DCM_SpecificCharacterSet, c.specificCharacterSet);
    file.getDataset()->putAndInsertString(DCM_PatientName, (std::string(c.prefix) + encoded).c_str());
    CDicomFileHolder holder;
    holder.InitFromDataset(&file, nullptr);
    const OFCondition converted = holder.ConvertTextToUTF8();
    ASSERT_TRUE(converted.good()) << converted.text();
    EXPECT_EQ(ElementText(holder.FindDicomElement(Key(0x0010, 0x0010))), c.utf8);
}

const CharsetCase kCharsets[] = {
    {"Latin1", "ISO_IR 100", "ISO-8859-1", "", "M\xC3\xBCller^J\xC3\xBCrgen"},
    {"Greek", "ISO_IR 126", "ISO-8859-7", "",
     "\xCE\x94\xCE\xB9\xCE\xBF\xCE\xBD\xCF\x85\xCF\x83\xCE\xB9\xCE\xBF\xCF\x82"},
    {"Cyrillic", "ISO_IR 144", "ISO-8859-5", "",
     "\xD0\x9B\xD1\x8E\xD0\xBA\xD1\x81\xD0\xB5\xD0\xBC\xD0\xB1\xD0\xBE\xD1\x83\xD1\x80\xD0\xB3"},
    // Kanji (ISO 2022 IR 87) is beyond what DCMTK does with the C library's
    // iconv; the single-byte katakana set is within it.
    {"JapaneseKatakana", "ISO_IR 13", "SHIFT_JIS", "", "\xEF\xBE\x94\xEF\xBE\x8F\xEF\xBE\x80\xEF\xBE\x9E"},
    {"Korean", "\\ISO 2022 IR 149", "EUC-KR", "\x1B$)C", "\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99"},
    {"Chinese", "GB18030", "GB18030", "", "\xE7\x8E\x8B\xE5\xB0\x8F\xE4\xB8\x9C"},
};

INSTANTIATE_TEST_SUITE_P(Repertoires, CharacterSetTest, ::testing::ValuesIn(kCharsets),
                         [](const ::testing::TestParamInfo<CharsetCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A JPEG object whose first fragment says "undefined length": the JPEG
// decoder would take that as the fragment's size and scan far past its bytes.
TEST(DicomFileHolderFragments, FragmentOfUndefinedLengthIsRefused) {
    TempDir dir;
    ASSERT_TRUE(MakeImageFile({"j", 8, 8, 1, 8, 1})
                    ->saveFile(dir.Path("o.dcm").c_str(), EXS_LittleEndianExplicit)
                    .good());
    ASSERT_TRUE(RunTool("dcmcjpeg +e1 -ot " + dir.Path("o.dcm") + " " + dir.Path("j.dcm")));
    std::vector<uint8_t> bytes = ReadWholeFile(dir.Path("j.dcm"));
    const uint8_t item[] = {0xFE, 0xFF, 0x00, 0xE0};
    std::vector<size_t> items;
    for (size_t i = 0; i + 8 <= bytes.size(); ++i)
        if (std::equal(item, item + 4, bytes.begin() + i)) items.push_back(i);
    ASSERT_GE(items.size(), 2u);  // offset table, then the fragment
    for (int b = 4; b < 8; ++b) bytes[items[1] + b] = 0xFF;
    CDicomFileHolder holder;
    holder.InitFromBuffer(bytes.data(), bytes.size());
    holder.Read();
    EXPECT_TRUE(holder.Status().bad());
}

}  // namespace

namespace {

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Says(const OFCondition& status, const std::string& part) {
    return std::string(status.text()).find(part) != std::string::npos;
}

// Every way a source reaches the holder: from memory, from a path read on
// demand, and read whole.
std::vector<OFCondition> ReadEveryWay(const std::string& path) {
    std::vector<OFCondition> results;
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    CDicomFileHolder memory;
    memory.InitFromBuffer(bytes.data(), bytes.size());
    memory.Read();
    results.push_back(memory.Status());
    CDicomFileHolder onDemand;
    onDemand.InitFromPath(path);
    onDemand.Read();
    results.push_back(onDemand.Status());
    CDicomFileHolder whole;
    whole.InitFromFile(path, "owner");
    results.push_back(whole.Status());
    return results;
}

// A directory record of `type` in an item of a content sequence, placed
// after what the data set already holds.
void InsertRecordOfType(DcmDataset& d, const std::string& type) {
    auto* content = new DcmSequenceOfItems(DCM_ContentSequence);
    auto* item = new DcmItem();
    auto* records = new DcmSequenceOfItems(DCM_DirectoryRecordSequence);
    auto* record = new DcmItem();
    record->putAndInsertOFStringArray(DCM_DirectoryRecordType, OFString(type.data(), type.size()));
    records->append(record);
    item->insert(records);
    content->append(item);
    d.insert(content);
}

// DCMTK throws from inside its read on this record type; the holder must
// refuse it with its reason, whichever encoding carries it.
TEST(DicomFileHolderMalformed, DirectoryRecordTypeThatMakesDCMTKThrowIsRefused) {
    TempDir dir;
    WriteBytes(dir.Path("fuzzed.dcm"), MalformedDirectoryRecordObject());
    ASSERT_EQ(ReadWholeFile(dir.Path("fuzzed.dcm")).size(), 57u);
    // The same record in DCMTK's own explicit VR files, little and big endian.
    const std::vector<uint8_t> raw = MalformedDirectoryRecordObject();
    const std::string recordType(reinterpret_cast<const char*>(raw.data()) + 24, 33);
    for (const E_TransferSyntax xfer : {EXS_LittleEndianExplicit, EXS_BigEndianExplicit}) {
        DcmFileFormat file;
        auto* sequence = new DcmSequenceOfItems(DCM_DirectoryRecordSequence);
        auto* record = new DcmItem();
        record->putAndInsertOFStringArray(DCM_DirectoryRecordType, OFString(recordType.data(), recordType.size()));
        sequence->append(record);
        file.getDataset()->insert(sequence);
        ASSERT_TRUE(file.saveFile(dir.Path(DcmXfer(xfer).getXferName()).c_str(), xfer).good());
    }
    for (const std::string name : {"fuzzed.dcm", "Little Endian Explicit", "Big Endian Explicit"}) {
        SCOPED_TRACE(name);
        for (const OFCondition& status : ReadEveryWay(dir.Path(name))) {
            EXPECT_TRUE(status.bad());
            EXPECT_TRUE(Says(status, "malformed Directory Record Type (0004,1430)")) << status.text();
        }
    }
}

// The same record nested deep behind 2 MB of bytes full of near misses
// (0x14 bytes, tags of other elements, a record type of fine length) is
// still found; the near misses alone pass.
TEST(DicomFileHolderMalformed, RecordTypeFoundBehindMegabytesOfNearMisses) {
    TempDir dir;
    const std::vector<uint8_t> raw = MalformedDirectoryRecordObject();
    const std::string overlong(reinterpret_cast<const char*>(raw.data()) + 24, 33);
    std::vector<Uint8> nearMisses(2u << 20);
    for (size_t i = 0; i < nearMisses.size(); ++i) nearMisses[i] = static_cast<Uint8>(i * 2654435761u >> 13);
    for (size_t i = 0; i + 16 < nearMisses.size(); i += 4099) {
        const Uint8 nearMiss[] = {0x04, 0x00, 0x30, 0x14, 'C', 'S', 4, 0, 'A', 'B', 'C', 'D', 0x00, 0x04, 0x14, 0x30};
        std::copy(std::begin(nearMiss), std::end(nearMiss), nearMisses.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Megabytes without a single candidate pair.
    std::vector<Uint8> plain(2u << 20);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<Uint8>(0x40 + i % 61);
    const struct {
        bool bad;
        const std::vector<Uint8>* blob;
    } runs[] = {{false, &nearMisses}, {true, &nearMisses}, {false, &plain}, {true, &plain}};
    for (const auto& run : runs) {
        const bool bad = run.bad;
        const std::vector<Uint8>* blobOf = run.blob;
        const std::vector<Uint8>& blob = *blobOf;
        SCOPED_TRACE(bad ? "with the overlong record type" : "near misses only");
        SCOPED_TRACE(blobOf == &plain ? "behind plain bytes" : "behind near misses");
        DcmFileFormat file;
        DcmDataset& d = *file.getDataset();
        ASSERT_TRUE(d.putAndInsertString(DcmTag(0x0009, 0x0010, EVR_LO), "QV TEST").good());
        ASSERT_TRUE(d.putAndInsertUint8Array(DcmTag(0x0009, 0x1000, EVR_OB), blob.data(), blob.size()).good());
        InsertRecordOfType(d, bad ? overlong : "IMAGE");
        const std::string path = dir.Path(std::string(bad ? "bad" : "fine") + (blobOf == &plain ? "-plain.dcm" : ".dcm"));
        ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
        ASSERT_GT(ReadWholeFile(path).size(), 2u << 20);
        for (const OFCondition& status : ReadEveryWay(path)) {
            if (bad)
                EXPECT_TRUE(Says(status, "malformed Directory Record Type (0004,1430)")) << status.text();
            else
                EXPECT_FALSE(Says(status, "malformed Directory Record Type")) << status.text();
        }
    }
}

// The reader takes a file's elements in pieces of a few kilobytes; a record
// type whose tag, length or value is split between two of them is still
// found, in each encoding, and a fine one there still passes.
TEST(DicomFileHolderMalformed, RecordTypeSplitBetweenTheReadersPiecesIsFound) {
    TempDir dir;
    const std::vector<uint8_t> raw = MalformedDirectoryRecordObject();
    const std::string overlong(reinterpret_cast<const char*>(raw.data()) + 24, 33);
    const struct {
        E_TransferSyntax xfer;
        Uint8 tag[4];
    } encodings[] = {{EXS_LittleEndianExplicit, {0x04, 0x00, 0x30, 0x14}},
                     {EXS_BigEndianExplicit, {0x00, 0x04, 0x14, 0x30}},
                     {EXS_LittleEndianImplicit, {0x04, 0x00, 0x30, 0x14}}};
    // The record's tag from 40 bytes before the end of the first 16 KiB to
    // 6 after it, so that every part of the element meets that end once.
    constexpr size_t kPieceEnd = 16 * 1024;
    for (const auto& encoding : encodings) {
        SCOPED_TRACE(DcmXfer(encoding.xfer).getXferName());
        const auto save = [&](size_t padding, bool bad, const std::string& path) {
            DcmFileFormat file;
            DcmDataset& d = *file.getDataset();
            EXPECT_TRUE(d.putAndInsertString(DcmTag(0x0009, 0x0010, EVR_LO), "QV TEST").good());
            // Values short enough for the reader to take in with the elements.
            const std::vector<Uint8> fill(3500, 0x41);
            for (Uint16 e = 0; e < 4; ++e)
                EXPECT_TRUE(d.putAndInsertUint8Array(DcmTag(0x0009, Uint16(0x1000 + e), EVR_OB), fill.data(), fill.size()).good());
            const std::vector<Uint8> pad(CDicomFileHolder::kMaxReadLength, 0x42);
            EXPECT_LE(padding, pad.size());
            EXPECT_TRUE(d.putAndInsertUint8Array(DcmTag(0x0009, 0x1010, EVR_OB), pad.data(), std::min(padding, pad.size())).good());
            // The records in an item of a later sequence, so that they come
            // after the padding.
            InsertRecordOfType(d, bad ? overlong : "IMAGE");
            EXPECT_TRUE(file.saveFile(path.c_str(), encoding.xfer).good());
            const std::vector<uint8_t> bytes = ReadWholeFile(path);
            const auto at = std::search(bytes.begin(), bytes.end(), std::begin(encoding.tag), std::end(encoding.tag));
            return static_cast<size_t>(at - bytes.begin());
        };
        const size_t unpadded = save(0, false, dir.Path("probe.dcm"));
        ASSERT_LT(unpadded + 40, kPieceEnd);
        for (size_t tagAt = kPieceEnd - 40; tagAt <= kPieceEnd + 6; tagAt += 2) {
            for (const bool bad : {true, false}) {
                SCOPED_TRACE("tag at " + std::to_string(tagAt) + (bad ? ", overlong" : ", fine"));
                const std::string path = dir.Path("split.dcm");
                ASSERT_EQ(save(tagAt - unpadded, bad, path), tagAt);
                for (const OFCondition& status : ReadEveryWay(path)) {
                    if (bad)
                        EXPECT_TRUE(Says(status, "malformed Directory Record Type (0004,1430)")) << status.text();
                    else
                        EXPECT_TRUE(status.good()) << status.text();
                }
            }
        }
    }
}

// The bytes of such a record inside a long value (pixel data, a private
// blob) are no element DCMTK reads: the object is read and the value comes
// back whole. In a short value, which is read with the elements, they are
// still refused.
TEST(DicomFileHolderMalformed, RecordTypeBytesInsideALongValueAreNoRecord) {
    TempDir dir;
    const std::vector<uint8_t> raw = MalformedDirectoryRecordObject();
    const std::vector<Uint8> element(raw.begin() + 16, raw.end());  // the record type, tag to value
    for (const size_t length : {size_t{2000}, size_t{8192}, size_t{1} << 20}) {
        SCOPED_TRACE("a value of " + std::to_string(length) + " bytes");
        std::vector<Uint8> blob(length, 0x20);
        std::copy(element.begin(), element.end(), blob.begin() + static_cast<std::ptrdiff_t>(length / 2));
        DcmFileFormat file;
        ASSERT_TRUE(file.getDataset()->putAndInsertString(DcmTag(0x0009, 0x0010, EVR_LO), "QV TEST").good());
        ASSERT_TRUE(file.getDataset()->putAndInsertUint8Array(DcmTag(0x0009, 0x1000, EVR_OB), blob.data(), length).good());
        const std::string path = dir.Path("blob" + std::to_string(length) + ".dcm");
        ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
        const bool readWithTheElements = length <= CDicomFileHolder::kMaxReadLength;
        for (const OFCondition& status : ReadEveryWay(path)) {
            if (readWithTheElements)
                EXPECT_TRUE(Says(status, "malformed Directory Record Type (0004,1430)")) << status.text();
            else
                EXPECT_TRUE(status.good()) << status.text();
        }
        if (readWithTheElements) continue;
        CDicomFileHolder holder;
        holder.InitFromPath(path);
        holder.Read();
        const Uint8* value = nullptr;
        unsigned long got = 0;
        ASSERT_TRUE(holder.Dataset()->findAndGetUint8Array(DcmTagKey(0x0009, 0x1000), value, &got).good());
        ASSERT_EQ(got, length);
        EXPECT_TRUE(std::equal(blob.begin(), blob.end(), value));
    }
}

// DICOMDIRs as DCMTK's dcmmkdir writes them are read as they are, records
// and all.
TEST(DicomFileHolderMalformed, DicomdirMadeByDcmmkdirIsRead) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.Path("IMAGES")));
    for (const TestImageShape& shape : {TestImageShape{"a", 6, 5, 1, 8, 1}, TestImageShape{"b", 4, 4, 3, 8, 2}}) {
        auto file = MakeImageFile(shape);
        ASSERT_TRUE(file->saveFile(dir.Path(std::string("IMAGES/") + (shape.name[0] == 'a' ? "IM1" : "IM2")).c_str(),
                                   EXS_LittleEndianExplicit)
                        .good());
    }
    ASSERT_TRUE(RunTool("cd " + dir.Path("") + " && dcmmkdir -q +I +r IMAGES"));
    for (const OFCondition& status : ReadEveryWay(dir.Path("DICOMDIR"))) EXPECT_TRUE(status.good()) << status.text();
    CDicomFileHolder holder;
    holder.InitFromPath(dir.Path("DICOMDIR"));
    holder.Read();
    DcmSequenceOfItems* records = nullptr;
    ASSERT_TRUE(holder.Dataset()->findAndGetSequence(DCM_DirectoryRecordSequence, records).good());
    EXPECT_GE(records->card(), 4u);  // patient, study, series, images
}

// What DCMTK throws becomes a failure with the exception's text.
TEST(DicomFileHolderMalformed, ExceptionsOfACallBecomeAFailureWithTheirText) {
    const OFCondition thrown = CallDcmtk("reading the object", []() -> OFCondition {
        return std::string("abc").erase(5), EC_Normal;
    });
    EXPECT_TRUE(IsDcmtkThrow(thrown));
    EXPECT_TRUE(Says(thrown, "DCMTK failed reading the object")) << thrown.text();
    EXPECT_TRUE(Says(thrown, "erase")) << thrown.text();
    const OFCondition other = CallDcmtk("decoding", []() -> OFCondition { throw 7; });
    EXPECT_TRUE(IsDcmtkThrow(other));
    const OFCondition fine = CallDcmtk("decoding", [] { return EC_Normal; });
    EXPECT_TRUE(fine.good());
    EXPECT_FALSE(IsDcmtkThrow(EC_CorruptedData));
}

// The reason a source is refused, as the user reads it.
TEST(DicomFileHolderMalformed, RefusalsNameTheirReason) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.Path("folder")));
    const std::string text = "This is a text file, not an image.\n";
    WriteBytes(dir.Path("notes.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    for (const OFCondition& status : ReadEveryWay(dir.Path("notes.txt")))
        EXPECT_TRUE(Says(status, "not a DICOM file")) << status.text();
    CDicomFileHolder folder;
    folder.InitFromPath(dir.Path("folder"));
    EXPECT_TRUE(Says(folder.Status(), "is a folder")) << folder.Status().text();
    CDicomFileHolder whole;
    whole.InitFromFile(dir.Path("folder"), "owner");
    EXPECT_TRUE(Says(whole.Status(), "is a folder")) << whole.Status().text();
}

// A file is read once into memory: long values are still loaded on first
// use, from those bytes, so they (and a copy's) outlive the file itself; a
// file that is not there says why.
TEST_F(DicomFileHolderTest, LongValuesOfAFileOutliveTheFile) {
    const std::string path = SaveSample("once.dcm", 100);
    CDicomFileHolder holder;
    holder.InitFromPath(path);
    holder.Read();
    ASSERT_TRUE(holder.Status().good()) << holder.Status().text();
    ASSERT_EQ(std::remove(path.c_str()), 0);
    DcmFileFormat copy(*holder.File());
    const std::vector<uint16_t> expected = MakeSamples({"s", 100, 100, 1, 8, 1});
    for (DcmDataset* dataset : {holder.Dataset(), copy.getDataset()}) {
        const Uint8* pixels = nullptr;
        unsigned long length = 0;
        ASSERT_TRUE(dataset->findAndGetUint8Array(DCM_PixelData, pixels, &length).good());
        ASSERT_EQ(length, 10000u);
        EXPECT_EQ(pixels[4321], expected[4321]);
        EXPECT_EQ(pixels[9999], expected[9999]);
    }
    CDicomFileHolder missing;
    missing.InitFromPath(path);
    EXPECT_TRUE(Says(missing.Status(), "No such file")) << missing.Status().text();
}

}  // namespace
