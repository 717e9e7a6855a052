// qvdepth's texts and shared volumes: the extension text both ways, the
// state lines, the volumes its windows share, its presets and keys.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plugins/volume/ExstText.h"
#include "plugins/volume/StateProperty.h"
#include "plugins/volume/VolumeShares.h"

namespace qvdepth {
namespace {

// Pairs come out sorted by their numbers, not in the order of adding: (2, 0) goes in first and is
// written last, and the second (0, 1) leaves no trace. An empty table gives an empty text rather
// than empty brackets.
TEST(ExstText, PairsAreWrittenInOrderOnceEach) {
  SExstTables t;
  EXPECT_EQ(WriteExstPairs(t), "");
  AddExstPair(t, 2, 0);
  AddExstPair(t, 0, 1);
  AddExstPair(t, 0, 1);
  EXPECT_EQ(WriteExstPairs(t), "(EXST 0 1 2 0)");
  // Numbers sort as signed values, so a pair starting with -1 leads the list.
  AddExstPair(t, -1, -3);
  EXPECT_EQ(WriteExstPairs(t), "(EXST -1 -3 0 1 2 0)");
  ClearExstPairs(t);
  EXPECT_EQ(WriteExstPairs(t), "");
}

TEST(ExstText, IncomingTablesMapOldPairsToNewOnes) {
  using Map = std::map<SGroupPair, SGroupPair>;
  // Four numbers make one entry, the old pair and then the new one. When (1, 2) comes twice, the
  // later target (5, 6) wins. The fifth number in the third row starts an entry that never fills
  // and is dropped. Of two extensions in one text only the first counts.
  const struct {
    const char* text;
    Map table;
  } cases[] = {
      {"(EXST 0 1 3 2)", {{{0, 1}, {3, 2}}}},
      {"(EXST 1 2 3 4 1 2 5 6)", {{{1, 2}, {5, 6}}}},
      {"(EXST 0 1 2 3 4)", {{{0, 1}, {2, 3}}}},
      {"(EXST 1 2 x 3 4)", {}},
      {"(EXST -1 -2 -3 -4)", {{{-1, -2}, {-3, -4}}}},
      {"no extension here", {}},
      {"(EXST 0 1 2 3) (EXST 5 5 6 6)", {{{0, 1}, {2, 3}}}},
  };
  for (const auto& c : cases) {
    SExstTables t;
    // The entry put in beforehand shows that a parse replaces the table instead of adding to it;
    // even a text without an extension empties it.
    t.remap[{9, 9}] = {8, 8};
    ParseExstPairs(t, c.text);
    EXPECT_EQ(t.remap, c.table) << c.text;
  }
  // A null or empty text, unlike one that merely has no extension, leaves the earlier table alone.
  // A pair the table does not know maps to itself.
  SExstTables kept;
  kept.remap[{9, 9}] = {8, 8};
  ParseExstPairs(kept, nullptr);
  ParseExstPairs(kept, "");
  EXPECT_EQ(kept.remap.size(), 1u);
  EXPECT_EQ(MappedExstPair(kept, 9, 9), (SGroupPair{8, 8}));
  EXPECT_EQ(MappedExstPair(kept, 1, 2), (SGroupPair{1, 2}));
}

TEST(StateText, LinesSplitAndJoinAsWritten) {
  // Splitting gives one entry more than there are newlines, while joining ends every entry with
  // one. So the round trip is not exact: "a\nb\n" has a third, empty entry and comes back one
  // newline longer.
  const struct {
    const char* text;
    std::vector<std::string> entries;
    std::string joined;
  } cases[] = {
      {"a\nb", {"a", "b"}, "a\nb\n"},
      {"a\nb\n", {"a", "b", ""}, "a\nb\n\n"},
      {"", {""}, "\n"},
  };
  for (const auto& c : cases) {
    CStateProperty p(c.text);
    EXPECT_EQ(p.entries, c.entries);
    EXPECT_EQ(p.GetText(), c.joined);
  }
  // Null gives no entries at all, whereas the empty text above gives one empty entry.
  EXPECT_TRUE(CStateProperty(nullptr).entries.empty());
}

TEST(StateText, AWindowsStateReadsBackAndBadLinesAreSkipped) {
  SWindowState s;
  s.preset = 32861;
  // This volume is written as an images line, its slot followed by its image ids; the next,
  // without ids, becomes a group line with slot, study and group.
  s.volumes.push_back({0, true, {"1.2.3/4", "1.2.3/5"}, -1, -1});
  s.volumes.push_back({3, false, {}, 1, 2});
  s.annotations = {"distance 1 2 3 4 5 6"};
  const std::string text = WriteWindowState(s);
  EXPECT_EQ(text, "view 32861\nimages 0 1.2.3/4 1.2.3/5\ngroup 3 1 2\nannotation 0 distance 1 2 3 4 5 6\n");
  SWindowState back;
  ASSERT_TRUE(ReadWindowState(text.c_str(), back));
  EXPECT_EQ(back.preset, 32861);
  ASSERT_EQ(back.volumes.size(), 2u);
  EXPECT_EQ(back.volumes[0].imageIds, s.volumes[0].imageIds);
  EXPECT_EQ(back.volumes[1].study, 1);
  EXPECT_EQ(back.volumes[1].group, 2);
  EXPECT_EQ(back.annotations, s.annotations);
  // Slots outside 0-15, numbers that are none, empty image lists, unknown keys.
  SWindowState bad;
  // No line here is usable, so the result is false. The long text below shows that one good line
  // is enough for true, whatever follows it.
  EXPECT_FALSE(ReadWindowState("images 16 a\ngroup -1 0 0\ngroup 2 x 1\nimages 4\nmystery 1\n"
                               "group 99999999999 0 0\n", bad));
  EXPECT_TRUE(bad.volumes.empty());
  EXPECT_FALSE(ReadWindowState(nullptr, bad));
  // A text longer than a state may be is read up to its bound.
  std::string huge = "view 32862\n" + std::string(kMaxStateText * 2, 'x');
  // Twice the bound in filler makes the text too long whatever the bound is, and the view line
  // still counts because it stands before the cut.
  EXPECT_TRUE(ReadWindowState(huge.c_str(), bad));
  EXPECT_EQ(bad.preset, 32862);
}

TEST(StateText, TheTileLineKeepsKindSlabAndDepthsAndRefusesWhatIsNone) {
  SWindowState s;
  s.hasTile = true;
  s.tile = {2, 1, 10.0f, -3.25f};
  const std::string text = WriteWindowState(s);
  EXPECT_EQ(text, "tile 2 1 10 -3.25\n");
  SWindowState back;
  ASSERT_TRUE(ReadWindowState(text.c_str(), back));
  EXPECT_TRUE(back.hasTile);
  EXPECT_EQ(back.tile, s.tile);
  // Kind 3 and slab 3 are one past the last values. The third number may not be negative, though
  // the fourth may, as -3.25 above shows. 1e300 does not fit a float, and both a missing number
  // and trailing letters spoil the whole line.
  for (const char* bad : {"tile 3 1 10 0", "tile 0 3 10 0", "tile 0 1 -1 0", "tile 0 1 nan 0", "tile 0 1 1e300 0",
                          "tile 0 1 10", "tile 0 1 10 5x"}) {
    SWindowState none;
    EXPECT_FALSE(ReadWindowState(bad, none)) << bad;
    EXPECT_FALSE(none.hasTile) << bad;
  }
}

TEST(StateText, TheCameraLineKeepsWhereTheTileLooksFromAndRefusesBrokenAxes) {
  SWindowState s;
  s.hasCamera = true;
  s.camera = {{-12.5f, 40.0f, 1e-3f}, {0.6f, 0.8f, 0}, {0, 0, -1}, 88.25f, 3.5f, -0.75f};
  const std::string text = WriteWindowState(s);
  // Nine significant digits are enough to bring any finite float back exactly, which the
  // comparison of the whole camera below relies on; 0.6f therefore appears as 0.600000024.
  EXPECT_EQ(text, "camera -12.5 40 0.00100000005 0.600000024 0.800000012 0 0 0 -1 88.25 3.5 -0.75\n");
  SWindowState back;
  ASSERT_TRUE(ReadWindowState(text.c_str(), back));
  ASSERT_TRUE(back.hasCamera);
  EXPECT_EQ(back.camera, s.camera);
  // The line needs twelve numbers: a position, two axes of three numbers each, the extent and two
  // for the window; the last row has eleven. Axes (1, 0, 0) and (1, 0.2, 0) are about 11 degrees
  // apart, too close to be accepted.
  for (const char* bad : {"camera 0 0 0 1 0 0 0 1 0 0 1 0",        // no extent
                          "camera 0 0 0 1 0 0 0 1 0 10 0 0",       // no window
                          "camera 0 0 0 1 0 0 1 0.2 0 10 1 0",     // nearly parallel
                          "camera 0 0 0 0 0 0 0 1 0 10 1 0",       // no axis
                          "camera 0 0 0 1 0 0 0 9 0 10 1 0",       // too long
                          "camera 0 0 nan 1 0 0 0 1 0 10 1 0", "camera 0 0 0 1 0 0 0 1 0 10 1"}) {
    SWindowState none;
    EXPECT_FALSE(ReadWindowState(bad, none)) << bad;
    EXPECT_FALSE(none.hasCamera) << bad;
  }
}

// The viewer's volume calls, counted.
struct FakeHost {
  // Static because the host calls get no object to keep counts in. They outlive a test, so a test
  // that reads them has to reset them first.
  static inline int made = 0, released = 0;
  static inline std::vector<std::string> prioritized;
  static SVolumeData* Create(int count, const char* const* ids, int flags) {
    EXPECT_EQ(flags, kVolumeAnyDirection | kVolumeGeometryOnly | kVolumeMixedRescale);
    if (count < 2) return nullptr;
    auto* v = new SVolumeData;
    v->sliceCount = count;
    v->imageIds = new char*[static_cast<size_t>(count)];
    // The volume keeps its own copies of the ids, made with strdup and therefore given back with
    // free, while the array and the record go through delete.
    for (int i = 0; i < count; ++i) v->imageIds[i] = strdup(ids[i]);
    ++made;
    return v;
  }
  static void Release(SVolumeData* v) {
    for (int i = 0; i < v->sliceCount; ++i) free(v->imageIds[i]);
    delete[] v->imageIds;
    delete v;
    ++released;
  }
  static void Prioritize(const char* id) { prioritized.emplace_back(id); }
};

TEST(SharedVolumes, OneOrderedImageListIsOneRecordCountedByReference) {
  FakeHost::made = FakeHost::released = 0;
  FakeHost::prioritized.clear();
  SVolumeHostCalls calls{FakeHost::Create, FakeHost::Release, FakeHost::Prioritize};
  CVolumeShares shares(calls);
  const std::vector<std::string> series{"a", "b", "c"}, reversed{"c", "b", "a"};
  CPluginVolumeData* first = shares.AcquireVolume(series);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(FakeHost::prioritized, series);
  CPluginVolumeData* again = shares.AcquireVolume(series);
  EXPECT_EQ(again, first);
  EXPECT_EQ(first->References(), 2);
  // The second request builds a host volume too; since its list is already known, that volume is
  // released and the first record gains a reference.
  EXPECT_EQ(FakeHost::released, 1) << "the second host volume goes at once";
  // Order is part of a list's identity: the same three images reversed make a second record.
  CPluginVolumeData* other = shares.AcquireVolume(reversed);
  EXPECT_NE(other, first);
  EXPECT_EQ(shares.Count(), 2u);
  EXPECT_STREQ(other->FirstImageId(0), "c");
  EXPECT_EQ(other->FirstImageId(3), nullptr);
  // The host refuses fewer than two images. The caller then gets null and no record is listed, so
  // the count is still 2 below.
  EXPECT_EQ(shares.AcquireVolume({"lone"}), nullptr);
  // Released twice, freed once; a record not listed is ignored.
  shares.ReleaseVolume(first);
  EXPECT_EQ(shares.Count(), 2u);
  shares.ReleaseVolume(first);
  EXPECT_EQ(shares.Count(), 1u);
  // One release was the duplicate's, the other came with the last reference to the first record.
  EXPECT_EQ(FakeHost::released, 2);
  // This address belongs to no record, so ReleaseVolume must look for the pointer in its list
  // before reading anything through it.
  CPluginVolumeData* stranger = reinterpret_cast<CPluginVolumeData*>(&shares);
  shares.ReleaseVolume(stranger);
  shares.ReleaseVolume(nullptr);
  EXPECT_EQ(shares.Count(), 1u);
}

TEST(DepthCommands, TheFiveViewsAndTheKeysThePluginTakes) {
  const struct {
    int command;
    const char* text;
    ETileKind kind;
    ESlabMode slab;
  } views[] = {{32860, "3D DVR", ETileKind::Dvr, ESlabMode::Full},
               {32861, "3D MIP", ETileKind::Mip, ESlabMode::Full},
               {32862, "2D Axial", ETileKind::Avg, ESlabMode::Planar},
               {32863, "2D Coronal", ETileKind::Avg, ESlabMode::Planar},
               {32864, "2D Sagittal", ETileKind::Avg, ESlabMode::Planar}};
  for (const auto& v : views) {
    const SViewPreset* p = FindViewPreset(v.command);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->text, v.text);
    EXPECT_EQ(p->kind, v.kind);
    EXPECT_EQ(p->slab, v.slab);
  }
  EXPECT_EQ(FindViewPreset(0), nullptr);
  // Modifiers have to match as a set: 0x2D is taken with Ctrl alone or Shift alone, but not with
  // both.
  const struct {
    unsigned key;
    bool ctrl, alt, shift, taken;
  } keys[] = {
      {0x21, false, false, false, true}, {0x21, true, false, false, false}, {'3', false, false, false, true},
      {'8', false, false, false, false}, {'M', false, false, false, true},  {'C', true, false, false, true},
      {'C', false, false, true, false},  {'N', false, false, false, false}, {'N', true, false, false, true},
      {0x08, false, true, false, true},  {0x08, false, false, false, false}, {0x2D, true, false, false, true},
      {0x2D, false, false, true, true},  {0x2D, true, false, true, false},  {0x2E, false, false, true, true},
      {0x75, false, false, true, true},  {0x75, true, false, false, false}, {'Q', false, false, false, false},
  };
  for (const auto& k : keys)
    EXPECT_EQ(HasAcceleratorKey(k.key, k.ctrl, k.alt, k.shift), k.taken) << k.key << k.ctrl << k.alt << k.shift;
}

}  // namespace
}  // namespace qvdepth
