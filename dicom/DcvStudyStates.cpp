// The study's presentation states with their virtual groups, the series
// operations the user asks for, and the names of its local report files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/ImageRecordServices.h"
#include "dicom/PSData.h"
#include "dicom/ReportFigures.h"
#include "dicom/SortedImagesList.h"
#include "dicom/StudyReport.h"
#include "settings/SectionHold.h"
#include "dicom/StudyModelServices.h"
#include "platform/Folders.h"
#include "settings/TextCase.h"
#include "settings/TextHelpers.h"

namespace {

// A label without its "#%03d " numbering prefix.
std::string WithoutNumber(const std::string& label) {
    // "#003 Chest" loses five characters and gives "Chest"; "# Chest" has a space after the sign
    // and loses two. Labels of one or two characters, or without the sign, come back whole.
    if (label.size() <= 2 || label[0] != '#') return label;
    return label.substr(label.size() < 6 || label[1] == ' ' ? 2 : 5);
}

bool FileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// A virtual group holds a count on each image it shows; they go first, so
// that the group's release finds nothing to wait for.
void EmptyVirtualGroup(CDcvGroup* group) {
    for (CDcvImage* image : group->GetImages())
        if (image) group->RemoveImage(image);
}

}  // namespace

// The UID becomes part of a file name in GetReportFilePath and GetDictationFilePath. Since only
// digits and single inner dots pass, it cannot bring in a slash or "..".
bool IsValidUid(const std::string& uid) {
    if (uid.empty() || uid.size() > 64 || uid.front() == '.' || uid.back() == '.') return false;
    for (size_t i = 0; i < uid.size(); ++i) {
        const char c = uid[i];
        if (c == '.') {
            // Reading uid[i + 1] stays inside the text, because a dot in last place was refused
            // above.
            if (uid[i + 1] == '.') return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The trailing slash lets callers append a file name directly.
std::string GetReportFolder() { return folders::ReportDataFolder().string() + "/"; }

// ---- presentation states

void CDcvStudy::ReleaseStudyStates() {
    // States and dataset are moved out under the lock and destroyed after it is released, so that
    // their destructors do not run while the study is locked.
    std::vector<std::unique_ptr<CPSData>> states;
    std::vector<CDcvGroup*> virtualGroups;
    CDicomFileHolder* information = nullptr;
    {
        CSectionHold hold(m_lock);
        states.swap(m_presentationStates);
        std::swap(information, m_informationDataset);
        for (CDcvGroup* group : m_groups)
            if (group->IsVirtual()) virtualGroups.push_back(group);
    }
    // Before the real groups: those wait for their images to be let go.
    for (CDcvGroup* group : virtualGroups) {
        EmptyVirtualGroup(group);
        CDcvGroup::Destroy(group);
        CSectionHold hold(m_lock);
        m_groups.remove(group);
    }
    states.clear();
    if (information) information->Release();
}

// No reference is added, so the caller's own passes to the study, which releases it when the
// holder is replaced or in ReleaseStudyStates.
void CDcvStudy::SetInformationDataset(CDicomFileHolder* holder) {
    CDicomFileHolder* old = nullptr;
    {
        CSectionHold hold(m_lock);
        old = m_informationDataset;
        m_informationDataset = holder;
    }
    if (old) old->Release();
}

CDicomFileHolder* CDcvStudy::GetInformationDataset() {
    // The pointer is borrowed: no reference is added, and it stays good only while the study keeps
    // this holder. CopyInformationDataset gives a copy that does not depend on that.
    CSectionHold hold(m_lock);
    return m_informationDataset;
}

DcmDataset* CDcvStudy::CopyInformationDataset() {
    CSectionHold hold(m_lock);
    if (!m_informationDataset || !m_informationDataset->Dataset()) return nullptr;
    // A deep copy made under the lock, so the holder cannot be replaced halfway. The caller owns
    // it.
    return new DcmDataset(*m_informationDataset->Dataset());
}

CPSData* CDcvStudy::AddPresentationStateData(CDicomFileHolder* holder, int32_t kind) {
    IImageHost* host = GetImageHost();
    // The host may supply its own kind of state; without a host, or when it returns null, a plain
    // CPSData is used. Unlike AddPresentationState, this builds no virtual group and leaves the
    // counter alone.
    std::unique_ptr<CPSData> state(host ? host->CreatePresentationState(this, holder) : nullptr);
    if (!state) state = std::make_unique<CPSData>(this, holder);
    // A kind outside 0 to kMaxKind is ignored, and the state keeps the one it was constructed
    // with.
    if (kind >= 0 && kind <= CPSData::kMaxKind) state->kind = kind;
    CSectionHold hold(m_lock);
    m_presentationStates.push_back(std::move(state));
    return m_presentationStates.back().get();
}

void CDcvStudy::AddPresentationState(CPSData* state) {
    if (!state) return;
    {
        CSectionHold hold(m_lock);
        // The study takes ownership here, so the caller must neither delete the state nor add it
        // twice.
        m_presentationStates.emplace_back(state);
    }
    UpdatePSGroup(state);
    PresentationStateCounter().fetch_add(1);
}

// The list is a snapshot, so callers can loop without the lock and even erase from the real list,
// as ReloadPresentationStates does. The states themselves still belong to the study.
std::vector<CPSData*> CDcvStudy::PresentationStates() {
    CSectionHold hold(m_lock);
    std::vector<CPSData*> states;
    for (const auto& state : m_presentationStates) states.push_back(state.get());
    return states;
}

// One more than the highest Instance Number (0020,0013) among the states that show an image of
// this group. Numbers 2 and 7 give 8; no matching state gives 1.
int32_t CDcvStudy::NextPresentationStateNumber(const CDcvGroup* group) {
    long highest = 0;
    for (CPSData* state : PresentationStates()) {
        bool ofGroup = false;
        for (const SPSItem& item : state->items)
            for (CDcvImage* image : item.figures)
                ofGroup = ofGroup || (image && image->GetGroup() == group);
        CDicomFileHolder* holder = ofGroup ? state->Holder() : nullptr;
        DcmDataset* dataset = holder ? holder->Dataset() : nullptr;
        Sint32 number = 0;
        if (dataset && dataset->findAndGetSint32(DcmTagKey(0x0020, 0x0013), number).good())
            highest = std::max<long>(highest, number);
    }
    // Capped before the addition, so that a highest number of INT32_MAX gives INT32_MAX again
    // instead of overflowing.
    return static_cast<int32_t>(std::min<long>(highest, INT32_MAX - 1) + 1);
}

CPSData* CDcvStudy::FindReportPresentationState() {
    CSectionHold hold(m_lock);
    for (const auto& state : m_presentationStates)
        if (state->kind == CPSData::kReportKeyImages) return state.get();
    return nullptr;
}

CReportPS* CDcvStudy::GetReportPresentationState() {
    // Search and creation share one hold, so two callers cannot both find nothing and add a report
    // state each. FindReportPresentationState only looks and may return null.
    CSectionHold hold(m_lock);
    for (const auto& state : m_presentationStates)
        if (state->kind == CPSData::kReportKeyImages)
            if (auto* report = dynamic_cast<CReportPS*>(state.get())) return report;
    auto* report = new CReportPS(this);
    m_presentationStates.emplace_back(report);
    return report;
}

CPSData* CDcvStudy::FindPresentationState(const std::string& label) {
    if (label.empty()) return nullptr;
    CSectionHold hold(m_lock);
    // Exact labels are tried first, over the whole list. Only then does the number stop counting:
    // "#003 Chest" can find "#007 Chest", but not while a state labelled "#003 Chest" exists.
    for (const auto& state : m_presentationStates)
        if (state->label == label) return state.get();
    const std::string bare = WithoutNumber(label);
    for (const auto& state : m_presentationStates)
        if (WithoutNumber(state->label) == bare) return state.get();
    return nullptr;
}

CPSData* CDcvStudy::FindPresentationStateByInstanceUID(const std::string& uid) {
    CSectionHold hold(m_lock);
    for (const auto& state : m_presentationStates)
        if (state->sopInstanceUid == uid) return state.get();
    return nullptr;
}

void CDcvStudy::RemovePresentationStatesByName(const std::string& name) {
    // Declared outside the hold, so the removed states are destroyed after the lock is released.
    // The label has to match with its number, unlike in FindPresentationState.
    std::vector<std::unique_ptr<CPSData>> gone;
    {
        CSectionHold hold(m_lock);
        for (auto it = m_presentationStates.begin(); it != m_presentationStates.end();) {
            if ((*it)->label == name) {
                gone.push_back(std::move(*it));
                it = m_presentationStates.erase(it);
            } else {
                ++it;
            }
        }
    }
}

bool RemoveReportFigure(CDcvStudy& study, IPSFigure* figure) {
    IStudyReport* report = study.GetReport();
    return report && figure && report->DetachKeyImage(figure);
}

void CDcvStudy::RemoveVirtualGroup(CDcvGroup* group) {
    if (!group) return;
    std::unique_ptr<CPSData> gone;
    {
        CSectionHold hold(m_lock);
        for (auto it = m_presentationStates.begin(); it != m_presentationStates.end(); ++it) {
            // Only the first complete state with the group's label goes; states that are not
            // complete stay.
            if ((*it)->IsComplete() && (*it)->label == group->label) {
                gone = std::move(*it);
                m_presentationStates.erase(it);
                break;
            }
        }
    }
    bool owned = false;
    {
        CSectionHold hold(m_lock);
        owned = std::find(m_groups.begin(), m_groups.end(), group) != m_groups.end();
    }
    // A group that is not in this study's list is left alone; its matching state has been removed
    // by then.
    if (!owned) return;
    if (group->IsVirtual()) EmptyVirtualGroup(group);
    DeleteGroupIfOwned(group);
}

void CDcvStudy::ReloadPresentationStates(const char* sopInstanceUid) {
    // A null UID reloads all the states that pass the tests below; otherwise only those with that
    // instance UID are read.
    for (CPSData* state : PresentationStates()) {
        if (dynamic_cast<CReportPS*>(state) || state->study != this) continue;
        // A state made here is not the archive's to read again (one not yet
        // written has no object at all).
        if (state->kind == CPSData::kMadeHere || state->Holder() == nullptr) continue;
        if (sopInstanceUid && state->sopInstanceUid != sopInstanceUid) continue;
        const std::string oldLabel = state->label;
        // The next counter value is offered to the read, but the counter moves only on success, so
        // a failed read uses up no number.
        if (state->ReadDataset(PresentationStateCounter().load() + 1, nullptr)) {
            PresentationStateCounter().fetch_add(1);
            // The read numbers the label anew; the group showing the state
            // follows it, so that it is reused rather than doubled.
            if (!oldLabel.empty()) {
                CSectionHold hold(m_lock);
                for (CDcvGroup* group : m_groups)
                    if (group->IsVirtual() && group->label == oldLabel) group->label = state->label;
            }
            UpdatePSGroup(state);
            continue;
        }
        // The read failed, so the state leaves the study. `gone` is declared before the hold and
        // therefore destroyed after it, once the lock is free.
        std::unique_ptr<CPSData> gone;
        CSectionHold hold(m_lock);
        for (auto it = m_presentationStates.begin(); it != m_presentationStates.end(); ++it)
            if (it->get() == state) {
                gone = std::move(*it);
                m_presentationStates.erase(it);
                break;
            }
    }
}

std::vector<CPSData*> CDcvStudy::FindPresentationStatesOfImage(CDcvImage* image) {
    std::vector<CPSData*> found;
    CSectionHold hold(m_lock);
    for (const auto& state : m_presentationStates)
        if (state->ShowsImage(image)) found.push_back(state.get());
    return found;
}

CDcvGroup* CDcvStudy::CreateVirtualGroup(CDcvImage* image, const std::string& label) {
    if (!image) return nullptr;
    auto* group = new CDcvGroup();
    CSectionHold hold(m_lock);
    int64_t highest = 0;
    for (CDcvGroup* g : m_groups) highest = std::max(highest, g->GetNumber());
    // Numbers 1, 2 and 5 give 6, with list position 3. A study without groups starts at 1.
    const int64_t number = highest + 1;
    const std::string numberText = std::to_string(number);
    group->SetNumber(numberText.c_str(), number, static_cast<int32_t>(m_groups.size()));
    // UpdatePSGroup finds the group again by this label, so it has to stay equal to the label of
    // the state.
    group->label = label;
    group->seriesInstanceUid = GenerateDerivedUID();
    group->seriesDateTime = image->GetSeriesDateTime();
    group->contentDateTime = image->GetContentDateTime();
    group->study = this;
    m_groups.push_back(group);
    return group;
}

void CDcvStudy::UpdatePSGroup(CPSData* state) {
    if (!state) return;
    // Held for the whole rebuild. CreateVirtualGroup takes the same lock again, so the section has
    // to be re-entrant.
    CSectionHold hold(m_lock);
    // The report's key images always show in the one kind-2 group; a state
    // read again reuses its own group instead of adding a second one.
    CDcvGroup* group = nullptr;
    for (CDcvGroup* g : m_groups) {
        if (!g->IsVirtual()) continue;
        if ((state->kind == CPSData::kReportKeyImages && g->presentationKind == CPSData::kReportKeyImages) ||
            g->label == state->label) {
            group = g;
            break;
        }
    }
    // An existing group is emptied and filled afresh, so images the state no longer shows
    // disappear. If no item has figures, the group stays empty, and no new one is made.
    if (group) {
        for (CDcvImage* image : group->GetImages()) group->RemoveImage(image);
        group->ResetValueRange();
    }
    for (size_t index = 0; index < state->items.size(); ++index) {
        const SPSItem& item = state->items[index];
        if (item.figures.empty()) continue;
        // Created only at the first item with figures, whose index the group keeps: with an empty
        // item 0 and images in item 1, presentationItemIndex is 1.
        if (!group) {
            group = CreateVirtualGroup(item.figures.front(), state->label);
            if (!group) continue;
            group->presentationItemIndex = static_cast<int32_t>(index);
            group->presentationKind = state->kind;
        }
        for (CDcvImage* image : item.figures) {
            // This is the count the virtual group holds on each image it shows.
            image->AddRef();
            group->AppendImage(image);
            group->UpdateValueRange(image);
        }
    }
    if (group) {
        // Flags and report counts are worked out once, after all the images are in.
        group->RefreshFlags();
        group->CountReportImages();
    }
}

// ---- series operations

void CDcvStudy::SplitGroup(CDcvGroup* group, int32_t count) {
    if (!group || group->IsVirtual()) return;
    std::vector<CDcvImage*> first;
    {
        CSectionHold hold(m_lock);
        const std::vector<CDcvImage*> images = group->GetImages();
        // Both parts must keep at least one image: of five images, counts 1 to 4 split and 0 or 5
        // do nothing. The first `count` images go to the new group, the rest stay.
        if (count <= 0 || count >= static_cast<int32_t>(images.size())) return;
        first.assign(images.begin(), images.begin() + count);
    }
    SplitOffMarked(group, first);
}

// The common end of every split here. Both halves changed, so both get a new description, report
// image count and numbering. Returns null when nothing was split off.
CDcvGroup* CDcvStudy::SplitOffMarked(CDcvGroup* group, const std::vector<CDcvImage*>& images) {
    CDcvGroup* part = SplitOffImages(group, images, true);
    if (!part) return nullptr;
    part->RefreshSeriesDescription();
    group->RefreshSeriesDescription();
    part->CountReportImages();
    group->CountReportImages();
    group->boundsValid = false;
    part->Renumber();
    group->Renumber();
    return part;
}

int CDcvStudy::SplitGroupByClusters(CDcvGroup* group) {
    if (!group || group->IsVirtual()) return 0;
    std::vector<CDcvImage*> images;
    std::vector<std::vector<size_t>> stacks;
    {
        CSectionHold hold(m_lock);
        std::vector<SSortImage> sorted;
        for (CDcvImage* image : group->GetImages())
            if (image) {
                // `images` and `sorted` grow together, so an index that the sort returns in a
                // stack also picks the right image in `images`.
                images.push_back(image);
                sorted.push_back(SortImageOf(*image));
            }
        if (images.size() < 2) return 0;
        // The threshold is looked up by modality, and the first image speaks for the whole group.
        const double factor =
            SplitFactorOfPercent(PerModalitySetting("AutoSplitThreshold", images.front()->GetModality()));
        stacks = CSortedImagesList(factor).Sort(sorted, true);
    }
    int made = 0;
    // The last stack stays behind in the original group, so three stacks make two splits. Writing
    // s + 1 keeps an empty result from wrapping below zero.
    for (size_t s = 0; s + 1 < stacks.size(); ++s) {
        std::vector<CDcvImage*> part;
        for (size_t at : stacks[s]) part.push_back(images[at]);
        if (SplitOffMarked(group, part)) ++made;
    }
    return made;
}

void CDcvStudy::SplitAllGroups(bool onlyShort) {
    // A copy of the list, so the groups made by the splits are not visited themselves.
    std::vector<CDcvGroup*> groups = Groups();
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        CDcvGroup* group = *it;
        if (group->IsVirtual()) continue;
        // With onlyShort, groups longer than the limit for their modality stay whole.
        if (onlyShort &&
            group->GetImageCount() > PerModalitySetting("Settings/SplitLength", group->GetModalityIndex()))
            continue;
        // Each pass cuts off the first image: a group of four gives three new groups and keeps its
        // last image itself. The count is compared afterwards, because a split that changes
        // nothing would otherwise loop forever.
        while (group->GetImageCount() > 1) {
            const int32_t before = group->GetImageCount();
            SplitGroup(group, 1);
            if (group->GetImageCount() == before) break;
        }
    }
}

void CDcvStudy::MergeWithNeighbour(CDcvGroup* group, bool previous) {
    if (!group) return;
    CDcvGroup* neighbour = nullptr;
    {
        CSectionHold hold(m_lock);
        auto it = std::find(m_groups.begin(), m_groups.end(), group);
        if (it == m_groups.end()) return;
        if (previous) {
            if (it == m_groups.begin()) return;
            neighbour = *std::prev(it);
        } else {
            if (std::next(it) == m_groups.end()) return;
            neighbour = *std::next(it);
        }
        // The mark that counts is the one on the earlier group of the pair: the neighbour's when
        // merging backwards, this group's when merging forwards. The two must also share a series
        // UID, compared without regard to case.
        const bool marked = previous ? neighbour->splitMark : group->splitMark;
        if (neighbour->GetImageCount() == 0 || !marked ||
            !EqualNoCase(neighbour->seriesInstanceUid, group->seriesInstanceUid))
            return;
        std::vector<CDcvImage*> images = neighbour->GetImages();
        if (previous) {
            // Taken from the neighbour's tail, each put at the group's head.
            for (auto image = images.rbegin(); image != images.rend(); ++image) {
                (*image)->AddRef();
                // The extra reference keeps the image alive while neither group holds it. Going
                // backwards keeps the order: with 1, 2 before 3, first 2 and then 1 go to the
                // head, giving 1, 2, 3.
                neighbour->RemoveImage(*image);
                group->AddImageHead(*image);
                (*image)->SetGroup(group);
                (*image)->Release();
            }
        } else {
            neighbour->MoveImagesTo(images, group);
            // The merged group now ends where the neighbour ended, so it takes over the mark for
            // what follows. Merging backwards leaves the end, and so the mark, unchanged.
            group->splitMark = neighbour->splitMark;
        }
        group->RefreshFlags();
        group->CountReportImages();
        group->boundsValid = false;
        group->Renumber();
        // The emptied neighbour leaves the list and loses its study under the lock; it is
        // destroyed only after the lock is released.
        m_groups.remove(neighbour);
        neighbour->study = nullptr;
    }
    CDcvGroup::Destroy(neighbour);
}

// ---- local report files

std::string CDcvStudy::GetReportFilePath() {
    const std::string uid = [&] {
        CSectionHold hold(m_lock);
        return studyInstanceUid;
    }();
    // No path is given for an invalid UID, and callers treat the empty string as no file. UID
    // 1.2.3 gives "1.2.3.qvr" in the report folder.
    if (!IsValidUid(uid)) return std::string();
    return GetReportFolder() + uid + ".qvr";
}

std::string CDcvStudy::GetDictationFilePath(int32_t interpretation) {
    if (interpretation < 0) return std::string();
    const std::string uid = [&] {
        CSectionHold hold(m_lock);
        return studyInstanceUid;
    }();
    if (!IsValidUid(uid)) return std::string();
    // Large enough for the longest name: 64 characters of UID, "_", ten digits, ".wav" and the
    // final zero make 80. UID 1.2.3 with interpretation 2 gives "1.2.3_2.wav".
    char name[96];
    std::snprintf(name, sizeof name, "%s_%d.wav", uid.c_str(), interpretation);
    return GetReportFolder() + name;
}

bool CDcvStudy::HasLocalReportFile() { return FileExists(GetReportFilePath()); }

bool CDcvStudy::HasPendingLocalReport() { return HasLocalReportFile() && localReportPending; }

std::string CDcvStudy::GetReportFileTitle() {
    const std::u16string line = GetDescriptionLine();
    std::string text;
    // The study UID stands in when the description line is empty or cannot be converted to UTF-8.
    if (!line.empty() && WideToUtf8(line, text) && !text.empty()) return text;
    CSectionHold hold(m_lock);
    return studyInstanceUid;
}

// Each image names the group that should start with it, in the wanted order. With one group 1, 2,
// 3 and the naming images 1 and 2, image 1 places the group; image 2 then cuts off a part holding
// 1, which takes over that place, and the group, now 2, 3, follows it.
bool CDcvStudy::ApplyGroupOrder(const std::vector<CDcvImage*>& namingImages) {
    bool all = true;
    std::vector<CDcvGroup*> placed;
    for (CDcvImage* image : namingImages) {
        if (!image) {
            all = false;
            continue;
        }
        CDcvGroup* match = nullptr;
        CDcvGroup* holder = nullptr;
        std::vector<CDcvImage*> before;
        {
            CSectionHold hold(m_lock);
            for (CDcvGroup* group : m_groups) {
                // A group that already has its place is passed over, so two groups starting with
                // the same image can each be named in turn.
                if (group->GetImageCount() > 0 && group->GetImage(0) == image &&
                    std::find(placed.begin(), placed.end(), group) == placed.end()) {
                    match = group;
                    break;
                }
            }
            // No free group starts with the image, so look for one that holds it further in.
            // Virtual groups are left out, as only real series are cut apart.
            if (!match)
                for (CDcvGroup* group : m_groups) {
                    if (group->IsVirtual()) continue;
                    const std::vector<CDcvImage*> images = group->GetImages();
                    const auto at = std::find(images.begin(), images.end(), image);
                    if (at == images.end()) continue;
                    holder = group;
                    before.assign(images.begin(), at);
                    break;
                }
        }
        if (!match && holder) {
            if (before.empty()) {
                match = holder;  // named by its first image, and placed already
            } else if (CDcvGroup* part = SplitOffMarked(holder, before)) {
                // The part cut off holds the image that placed the group
                // before, and takes its place in the order.
                std::replace(placed.begin(), placed.end(), holder, part);
                match = holder;
            }
        }
        if (!match) {
            // An image that is null or found nowhere makes the result false, but the other groups
            // are still arranged.
            all = false;
            continue;
        }
        if (std::find(placed.begin(), placed.end(), match) == placed.end()) placed.push_back(match);
    }
    CSectionHold hold(m_lock);
    std::list<CDcvGroup*> arranged;
    for (CDcvGroup* group : placed) {
        const auto it = std::find(m_groups.begin(), m_groups.end(), group);
        // Looked up again, since the lock was free in between and a group may have left the list.
        if (it != m_groups.end()) arranged.splice(arranged.end(), m_groups, it);
    }
    // Splicing moves the list nodes without copying. Groups that no image named stay behind the
    // arranged ones, in their previous order.
    m_groups.splice(m_groups.begin(), arranged);
    return all;
}
