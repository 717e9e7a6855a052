/*
 * Builds small dataset items with a lookup table descriptor and its data and checks what ReadLUT
 * makes of them. The table of cases covers counts, signs, bit depths and absent elements with one
 * word per entry; a separate test covers 8-bit entries packed into words. A failure must return
 * the expected condition and an empty table.
 */
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include "dicom/LUTDescriptor.h"

namespace {

struct LUTCase {
    const char* name;
    // The three words are the entry count, the first mapped input value and the bits per entry.
    std::vector<Uint16> descriptor;  // empty: no descriptor
    size_t dataWords;                // data words 0, 1, 2 … (value = index)
    // Whether the second word is read as signed: 0xFC00 is then -1024, otherwise 64512.
    bool signedFirst;
    OFCondition expected;
    uint32_t entries;
    int32_t firstMapped;
};

class LUTDescriptorTest : public ::testing::TestWithParam<LUTCase> {};

TEST_P(LUTDescriptorTest, DescriptorAndDataAgree) {
    const LUTCase& c = GetParam();
    DcmItem item;
    // An absent descriptor gives EC_TagNotFound, unlike a damaged one, so it must be left out and
    // not written empty.
    if (!c.descriptor.empty()) {
        ASSERT_TRUE(item.putAndInsertUint16Array(DCM_LUTDescriptor, c.descriptor.data(),
                                                 static_cast<unsigned long>(c.descriptor.size()))
                        .good());
    }
    std::vector<Uint16> data(c.dataWords);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<Uint16>(i);
    // With 0 words the element is left out. ReadLUT is then expected to report corrupted data,
    // because the descriptor promised entries.
    if (!data.empty()) {
        // The dictionary allows more than one VR for this tag, so the test states OW itself.
        ASSERT_TRUE(item.putAndInsertUint16Array(DcmTag(DCM_LUTData, EVR_OW), data.data(),
                                                 static_cast<unsigned long>(data.size()))
                        .good());
    }
    LUTDescriptor descriptor;
    std::vector<uint16_t> values;
    std::string why;
    const OFCondition status =
        ReadLUT(item, DCM_LUTDescriptor, DCM_LUTData, c.signedFirst, descriptor, values, &why);
    EXPECT_EQ(status, c.expected) << why;
    if (status.good()) {
        EXPECT_EQ(descriptor.entries, c.entries);
        EXPECT_EQ(values.size(), c.entries);
        EXPECT_EQ(descriptor.firstMapped, c.firstMapped);
        // Each value equals its index, so the last one shows that the table was read to its end:
        // 65535 for 65536 entries.
        EXPECT_EQ(values.back(), static_cast<uint16_t>(c.entries - 1));
    } else {
        EXPECT_TRUE(values.empty());
    }
}

// A 16-bit count cannot hold 65536, so 0 stands for it; 256 words are then far too few. One word
// less than the count, 4095 for 4096, is refused as well.
const LUTCase kLUTCases[] = {
    {"EntryCountZeroMeansAllOf65536", {0, 0, 16}, 65536, false, EC_Normal, 65536, 0},
    {"EntryCountZeroWithAShortTable", {0, 0, 16}, 256, false, EC_CorruptedData, 0, 0},
    {"PlainTable", {4096, 0, 12}, 4096, false, EC_Normal, 4096, 0},
    {"SignedFirstMappedValue", {4096, 0xFC00, 12}, 4096, true, EC_Normal, 4096, -1024},
    {"UnsignedFirstMappedValue", {4096, 0xFC00, 12}, 4096, false, EC_Normal, 4096, 0xFC00},
    {"DataShorterThanTheEntries", {4096, 0, 12}, 4095, false, EC_CorruptedData, 0, 0},
    {"NoData", {16, 0, 12}, 0, false, EC_CorruptedData, 0, 0},
    {"BitsZero", {16, 0, 0}, 16, false, EC_CorruptedData, 0, 0},
    {"BitsAboveSixteen", {16, 0, 17}, 16, false, EC_CorruptedData, 0, 0},
    {"TwoValuesOnly", {16, 0}, 16, false, EC_CorruptedData, 0, 0},
    {"NoDescriptor", {}, 16, false, EC_TagNotFound, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Tables, LUTDescriptorTest, ::testing::ValuesIn(kLUTCases),
                         [](const ::testing::TestParamInfo<LUTCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LUTDescriptorPacked, EightBitEntriesPackedTwoToAWord) {
    DcmItem item;
    const Uint16 descriptor[] = {4, 0, 8};
    // The low byte comes first, so 0x0201 gives 1 and then 2. Two words are enough for four
    // entries here, and a check of the data length has to allow for that.
    const Uint16 packed[] = {0x0201, 0x0403};
    ASSERT_TRUE(item.putAndInsertUint16Array(DCM_RedPaletteColorLookupTableDescriptor, descriptor, 3).good());
    ASSERT_TRUE(item.putAndInsertUint16Array(DCM_RedPaletteColorLookupTableData, packed, 2).good());
    LUTDescriptor out;
    std::vector<uint16_t> values;
    ASSERT_TRUE(ReadLUT(item, DCM_RedPaletteColorLookupTableDescriptor, DCM_RedPaletteColorLookupTableData,
                        false, out, values)
                    .good());
    EXPECT_EQ(values, (std::vector<uint16_t>{1, 2, 3, 4}));
}

}  // namespace
