/*
 * Checks how the tag parser picks the elements of a dataset and dispatches them to handlers. A
 * typical test registers tags in a list, may add elements to the small fixture dataset, parses it
 * and compares the recorded calls as text. Handlers reach that record through the parser's user
 * data. A recorded call carries the element's index, so the expected strings also pin down the
 * parser's counting and order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "dicom/DicomTagParser2.h"

namespace {

using Calls = std::vector<std::string>;

// Gives one call as text, such as "A (0010,0020) #2"; hex digits in the tag come out in lower
// case.
std::string Describe(const char* handler, CDicomTagParser2& parser) {
    return std::string(handler) + " " + parser.CurrentElement()->getTag().toString().c_str() + " #" +
           std::to_string(parser.Index());
}
void HandlerA(CDicomTagParser2& p) {
    static_cast<Calls*>(p.UserData())->push_back(Describe("A", p));
}
void HandlerB(CDicomTagParser2& p) {
    static_cast<Calls*>(p.UserData())->push_back(Describe("B", p));
}
void RecordAndRemove(CDicomTagParser2& p) {
    // Describe reads the current element, so the call is recorded before that element is removed.
    HandlerA(p);
    p.RemoveCurrent();
}
bool RejectPatientName(CDicomTagParser2& p) {
    return DcmTagKey(p.CurrentElement()->getTag()) != DCM_PatientName;
}

// The fixture elements have index 0 for Modality, 1 for PatientName, 2 for PatientID and 3 for
// Rows. An element added by a test shifts those that sort after it, and the expected strings must
// follow.
class DicomTagParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataset.putAndInsertString(DCM_Modality, "CT");           // (0008,0060)
        dataset.putAndInsertString(DCM_PatientName, "Doe^Jane");  // (0010,0010)
        dataset.putAndInsertString(DCM_PatientID, "42");          // (0010,0020)
        dataset.putAndInsertUint16(DCM_Rows, 4);                  // (0028,0010)
    }
    // Handlers get the address of the local record as user data, so each run starts empty and a
    // test can parse twice.
    Calls Run(const SDicomTagGroupList& list, ElementFilter filter = AcceptEveryElement) {
        Calls calls;
        parser.Parse(&dataset, &calls, list, filter);
        return calls;
    }
    // The VR is passed explicitly because a private key has no standard dictionary entry to supply
    // it. A failed assertion leaves only this helper; the calling test goes on, marked as failed.
    void PutPrivate(uint16_t group, uint16_t element, const char* text) {
        ASSERT_TRUE(dataset.putAndInsertString(DcmTag(DcmTagKey(group, element), EVR_LO), text).good());
    }
    DcmDataset dataset;
    CDicomTagParser2 parser;
    SDicomTagGroupList list;
};

TEST_F(DicomTagParserTest, OnlyRegisteredElementsReachHandlers) {
    ASSERT_TRUE(list.AddTag(DCM_PatientID, HandlerA, nullptr, SDicomTagGroupList::kOneTag));
    ASSERT_TRUE(list.AddTag(DCM_Rows, HandlerA, nullptr, SDicomTagGroupList::kOneTag));
    EXPECT_EQ(Run(list), (Calls{"A (0010,0020) #2", "A (0028,0010) #3"}));
    SDicomTagGroupList unrelated;
    ASSERT_TRUE(unrelated.AddTag(DCM_StudyDate, HandlerA, nullptr, SDicomTagGroupList::kOneTag));
    EXPECT_TRUE(Run(unrelated).empty());
    EXPECT_EQ(dataset.card(), 4u);
}

TEST_F(DicomTagParserTest, FilteredElementsReachNoHandler) {
    ASSERT_TRUE(list.AddTag(DCM_PatientName, HandlerA, nullptr, SDicomTagGroupList::kOneTag));
    ASSERT_TRUE(list.AddTag(DCM_PatientID, HandlerA, nullptr, SDicomTagGroupList::kOneTag));
    // PatientID keeps index 2: the rejected PatientName before it still counts.
    EXPECT_EQ(Run(list, RejectPatientName), (Calls{"A (0010,0020) #2"}));
}

TEST_F(DicomTagParserTest, RemovedElementIsDeletedAndTheNextKeepsItsIndex) {
    ASSERT_TRUE(list.AddTag(DCM_PatientName, RecordAndRemove, nullptr, SDicomTagGroupList::kOneTag));
    ASSERT_TRUE(list.AddTag(DCM_PatientID, HandlerB, nullptr, SDicomTagGroupList::kOneTag));
    // Removing PatientName at 1 moves PatientID down from 2 to 1, so the parser has to stay on
    // index 1 or it would skip an element.
    EXPECT_EQ(Run(list), (Calls{"A (0010,0010) #1", "B (0010,0020) #1"}));
    EXPECT_FALSE(dataset.tagExists(DCM_PatientName));
    // Again: the same calls, less those of the removed element.
    EXPECT_EQ(Run(list), (Calls{"B (0010,0020) #1"}));
}

TEST_F(DicomTagParserTest, IconImageSequenceIsDropped) {
    DcmItem* icon = nullptr;
    // Item number -2 makes DCMTK append a new item, creating the sequence if it is absent.
    ASSERT_TRUE(dataset.findOrCreateSequenceItem(DCM_IconImageSequence, icon, -2).good());
    ASSERT_TRUE(
        list.AddTag(DCM_IconImageSequence, RemoveCurrentHandler, nullptr, SDicomTagGroupList::kOneTag));
    Run(list);
    EXPECT_FALSE(dataset.tagExists(DCM_IconImageSequence));
}

TEST_F(DicomTagParserTest, TwoRangesOfOneElementRunInRegistrationOrder) {
    ASSERT_TRUE(list.AddTag(DCM_Rows, HandlerB, nullptr, SDicomTagGroupList::kOneTag));
    ASSERT_TRUE(list.AddTag(DCM_Rows, HandlerA, nullptr, SDicomTagGroupList::kOneTag));
    ASSERT_TRUE(list.AddTag(DCM_Modality, HandlerA, nullptr, SDicomTagGroupList::kOneTag));
    // Dataset order comes first, so Modality leads though registered last. On Rows, B precedes A
    // by registration, and both see the same index.
    EXPECT_EQ(Run(list), (Calls{"A (0008,0060) #0", "B (0028,0010) #3", "A (0028,0010) #3"}));
}

TEST_F(DicomTagParserTest, PrivateElementsOfTheBoundCreatorOnly) {
    constexpr const char* kCreator = "QV group A";
    // Registered elements give only the low byte. The creator at (F215,0010) reserves block 10, so
    // 0x0011 matches 0x1011, while 0x1111 belongs to the creator at 0x0011. The two creator
    // elements take indices 4 and 5, hence 6 and 7 below.
    ASSERT_TRUE(list.AddTag(DcmTagKey(0xF215, 0x0011), HandlerA, kCreator, SDicomTagGroupList::kOneTag));
    ASSERT_TRUE(list.AddTag(DcmTagKey(0xF215, 0x001D), HandlerB, kCreator, SDicomTagGroupList::kOneTag));
    PutPrivate(0xF215, 0x0010, kCreator);
    PutPrivate(0xF215, 0x0011, "SOMEONE ELSE");
    PutPrivate(0xF215, 0x1011, "1");
    PutPrivate(0xF215, 0x101D, "2");
    PutPrivate(0xF215, 0x1111, "other block");
    PutPrivate(0xF217, 0x0010, kCreator);  // same creator, another group
    PutPrivate(0xF217, 0x1011, "other group");
    EXPECT_EQ(Run(list), (Calls{"A (f215,1011) #6", "B (f215,101d) #7"}));
}

TEST_F(DicomTagParserTest, LastCreatorElementOfTheTextBinds) {
    constexpr const char* kCreator = "QV group A";
    // The block byte given here does not fix the block: the low byte 0x11 is matched in block 12,
    // where the later creator binds it.
    ASSERT_TRUE(list.AddTag(DcmTagKey(0xF215, 0x1011), HandlerA, kCreator, SDicomTagGroupList::kOneTag));
    PutPrivate(0xF215, 0x0010, kCreator);
    PutPrivate(0xF215, 0x0012, kCreator);
    PutPrivate(0xF215, 0x1011, "block 10");
    PutPrivate(0xF215, 0x1211, "block 12");
    EXPECT_EQ(Run(list), (Calls{"A (f215,1211) #7"}));
}

// Elements outside the span still take an index: (6001,0010) holds 5, so group 0x6002 starts at 6.
TEST_F(DicomTagParserTest, OverlayRegistrationSpansTheEvenRepeatingGroups) {
    ASSERT_TRUE(
        list.AddTag(DcmTagKey(0x6000, 0x0010), HandlerA, nullptr, SDicomTagGroupList::kOverlayGroups));
    ASSERT_TRUE(
        list.AddTag(DcmTagKey(0x6000, 0x3000), HandlerB, nullptr, SDicomTagGroupList::kOverlayGroups));
    dataset.putAndInsertUint16(DcmTagKey(0x6000, 0x0010), 8);
    ASSERT_TRUE(
        dataset.putAndInsertUint16(DcmTag(DcmTagKey(0x6001, 0x0010), EVR_US), 8).good());  // odd: private
    dataset.putAndInsertUint16(DcmTagKey(0x6002, 0x0010), 8);
    dataset.putAndInsertUint8Array(DcmTagKey(0x6002, 0x3000), reinterpret_cast<const Uint8*>("ab"), 2);
    dataset.putAndInsertUint16(DcmTagKey(0x6100, 0x0010), 8);  // beyond the span
    EXPECT_EQ(Run(list), (Calls{"A (6000,0010) #4", "A (6002,0010) #6", "B (6002,3000) #7"}));
}

TEST_F(DicomTagParserTest, RegistrationsKeepNodesSortedAndDisjoint) {
    ASSERT_TRUE(list.AddTag(DCM_Rows, HandlerA, nullptr, SDicomTagGroupList::kOneTag));
    ASSERT_TRUE(list.AddTag(DCM_Modality, HandlerA, nullptr, SDicomTagGroupList::kOneTag));
    ASSERT_TRUE(
        list.AddTag(DcmTagKey(0x6000, 0x0010), HandlerA, nullptr, SDicomTagGroupList::kOverlayGroups));
    EXPECT_FALSE(list.AddTag(DcmTagKey(0x6002, 0x0010), HandlerA, nullptr, SDicomTagGroupList::kOneTag))
        << "a node inside the overlay span would overlap it in part";
    ASSERT_TRUE(list.AddTag(DcmTagKey(0xF215, 0x0011), HandlerA, "QV group A", SDicomTagGroupList::kOneTag));
    EXPECT_FALSE(list.AddTag(DcmTagKey(0xF215, 0x0012), HandlerA, "OTHER", SDicomTagGroupList::kOneTag));
    const auto& nodes = list.Nodes();
    // One node for each accepted registration, although they were added out of tag order; the two
    // refused ones leave none.
    ASSERT_EQ(nodes.size(), 4u);
    for (size_t i = 1; i < nodes.size(); ++i) EXPECT_LE(nodes[i - 1]->end, nodes[i]->start);
    list.Clear();
    EXPECT_TRUE(list.Nodes().empty());
}

TEST_F(DicomTagParserTest, HandlerMayParseTheItemsOfASequence) {
    DcmItem* item = nullptr;
    ASSERT_TRUE(dataset.findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2).good());
    item->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.3");
    // Static storage lets the captureless lambda use the list; Clear drops registrations from an
    // earlier run in the same process.
    static SDicomTagGroupList inner;
    inner.Clear();
    ASSERT_TRUE(inner.AddTag(DCM_ReferencedSOPInstanceUID, HandlerB, nullptr, SDicomTagGroupList::kOneTag));
    auto nested = [](CDicomTagParser2& p) {
        auto* sequence = static_cast<DcmSequenceOfItems*>(p.CurrentElement());
        for (unsigned long i = 0; i < sequence->card(); ++i) {
            // A separate parser per item leaves the outer parser's current element and index
            // alone.
            CDicomTagParser2 itemParser;
            itemParser.Parse(sequence->getItem(i), p.UserData(), inner);
        }
    };
    ASSERT_TRUE(list.AddTag(DCM_ReferencedImageSequence, nested, nullptr, SDicomTagGroupList::kOneTag));
    ASSERT_TRUE(list.AddTag(DCM_PatientID, HandlerA, nullptr, SDicomTagGroupList::kOneTag));
    // The nested element is first in its item, hence #0. The sequence (0008,1140) sorts in at
    // index 1, which moves PatientID from 2 to 3.
    EXPECT_EQ(Run(list), (Calls{"B (0008,1155) #0", "A (0010,0020) #3"}));
}

}  // namespace
