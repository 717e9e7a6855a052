/*
 * Keeps the image stacks of several panels scrolling together. Each member of a link follows in
 * one of two ways: by place, where the tile nearest a shared reference position is chosen, or by
 * index, where a shared common index minus the member's own phase offset gives the tile. One
 * member in both groups carries movement across. The page list forms links in two steps, first
 * collecting candidates and then turning them into members with Finalize; renumbering and SyncAll
 * come after that. Links can also be written to and rebuilt from a layout text and a shared state
 * text.
 */
#include "overlays/SmartLinks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/ImagePlane.h"
#include "dicom/PointMath.h"
#include "dicom/SortedImagesList.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "layout/PanelDescription.h"
#include "layout/VirtualHP.h"
#include "settings/TextHelpers.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace {

using namespace point_math;

// The result has one entry per tile in tile order, so a position's index is also the tile's index.
// Tiles without an image are kept as entries that are not valid; skipping them would shift the
// later indices.
std::vector<CPosCoordImg> PositionsOf(const CImagePanel& panel) {
    std::vector<CPosCoordImg> out;
    out.reserve(panel.GetTiles().size());
    for (const CTileImg* tile : panel.GetTiles()) out.push_back(MakePosCoordImg(tile ? tile->GetImage() : nullptr));
    return out;
}

// The image the panel's first view shows; for a panel without views (not
// laid out yet) its first tile's.
const CDcvImage* FirstImage(const CImagePanel& panel) {
    const CTileImg* tile = panel.GetFirstTile();
    if (tile == nullptr && !panel.GetTiles().empty()) tile = panel.GetTiles().front();
    return tile ? tile->GetImage() : nullptr;
}

// An empty result means either no image or an image without a frame of reference; callers treat
// both as an unknown frame that matches nothing.
std::string FirstFrame(const CImagePanel& panel) {
    const CDcvImage* image = FirstImage(panel);
    return image ? image->GetFrameOfReferenceUid() : std::string();
}

// Every tile's image has a position: the series can follow by place.
bool HasPositionedStack(const CImagePanel& panel) {
    if (panel.GetTiles().empty()) return false;
    for (const CTileImg* tile : panel.GetTiles())
        if (!MakePosCoordImg(tile ? tile->GetImage() : nullptr).valid) return false;
    return true;
}

// The index is taken in 64 bits so that callers can subtract offsets without overflow. With 5
// tiles, 7 gives 4 and -2 gives 0; with no tiles the result is -1, which ScrollLinked takes as
// nothing to show.
int Clamp(int64_t index, int count) {
    if (count <= 0) return -1;
    return static_cast<int>(std::clamp<int64_t>(index, 0, count - 1));
}

void InvalidateLinkIcon(CImagePanel& panel) {
    if (CTileImg* first = panel.GetFirstViewTile()) first->InvalidateIcon(CTileImg::kIconLink);
}

// Reads "%d " (an optional '-', digits, one blank) at `at`; whole values of
// 64 bits only, and only those an int holds.
bool ReadNumber(const std::string& text, size_t& at, int& value) {
    size_t i = at;
    bool negative = false;
    if (i < text.size() && text[i] == '-') negative = true, ++i;
    const size_t digits = i;
    int64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Checked before the multiplication: below this bound v * 10 + 9 still fits 64 bits, so a
        // long run of digits fails here instead of overflowing.
        if (v > (std::numeric_limits<int64_t>::max() - 9) / 10) return false;
        v = v * 10 + (text[i] - '0');
        ++i;
    }
    // At least one digit and the closing blank are required, so a number at the very end of the
    // text fails. On every failure `at` and `value` stay as they were.
    if (i == digits || i >= text.size() || text[i] != ' ') return false;
    if (negative) v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(v);
    at = i + 1;
    return true;
}

// A length-prefixed field: its length as a number, then that many bytes.
bool ReadField(const std::string& text, size_t& at, std::string& field) {
    size_t i = at;
    int length = 0;
    // ReadNumber leaves i at most at the end of the text, so the subtraction cannot wrap.
    // Comparing the length with what remains keeps a wrong length from reading past the text.
    if (!ReadNumber(text, i, length) || length < 0 || static_cast<size_t>(length) > text.size() - i) return false;
    field = text.substr(i, static_cast<size_t>(length));
    at = i + static_cast<size_t>(length);
    return true;
}

// The closing blank is part of the format: ReadNumber refuses a number without it.
void WriteNumber(std::string& out, int value) { out += std::to_string(value) + ' '; }

// Six decimals are written, so an offset read back agrees to about a millionth of a unit.
std::string OffsetText(const LinkPoint& offset) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%f %f %f", offset[0], offset[1], offset[2]);
    return buffer;
}

// Three finite numbers, as "%f %f %f" writes them.
bool ParseOffset(const std::string& text, LinkPoint& offset) {
    double v[3];
    char tail = 0;
    // The extra %c catches anything after the third number: with a tail, even a single blank,
    // sscanf returns 4 and the text is refused.
    if (std::sscanf(text.c_str(), "%lf %lf %lf%c", &v[0], &v[1], &v[2], &tail) != 3) return false;
    offset = {v[0], v[1], v[2]};
    return Finite(offset) && std::fabs(v[0]) < 1e9 && std::fabs(v[1]) < 1e9 && std::fabs(v[2]) < 1e9;
}

// Calls beginBatch on entry and endBatch on every way out of the scope. Scopes nest, for instance
// when RebuildForPage reaches ScrollLinked through SyncAll, so the two services are called in
// nested pairs. The services are held by reference and must outlive the scope.
class CBatchScope {
public:
    explicit CBatchScope(const SSmartLinkServices& services) : m_services(services) {
        if (m_services.beginBatch) m_services.beginBatch();
    }
    ~CBatchScope() {
        if (m_services.endBatch) m_services.endBatch();
    }
    CBatchScope(const CBatchScope&) = delete;
    CBatchScope& operator=(const CBatchScope&) = delete;

private:
    const SSmartLinkServices& m_services;
};

}  // namespace

// ---- positions

double CPosCoordImg::Distance(const CPosCoordImg& a, const CPosCoordImg& b, double resolution) {
    // Infinity loses every "less than" comparison, so an image without a position can never be
    // picked as the nearest one.
    if (!a.valid || !b.valid) return std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (size_t k = 0; k < 4; ++k) {
        // With a unit normal, a shift of 1 along it counts as 20, while a shift of 15 within the
        // plane counts as 15. The slice position therefore outweighs a sideways shift between two
        // stacks. Only b's normal is used, so swapping a and b can change the result.
        const LinkPoint v = Sub(a.corners[k], b.corners[k]);
        // The part along b's normal counts 20 times, the part in its plane once.
        const LinkPoint w = Add(v, Scale(b.normal, 19.0 * Dot(b.normal, v)));
        // A corner that is not finite would drop out of the comparison.
        if (!Finite(w)) return std::numeric_limits<double>::infinity();
        largest = std::max(largest, Dot(w, w));
    }
    double d = std::sqrt(largest);
    if (!std::isfinite(d)) return std::numeric_limits<double>::infinity();
    // Rounds to steps of 1 / resolution so that distances differing only by calculation noise
    // become equal; with resolution 10, 2.34 becomes trunc(23.9) / 10 = 2.3. A resolution of 0
    // turns this off, and the upper bound keeps the product where a double still holds whole
    // numbers exactly.
    if (resolution > 0 && std::isfinite(resolution) && d * resolution < 9e15)
        d = std::trunc(d * resolution + 0.5) / resolution;
    return d;
}

// Corners 0 and 3 are diagonally opposite, so their midpoint is the centre of the image.
LinkPoint CPosCoordImg::Centre() const { return Scale(Add(corners[0], corners[3]), 0.5); }

// Works out the four corners and the normal of an image in patient space. `valid` is set only at
// the end, after every number has proved finite, so the early returns hand back a position that
// callers skip.
CPosCoordImg MakePosCoordImg(const CDcvImage* image) {
    CPosCoordImg p;
    if (image == nullptr) return p;
    SImagePlane plane;
    GetImagePlaneOf(*image, plane);
    if (plane.invalid) return p;
    // Registration offsets of the image's series are added to the origin before the corners are
    // derived, so all four corners move by the same amount.
    LinkPoint origin{image->GetPosition()[0], image->GetPosition()[1], image->GetPosition()[2]};
    if (const auto* series = dynamic_cast<const CDcvGroup*>(image->GetGroup()))
        for (const auto& offset : series->registrationOffsets) origin = Add(origin, {offset[0], offset[1], offset[2]});
    // Without pixel spacing the size is unknown and the four corners fall together on the origin.
    // The position still counts as valid and can be compared by its origin and normal.
    const bool spaced = image->HasPixelSpacing();
    const double width = spaced ? image->GetColumns() * image->GetPixelSpacingX() : 0.0;
    const double height = spaced ? image->GetRows() * image->GetPixelSpacingY() : 0.0;
    const LinkPoint row{plane.rowDirection.x, plane.rowDirection.y, plane.rowDirection.z};
    const LinkPoint column{plane.columnDirection.x, plane.columnDirection.y, plane.columnDirection.z};
    // Corner order: origin, end of the first row, end of the first column, opposite corner.
    // Distance compares corners of equal index, and Centre relies on 0 and 3 being opposite.
    p.corners[0] = origin;
    p.corners[1] = Add(origin, Scale(row, width));
    p.corners[2] = Add(origin, Scale(column, height));
    p.corners[3] = Add(p.corners[1], Scale(column, height));
    p.normal = {plane.normal.x, plane.normal.y, plane.normal.z};
    p.frame = image->GetFrameOfReferenceUid();
    p.valid = std::isfinite(width) && std::isfinite(height) && Finite(p.normal);
    for (const LinkPoint& corner : p.corners) p.valid = p.valid && Finite(corner);
    return p;
}

// ---- one link

CSmartLink::CSmartLink(CSmartLinkList& owner, int id, int flags) : m_owner(owner), m_id(id), m_flags(flags) {}

// m_deleting is set first because detaching a panel leads into RemovePanel, which must then
// neither choose a new bridge nor report link changes. Each pass of the loop has to remove one
// member: either RemovePanel erases it, or it is popped here when its panel no longer points to
// this link.
CSmartLink::~CSmartLink() {
    m_deleting = true;
    m_candidates.clear();
    while (!m_members.empty()) {
        CImagePanel* panel = m_members.back()->panel;
        if (panel != nullptr && panel->GetSmartLink() == this)
            panel->SetSmartLink(nullptr);  // calls RemovePanel
        else
            m_members.pop_back();
    }
}

void CSmartLink::SetMagicGlassLink(bool on) {
    m_flags = on ? (m_flags | kMagicGlassFlag) : (m_flags & ~kMagicGlassFlag);
}

// Returns a copy, so a caller can detach panels while walking through it without disturbing the
// loop.
std::vector<CImagePanel*> CSmartLink::GetPanels() const {
    std::vector<CImagePanel*> panels;
    panels.reserve(m_members.size());
    for (const auto& member : m_members)
        if (member->panel != nullptr) panels.push_back(member->panel);
    return panels;
}

const CSeriesRep* CSmartLink::FindSeries(const CImagePanel& panel) const {
    for (const auto& member : m_members)
        if (member->panel == &panel) return member.get();
    return nullptr;
}

CSeriesRep* CSmartLink::FindSeries(const CImagePanel& panel) {
    for (auto& member : m_members)
        if (member->panel == &panel) return member.get();
    return nullptr;
}

// Members come out in the order they joined, so front() is the oldest one in the group. A member
// that belongs to both groups appears in either result.
std::vector<CSeriesRep*> CSmartLink::Group(bool coordinates) const {
    std::vector<CSeriesRep*> group;
    for (const auto& member : m_members)
        if (coordinates ? member->inCoordinates : member->inPhase) group.push_back(member.get());
    return group;
}

// Sets each member's mark to 'm' when it is mirrored and 'n' when it is not; RemovePanel puts back
// ' ', the mark AddPanel reads as no stored link.
void CSmartLink::Refresh() {
    for (const auto& member : m_members) {
        if (member->panel == nullptr) continue;
        member->panel->m_chSmartLinkMark = member->panel->m_nMirrorLink ? 'm' : 'n';
        InvalidateLinkIcon(*member->panel);
    }
}

// Gives the member's current image in the link's common space, that is its own position plus the
// member's offset. FollowReference does the reverse and subtracts the offset; the two must stay
// each other's inverse.
CPosCoordImg CSmartLink::LinkPosition(const CSeriesRep& series) const {
    CTileImg* tile = series.panel ? series.panel->GetTileAt(series.index) : nullptr;
    CPosCoordImg p = MakePosCoordImg(tile ? tile->GetImage() : nullptr);
    for (LinkPoint& corner : p.corners) corner = Add(corner, series.offset);
    return p;
}

// Returns the index of the panel's tile nearest to the target, or -1 when none lies at a finite
// distance. The target must already be in the panel's own space, with the member's offset taken
// off. Among equal distances the lowest index wins.
int CSmartLink::FindNearestTile(const CImagePanel& panel, const CPosCoordImg& target) const {
    const std::vector<CPosCoordImg> positions = PositionsOf(panel);
    if (positions.empty() || !target.valid) return -1;
    // The rounding step comes from the distance between the first two tiles. With fewer than two
    // tiles, or without positions for both, it stays 0 and distances are compared unrounded.
    double resolution = 0.0;
    if (positions.size() >= 2 && positions[0].valid && positions[1].valid)
        resolution = StackDistanceResolution(CPosCoordImg::Distance(positions[0], positions[1], 0.0));
    CPosCoordImg wanted = target;
    const std::string frame = FirstFrame(panel);
    // When both frames are known and differ, a registration maps the corners into the panel's
    // frame. Without one the coordinates are compared as they are. The positions being searched
    // supply the normal in Distance, so the target's normal needs no mapping.
    if (!wanted.frame.empty() && !frame.empty() && wanted.frame != frame && m_owner.Services().registration) {
        if (LinkPointMap map = m_owner.Services().registration(wanted.frame, frame)) {
            for (LinkPoint& corner : wanted.corners) corner = map(corner);
            wanted.frame = frame;
            for (const LinkPoint& corner : wanted.corners) wanted.valid = wanted.valid && Finite(corner);
        }
    }
    int best = -1;
    double nearest = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < positions.size(); ++i) {
        const double d = CPosCoordImg::Distance(wanted, positions[i], resolution);
        if (d < nearest) {
            nearest = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Moves one member to the tile nearest the shared reference. Only the index changes here; showing
// the image is left to the caller.
void CSmartLink::FollowReference(CSeriesRep& series) {
    if (series.panel == nullptr || series.panel->GetTiles().empty()) {
        series.index = -1;
        return;
    }
    CPosCoordImg target = m_reference;
    // With the reference at 100 and an offset of 30, the tile nearest 70 is wanted in the member's
    // own space.
    for (LinkPoint& corner : target.corners) corner = Sub(corner, series.offset);
    const int nearest = FindNearestTile(*series.panel, target);
    // When no tile can be found the member keeps its present index instead of jumping.
    if (nearest >= 0) series.index = nearest;
    if (series.inPhase) PropagatePhase(series);
}

// Makes the current image of `from` the new reference and lets the other members that follow by
// place catch up. If that image has no position, the old reference and all indices stay.
void CSmartLink::PropagateCoordinates(const CSeriesRep& from) {
    const CPosCoordImg position = LinkPosition(from);
    if (!position.valid) return;
    m_reference = position;
    for (CSeriesRep* other : Group(true))
        if (other != &from) FollowReference(*other);
}

// Spreads an index through the phase group, and from a member that also follows by place on to the
// coordinate group. FollowReference calls back here for such a member, so the recursion ends only
// because at most one member is in both groups. AddPanel and RemovePanel keep it that way; with
// two, the calls would bounce between them endlessly.
void CSmartLink::PropagatePhase(const CSeriesRep& from) {
    // From index 5 with phase offset 2 the common index is 7, and a member with offset 4 goes to
    // tile 3.
    m_commonIndex = from.index + from.phaseOffset;
    for (CSeriesRep* other : Group(false)) {
        if (other == &from) continue;
        // Clamping changes only the index, not the phase offset. A shorter stack waits at its end
        // and is in step again once the common index returns to its range.
        other->index = Clamp(int64_t{m_commonIndex} - other->phaseOffset, other->panel ? other->panel->GetTileCount() : 0);
        if (other->inCoordinates) PropagateCoordinates(*other);
    }
}

// Tries to let a series follow by place. False means that some tile has no position, and the
// caller then falls back to JoinPhase. A series sharing a frame with a member takes over that
// member's offset, the first series of the group sets the reference, and any other gets an offset
// of its own.
bool CSmartLink::JoinCoordinates(CSeriesRep& series) {
    if (series.panel == nullptr || !HasPositionedStack(*series.panel)) return false;
    const CDcvImage* representative = FirstImage(*series.panel);
    series.frame = representative ? representative->GetFrameOfReferenceUid() : std::string();
    const std::vector<CSeriesRep*> group = Group(true);
    const CSeriesRep* sameFrame = nullptr;
    if (!series.frame.empty())
        for (const CSeriesRep* other : group)
            if (other->frame == series.frame) {
                sameFrame = other;
                break;
            }
    if (sameFrame != nullptr) {
        series.offset = sameFrame->offset;
    } else if (group.empty()) {
        series.offset = {};
        series.inCoordinates = true;
        // Needs the zero offset set just above, since LinkPosition adds it. The first series
        // thereby fixes the origin of the link's common space.
        m_reference = LinkPosition(series);
        return true;
    } else {
        // The centres of the two current images meet: the offset of the
        // joining series keeps them together from here on.
        LinkPoint reference = m_reference.Centre();
        const CPosCoordImg own = LinkPosition(series);
        // The reference centre is taken into the joining series' frame if a registration exists;
        // otherwise the two centres are matched as raw coordinates.
        if (!m_reference.frame.empty() && m_reference.frame != series.frame && m_owner.Services().registration)
            if (LinkPointMap map = m_owner.Services().registration(m_reference.frame, series.frame))
                reference = map(reference);
        // A reference centre at z = 120 and an own centre at z = 50 give an offset of 70, so the
        // own image lands on 120 in link space. If either centre is unusable the offset is zero.
        series.offset = Finite(reference) && own.valid ? Sub(reference, own.Centre()) : LinkPoint{};
    }
    series.inCoordinates = true;
    // Must come after the offset is set, because the search subtracts it. The panel then jumps to
    // the tile that matches the link's present place.
    FollowReference(series);
    if (series.index >= 0) series.panel->ShowImageAt(series.index, true, true, false);
    return true;
}

// The first series defines the common index. A later one gets the difference as its offset and so
// keeps the image it shows: common index 7 and own index 3 give offset 4. It also turns a
// coordinate member into the bridge without moving it.
void CSmartLink::JoinPhase(CSeriesRep& series) {
    if (Group(false).empty()) {
        series.phaseOffset = 0;
        m_commonIndex = series.index;
    } else {
        series.phaseOffset = m_commonIndex - series.index;
    }
    series.inPhase = true;
}

void CSmartLink::AddPanel(CImagePanel& panel) {
    // A panel that brings no stored link of its own (a layout's number and
    // mark) finds its mirror state against the first member.
    if (panel.m_chSmartLinkMark == ' ' || panel.m_nSmartLinkId < 0) DetectMirrorMode(panel);
    // Adding a member a second time only refreshes the marks, so a panel never has two entries in
    // one link.
    if (FindSeries(panel) != nullptr) {
        Refresh();
        return;
    }
    auto owned = std::make_unique<CSeriesRep>();
    // The entry lives on the heap, so this reference stays good when the pointer is moved into
    // m_members below and when that vector grows.
    CSeriesRep& series = *owned;
    series.panel = &panel;
    series.index = panel.m_nStackIndex;
    // One running cine per link: the first one claims m_cine, and a panel that joins later with
    // its own cine running has it stopped.
    if (panel.m_bCineRunning) {
        if (m_cine)
            panel.StopCineTimer();
        else
            m_cine = true;
    }
    // Read before the new member joins. Afterwards it could no longer be told whether this panel
    // opened the second group, which is the moment a bridge is needed.
    const bool coordinatesEmpty = Group(true).empty(), phaseEmpty = Group(false).empty();
    m_members.push_back(std::move(owned));
    if (!JoinCoordinates(series)) JoinPhase(series);
    // The bridge: the first coordinate series also follows by index.
    std::vector<CSeriesRep*> coordinates = Group(true), phase = Group(false);
    if ((coordinatesEmpty || phaseEmpty) && !coordinates.empty() && !phase.empty() && !coordinates.front()->inPhase)
        JoinPhase(*coordinates.front());
    const bool user = !series.frame.empty() && m_owner.Services().usesUserRegistration &&
                      m_owner.Services().usesUserRegistration(series.frame);
    m_flags = user ? (m_flags | kUserRegistrationFlag) : (m_flags & ~kUserRegistrationFlag);
    Refresh();
    panel.InvalidatePanel();
    // The link commands and their toggles follow the panel's new link.
    if (m_owner.Services().linksChanged) m_owner.Services().linksChanged();
}

// Takes a panel out of the link and clears its mark and mirror state. For a panel that is no
// member only the notifications at the end are sent, and even these are left out while the link is
// being destroyed.
void CSmartLink::RemovePanel(CImagePanel& panel) {
    auto it = std::find_if(m_members.begin(), m_members.end(), [&](const auto& m) { return m->panel == &panel; });
    if (it != m_members.end()) {
        // Must be read before the erase, which destroys the entry.
        const bool bridge = (*it)->inCoordinates && (*it)->inPhase;
        m_members.erase(it);
        // The kept offsets hold plain panel pointers. Dropping the entry prevents ResetLinkOffset
        // from dereferencing a panel that has left and may be gone.
        std::erase_if(m_offsetsBeforeAlignment, [&](const auto& kept) { return kept.first == &panel; });
        panel.m_chSmartLinkMark = ' ';
        panel.m_nMirrorLink = 0;
        InvalidateLinkIcon(panel);
        if (bridge && !m_deleting) {
            std::vector<CSeriesRep*> coordinates = Group(true), phase = Group(false);
            // The oldest remaining coordinate member takes over as bridge. JoinPhase fits its
            // offset to the common index, so no image moves.
            if (!coordinates.empty() && !phase.empty()) JoinPhase(*coordinates.front());
        }
        if (panel.m_bCineRunning) m_cine = false;
    }
    if (!m_deleting) m_owner.SendLinkState();
    if (!m_deleting && m_owner.Services().linksChanged) m_owner.Services().linksChanged();
}

// Scrolls one panel and brings the others along. All new indices are worked out first and only
// then shown, the starting panel included, so no member is displayed against a half-updated link.
void CSmartLink::ScrollLinked(CImagePanel& from, int64_t index, bool select, bool updateNow) {
    CSeriesRep* series = FindSeries(from);
    if (series == nullptr || m_scrolling) {
        // A member's neighbour cell moved it while the link was spreading.
        from.ShowImageAt(index, select, true, updateNow);
        return;
    }
    // ShowImageAt may lead back into this method. While the flag is set such a call moves just its
    // own panel, which stops two members from driving each other.
    m_scrolling = true;
    series->index = Clamp(index, from.GetTileCount());
    if (series->inCoordinates) PropagateCoordinates(*series);
    if (series->inPhase) PropagatePhase(*series);
    CBatchScope batch(m_owner.Services());
    for (const auto& member : m_members)
        if (member->panel != nullptr && member->index >= 0)
            member->panel->ShowImageAt(member->index, select, true, updateNow);
    m_scrolling = false;
}

// ---- alignment by the 3D cursor

namespace {

// Icon 10 of every tile of the panel follows the link's alignment.
void RefreshLinkOffsetIcons(CImagePanel& panel) {
    for (CTileImg* tile : panel.GetTiles())
        if (tile != nullptr) tile->UpdateStatusIcons();
}

}  // namespace

// Only stores the offset, and the image shown does not change. Values that are not finite are
// refused, since they would make every later position of this member unusable.
void CSmartLink::SetPanelOffset(CImagePanel& panel, const LinkPoint& offset) {
    if (!Finite(offset)) return;
    for (auto& member : m_members)
        if (member->panel == &panel) member->offset = offset;
}

// Takes what the members show now as belonging together with the image of `to`. Members that
// follow only by index are left alone.
void CSmartLink::AlignMembersTo(CImagePanel& to) {
    CSeriesRep* reference = FindSeries(to);
    if (reference == nullptr || !reference->inCoordinates) return;
    // The offsets are saved only at the first alignment. Further alignments leave the saved set
    // untouched, so a reset goes back to the state before all of them.
    if (!m_offsetsKept) {
        m_offsetsBeforeAlignment.clear();
        for (const auto& member : m_members) m_offsetsBeforeAlignment.emplace_back(member->panel, member->offset);
        m_offsetsKept = true;
    }
    // The panel aligned to becomes the origin of the link space; the offsets of the others are
    // measured against it.
    reference->offset = {};
    reference->index = Clamp(to.m_nStackIndex, to.GetTileCount());
    bool realigned = false;
    for (const auto& member : m_members) {
        if (member.get() == reference || member->panel == nullptr || !member->inCoordinates) continue;
        // The member keeps what it shows now (the cursor moved it there).
        member->index = Clamp(member->panel->m_nStackIndex, member->panel->GetTileCount());
        // The call stands on the left of || on purpose: the other way round, it would be skipped
        // for all members after the first that was realigned.
        realigned = member->panel->AlignSmartLinkCoordinates(&to) || realigned;
    }
    // Taken only after the reference member's offset and index are set, because LinkPosition uses
    // both.
    m_reference = LinkPosition(*reference);
    const bool changed = realigned != m_realigned;
    m_realigned = realigned;
    if (changed)
        for (const auto& member : m_members)
            if (member->panel != nullptr) RefreshLinkOffsetIcons(*member->panel);
}

// Puts back the offsets saved by AlignMembersTo; without a saved set it does nothing. Panels that
// have left since are skipped, and members that joined later have no saved entry and keep their
// offset.
void CSmartLink::ResetLinkOffset() {
    if (!m_offsetsKept) return;
    for (const auto& [panel, offset] : m_offsetsBeforeAlignment)
        if (CSeriesRep* series = panel != nullptr ? FindSeries(*panel) : nullptr) series->offset = offset;
    m_offsetsBeforeAlignment.clear();
    m_offsetsKept = false;
    m_realigned = false;
    for (const auto& member : m_members)
        if (member->panel != nullptr) RefreshLinkOffsetIcons(*member->panel);
}

// ---- automatic linking

bool CSmartLink::HasCandidateFor(const CImagePanel& panel) const {
    return std::any_of(m_candidates.begin(), m_candidates.end(), [&](const auto& c) { return c->panel == &panel; });
}

// Compares with the link's candidates, not its members, so existing members must be entered as
// candidates before a new panel can match them. One fitting candidate is enough. Unknown frames
// never match.
bool CSmartLink::MatchesCandidate(const CAutoLink& candidate) const {
    for (const auto& known : m_candidates) {
        if (known->panel == nullptr || candidate.panel == nullptr) continue;
        const std::string a = FirstFrame(*known->panel), b = FirstFrame(*candidate.panel);
        if (a.empty() || b.empty()) continue;
        if (a != b) {
            const auto& registration = m_owner.Services().registration;
            // A registration in either direction is enough to treat two different frames as
            // related.
            if (!registration || (!registration(a, b) && !registration(b, a))) continue;
        }
        // Two single images give nothing to scroll together; at least one side must be a stack.
        if (known->panel->GetTileCount() < 2 && candidate.panel->GetTileCount() < 2) continue;
        const CPosCoordImg p = MakePosCoordImg(FirstImage(*known->panel));
        const CPosCoordImg q = MakePosCoordImg(FirstImage(*candidate.panel));
        if (!p.valid || !q.valid) continue;
        // For unit normals 0.8 is the cosine of about 37 degrees, the largest tilt accepted. The
        // absolute value lets stacks with opposite normals match too.
        if (std::fabs(Dot(p.normal, q.normal)) > 0.8) return true;
    }
    return false;
}

// The first panel gives the link its sort order. When a later one brings another order, a common
// key is reconciled and applied to all members, and from then on it is fixed. Key 7 ends the
// method without sorting, and a fixed order of 7 may still be replaced.
void CSmartLink::AdoptOrder(CImagePanel& panel) {
    if (!m_members.empty() && m_orderKey != 7 && m_orderFixed) return;
    const int own = panel.GetStackOrderKey();
    if (m_members.empty()) {
        m_orderKey = own;
        return;
    }
    if (own == m_orderKey) return;
    m_orderKey = panel.ReconcileStackOrderKey(m_orderKey);
    if (m_orderKey == 7) return;
    m_orderFixed = true;
    ApplyOrder();
}

void CSmartLink::ReverseOrder() {
    if (m_orderKey == 7) return;
    // Pairs the keys 0 with 5, 1 with 4 and 2 with 3, so reversing twice restores the order.
    m_orderKey = m_orderKey >= 0 && m_orderKey <= 5 ? 5 - m_orderKey : 7;
    m_orderFixed = true;
    ApplyOrder();
}

void CSmartLink::ApplyOrder() {
    CBatchScope batch(m_owner.Services());
    // Sorting scrolls a member to the image it showed; the link moves none
    // of the others meanwhile (each keeps its image, so their places still
    // agree), and takes the members' new indices after.
    const bool scrolling = m_scrolling;
    m_scrolling = true;
    for (const auto& series : m_members)
        if (series->panel != nullptr) series->panel->SortTiles(m_orderKey);
    m_scrolling = scrolling;
    // Sorting gives the shown images new places in their stacks. Without taking these over, the
    // next scroll would start from outdated indices.
    for (const auto& series : m_members)
        if (series->panel != nullptr) series->index = series->panel->m_nStackIndex;
}

// Turns the collected candidates into members that follow by place; false tells the caller that
// the link may be dropped. The shared reference is not set here, so the list's methods run SyncAll
// afterwards to set it and move the members.
bool CSmartLink::Finalize() {
    m_cine = false;
    // The candidates are moved out first, so the link holds none while panels are detached and
    // sorted below, and the next forming round starts empty.
    std::vector<std::unique_ptr<CAutoLink>> candidates = std::move(m_candidates);
    m_candidates.clear();
    // Existing members count towards the two as well. A lone candidate is detached from whatever
    // link it still has, since one panel is no link.
    if (candidates.size() < 2) {
        if (candidates.size() == 1 && candidates[0]->panel != nullptr && candidates[0]->panel->GetSmartLink() != nullptr)
            candidates[0]->panel->SetSmartLink(nullptr);
        if (m_owner.Services().linksChanged) m_owner.Services().linksChanged();
        return false;
    }
    for (const auto& candidate : candidates) {
        // Existing members were entered only for matching and counting; adding them again would
        // give them two entries.
        if (candidate->member || candidate->panel == nullptr) continue;
        CImagePanel& panel = *candidate->panel;
        if (panel.GetSmartLink() != nullptr && panel.GetSmartLink() != this) panel.SetSmartLink(nullptr);
        AdoptOrder(panel);
        panel.SortTiles(m_orderKey);
        auto series = std::make_unique<CSeriesRep>();
        series->panel = &panel;
        // Read after the sort, which may have moved the shown image to another place in the stack.
        series->index = panel.m_nStackIndex;
        series->frame = FirstFrame(panel);
        series->inCoordinates = true;
        const bool user = !series->frame.empty() && m_owner.Services().usesUserRegistration &&
                          m_owner.Services().usesUserRegistration(series->frame);
        m_flags = user ? (m_flags | kUserRegistrationFlag) : (m_flags & ~kUserRegistrationFlag);
        m_members.push_back(std::move(series));
        // Its series is prepared: the panel only takes the link and its
        // mark; a panel without a stored link of its own finds its mirror
        // state against the first member first.
        if (panel.m_chSmartLinkMark == ' ' || panel.m_nSmartLinkId < 0) DetectMirrorMode(panel);
        panel.SetSmartLinkQuiet(this);
    }
    Refresh();
    return !m_members.empty();
}

// A panel qualifies when it holds one spatial stack: at least two tiles, a valid plane for each
// image, one common frame, and at least one image in a plane other than the first. Images all
// lying in the same plane are refused.
bool CSmartLinkList::IsAutoLinkable(const CImagePanel& panel) {
    if (panel.GetTileCount() < 2) return false;
    const std::vector<CPosCoordImg> positions = PositionsOf(panel);
    const CPosCoordImg& first = positions.front();
    if (!first.valid) return false;
    // The first tile's image (a panel without views has tiles too).
    const CTileImg* firstTile = panel.GetTiles().front();
    if (firstTile == nullptr || firstTile->GetImage() == nullptr) return false;
    const SSortImage firstImage = SortImageOf(*firstTile->GetImage());
    bool apart = false;
    std::vector<SSortImage> images;
    images.reserve(positions.size());
    for (const CTileImg* tile : panel.GetTiles()) {
        const CDcvImage* image = tile ? tile->GetImage() : nullptr;
        // Two empty frames count as equal here, so a stack without a frame can pass.
        // MatchesCandidate then finds no partner for it and Finalize drops its link.
        if (image == nullptr || image->GetFrameOfReferenceUid() != first.frame) return false;
        images.push_back(SortImageOf(*image));
        if (images.back().plane.invalid) return false;
        apart = apart || !CSortedImagesList::SamePlane(images.back().plane, firstImage.plane);
    }
    // One stack: the sorting finds exactly one.
    return apart && CSortedImagesList(SplitFactorOfPercent(5)).Sort(images, false).size() == 1;
}

// ---- texts of one link

std::string CSmartLink::WriteLayoutText() const {
    // Writes the record that ReadLayoutText reads: "0 ", the link's id, the member count, then for
    // each member its panel number and two flags with their data. Changes here must be made in the
    // reader too.
    std::string out = "0 ";
    WriteNumber(out, m_id);
    WriteNumber(out, static_cast<int>(m_members.size()));
    for (const auto& member : m_members) {
        WriteNumber(out, member->panel ? member->panel->m_nSmartLinkId : -1);
        if (member->inCoordinates) {
            const std::string offset = OffsetText(member->offset);
            // The flag digit and the length touch. A zero offset is 26 characters long, so it is
            // written as "126 0.000000 0.000000 0.000000": flag 1, then length 26. The reader must
            // take exactly one character for the flag before it reads the number.
            out += "1" + std::to_string(offset.size()) + " " + offset;
        } else {
            out += "0";
        }
        if (member->inPhase) {
            out += "1";
            WriteNumber(out, member->phaseOffset);
        } else {
            out += "0";
        }
    }
    return out;
}

// The shared state holds the version 1, id, flags and panel descriptions, but no offsets or
// indices. Members are written in joining order, and the reader adds them in that order.
std::string CSmartLink::WriteStateText() const {
    std::string out = "1 ";
    WriteNumber(out, m_id);
    WriteNumber(out, m_flags);
    for (const auto& member : m_members)
        if (member->panel != nullptr) WriteTextField(out, m_owner.Describe(*member->panel));
    return out;
}

void CSmartLink::RefreshOthers(CImagePanel& panel) {
    if (IsSpreading()) return;
    for (CImagePanel* member : GetPanels())
        if (member != &panel) member->SetOverlaysVisible(true, true, false);
}

// ---- the page link list

CSmartLinkList::CSmartLinkList(SSmartLinkServices services) : m_services(std::move(services)) {}

CSmartLinkList::~CSmartLinkList() { DeleteLinkAt(-1); }

std::vector<CImagePanel*> CSmartLinkList::PagePanels() const {
    return m_services.pagePanels ? m_services.pagePanels() : std::vector<CImagePanel*>{};
}

std::string CSmartLinkList::Describe(CImagePanel& panel) const {
    if (m_services.describePanel) return m_services.describePanel(panel);
    return DescribePanel(dynamic_cast<CImageCellPanel*>(panel.GetCell()));
}

// Gives null as well when the description names a cell whose content is not an image panel.
CImagePanel* CSmartLinkList::PanelFromDescription(std::string_view description) const {
    if (m_services.panelFromDescription) return m_services.panelFromDescription(description);
    auto* content = dynamic_cast<CImageCellPanel*>(FindPanelFromDescription(description));
    return content ? &content->Panel() : nullptr;
}

void CSmartLinkList::SendLinkState() const {
    if (m_services.sendLinkState) m_services.sendLinkState();
}

int CSmartLinkList::IndexOf(const CSmartLink* link) const {
    for (size_t i = 0; i < m_links.size(); ++i)
        if (m_links[i].get() == link) return static_cast<int>(i);
    return -1;
}

// Finds only links owned by this list; a panel attached to a link held elsewhere gives null, just
// like an unlinked one.
CSmartLink* CSmartLinkList::LinkOf(const CImagePanel& panel) const {
    for (const auto& link : m_links)
        if (link.get() == panel.GetSmartLink()) return link.get();
    return nullptr;
}

CSmartLink* CSmartLinkList::AppendLink(int id, int flags) {
    // Links are held by pointer, so a returned link stays valid while the list grows and is lost
    // only through DeleteLinkAt.
    m_links.push_back(std::make_unique<CSmartLink>(*this, id, flags));
    return m_links.back().get();
}

// Deletes one link, or all of them for a negative index. The link is taken off the list before it
// is destroyed, because its destructor detaches panels and code reached that way must not find a
// half-destroyed link or a list in the middle of an erase.
void CSmartLinkList::DeleteLinkAt(int index) {
    if (index < 0) {
        while (!m_links.empty()) {
            std::unique_ptr<CSmartLink> link = std::move(m_links.back());
            m_links.pop_back();
            link.reset();
        }
        return;
    }
    if (static_cast<size_t>(index) >= m_links.size()) return;
    std::unique_ptr<CSmartLink> link = std::move(m_links[static_cast<size_t>(index)]);
    m_links.erase(m_links.begin() + index);
    link.reset();
}

// Finds the lowest free id in [lo, hi) by halving the range, or -1 when it is full. With ids 0, 1
// and 3 in [0, 4), the half [0, 2) is full, so the search goes on in [2, 4) and returns 2. An
// empty range counts as full.
int CSmartLinkList::FindFreeIdIn(int lo, int hi) const {
    while (true) {
        int taken = 0;
        for (const auto& link : m_links)
            if (link->GetId() >= lo && link->GetId() < hi) ++taken;
        if (taken >= hi - lo) return -1;
        if (hi - lo < 2) return lo;
        const int middle = lo + (hi - lo) / 2;
        const int below = FindFreeIdIn(lo, middle);
        if (below != -1) return below;
        lo = middle;
    }
}

ISmartLink* CSmartLinkList::CreateLink() {
    // Links without members are of no use any more.
    for (size_t i = m_links.size(); i-- > 0;)
        if (m_links[i]->MemberCount() == 0 && !m_links[i]->KeepsWhileReplacing()) DeleteLinkAt(static_cast<int>(i));
    const int count = static_cast<int>(m_links.size());
    // With n links, a gap among 0 to n - 1 is used first; if there is none, n itself is free.
    const int free = FindFreeIdIn(0, count);
    return AppendLink(free == -1 ? count : free, 0);
}

// Links made by automatic linking are appended with id 0, so ids are distinct only after this has
// run.
void CSmartLinkList::RenumberIds() {
    for (size_t i = 0; i < m_links.size(); ++i) m_links[i]->SetId(static_cast<int>(i));
}

// The first member of each link leads: it stays on its current image while the reference, the
// common index and the other members are brought into line with it.
void CSmartLinkList::SyncAll() {
    for (const auto& link : m_links) {
        if (link->m_members.empty()) continue;
        CSeriesRep& first = *link->m_members.front();
        if (first.panel != nullptr) link->ScrollLinked(*first.panel, first.panel->m_nStackIndex, true, false);
    }
}

// Enters a panel as candidate of the first link it matches, or of a new one. `among` narrows the
// search: null means all links, while an empty list means none, so a new link is made. Null is
// returned when the panel cannot be linked automatically.
CSmartLink* CSmartLinkList::FindOrCreateAutoLink(CImagePanel& panel, const std::vector<CSmartLink*>* among) {
    if (panel.IsBusy()) panel.StopCine();
    if (!IsAutoLinkable(panel)) return nullptr;
    // A panel is a candidate once: named again, it stays where it is.
    for (const auto& link : m_links)
        if (link->HasCandidateFor(panel)) return link.get();
    auto candidate = std::make_unique<CAutoLink>();
    candidate->panel = &panel;
    candidate->positions = PositionsOf(panel);
    CSmartLink* found = nullptr;
    if (among != nullptr) {
        for (CSmartLink* link : *among)
            if (link->MatchesCandidate(*candidate)) {
                found = link;
                break;
            }
    } else {
        for (const auto& link : m_links)
            if (link->MatchesCandidate(*candidate)) {
                found = link.get();
                break;
            }
    }
    if (found == nullptr) found = AppendLink(0, 0);
    found->AddCandidate(std::move(candidate));
    return found;
}

void CSmartLinkList::FinalizeAll() {
    // The index moves on only when the link stays; after a deletion the next link has taken its
    // place.
    for (size_t i = 0; i < m_links.size();) {
        CSmartLink* link = m_links[i].get();
        if (!link->Finalize() && !link->KeepsWhileReplacing())
            DeleteLinkAt(static_cast<int>(i));
        else
            ++i;
    }
}

// Forms links anew. Without a panel all links go and every panel of the page is matched from
// scratch. With one, its link is dissolved and a new one is built around it, and members of other
// links are matched again. If the given panel cannot be linked, the other links keep their
// members.
void CSmartLinkList::RebuildForPage(CImagePanel* panel) {
    CBatchScope batch(m_services);
    CSmartLink* own = nullptr;
    if (panel != nullptr) {
        if (CSmartLink* link = LinkOf(*panel)) DeleteLinkAt(IndexOf(link));
        own = FindOrCreateAutoLink(*panel, nullptr);
    } else {
        DeleteLinkAt(-1);
    }
    // While a new link is built around the given panel, unlinked panels are compared with that
    // link alone. One that does not fit gets a link of its own with a single candidate, which
    // FinalizeAll removes.
    const std::vector<CSmartLink*> onlyOwn = own ? std::vector<CSmartLink*>{own} : std::vector<CSmartLink*>{};
    for (CImagePanel* other : PagePanels()) {
        if (other == nullptr || other == panel) continue;
        if (CSmartLink* link = LinkOf(*other)) {
            if (own == nullptr) {
                // Its link is not formed again: it keeps its members.
                auto keep = std::make_unique<CAutoLink>();
                keep->panel = other;
                keep->member = true;
                link->AddCandidate(std::move(keep));
                continue;
            }
            link->RefreshOthers(*other);
            other->SetSmartLink(nullptr);
            FindOrCreateAutoLink(*other, nullptr);
        } else {
            FindOrCreateAutoLink(*other, own ? &onlyOwn : nullptr);
        }
    }
    // The order matters: members exist only after FinalizeAll, ids are settled once unused links
    // are gone, and SyncAll needs the finished members.
    FinalizeAll();
    RenumberIds();
    SyncAll();
    for (CImagePanel* shown : PagePanels())
        if (shown != nullptr) shown->InvalidatePanel();
    SendLinkState();
    if (m_services.linksChanged) m_services.linksChanged();
}

// Links a panel that has just arrived, without breaking up existing links. A panel that already
// has a link is left alone.
void CSmartLinkList::AutoLinkNewPanel(CImagePanel& panel) {
    if (panel.GetSmartLink() != nullptr) return;
    CBatchScope batch(m_services);
    for (CImagePanel* other : PagePanels()) {
        if (other == nullptr || other == &panel) continue;
        if (other->IsBusy()) other->StopCine();
        if (CSmartLink* link = LinkOf(*other)) {
            // Members of existing links are entered so that the new panel can match them, and so
            // that FinalizeAll counts them and does not drop their link.
            auto member = std::make_unique<CAutoLink>();
            member->panel = other;
            member->member = true;
            member->positions = PositionsOf(*other);
            link->AddCandidate(std::move(member));
        } else if (IsAutoLinkable(*other)) {
            auto candidate = std::make_unique<CAutoLink>();
            candidate->panel = other;
            candidate->positions = PositionsOf(*other);
            // Each unlinked panel waits in a link of its own. The new panel can pair with one of
            // them, and those left with a single candidate are removed by FinalizeAll.
            AppendLink(0, 0)->AddCandidate(std::move(candidate));
        }
    }
    FindOrCreateAutoLink(panel, nullptr);
    FinalizeAll();
    RenumberIds();
    SyncAll();
    SendLinkState();
    if (m_services.linksChanged) m_services.linksChanged();
}

bool CSmartLinkList::DeleteUserRegistrationLinks() {
    bool deleted = false;
    // Runs backwards because a deletion shifts only the links already visited.
    for (size_t i = m_links.size(); i-- > 0;)
        if (m_links[i]->GetFlags() & CSmartLink::kUserRegistrationFlag) {
            DeleteLinkAt(static_cast<int>(i));
            deleted = true;
        }
    if (m_services.linksChanged) m_services.linksChanged();
    return deleted;
}

// ---- numbers and the layout text

CImagePanel* CSmartLinkList::FindPanelBySmartLinkNumber(int number) const {
    // The first panel with the number wins, which is why RenumberPanels keeps the numbers apart.
    for (CImagePanel* panel : PagePanels())
        if (panel != nullptr && panel->m_nSmartLinkId == number) return panel;
    return nullptr;
}

// Gives linked panels new numbers, but only if two of them in display state 3 share one. The
// layout text names panels by these numbers, so such a clash would make a record ambiguous.
void CSmartLinkList::RenumberPanels() {
    std::vector<CImagePanel*> panels;
    for (const auto& link : m_links)
        for (CImagePanel* panel : link->GetPanels()) panels.push_back(panel);
    bool clash = false;
    for (size_t i = 0; i < panels.size() && !clash; ++i)
        for (size_t j = i + 1; j < panels.size() && !clash; ++j)
            clash = panels[i]->m_nDisplayState == 3 && panels[j]->m_nDisplayState == 3 &&
                    panels[i]->m_nSmartLinkId == panels[j]->m_nSmartLinkId;
    if (!clash) return;
    int counter = 0;
    for (CImagePanel* panel : panels) {
        if (panel->m_nDisplayState == 3) panel->m_nSmartLinkId = counter;
        // The counter advances for panels in other states too, so gaps can appear: states 3, 1, 3
        // give the numbers 0, unchanged, 2.
        ++counter;
    }
}

std::string CSmartLinkList::WriteLayoutText() {
    if (m_links.empty()) return {};
    std::string out;
    WriteNumber(out, static_cast<int>(m_links.size()));
    for (const auto& link : m_links) out += link->WriteLayoutText();
    // The magic glass flags follow all link records in link order, one pair of numbers per link;
    // ReadLayoutText drops the first of each pair.
    for (const auto& link : m_links) {
        out += "0 ";
        WriteNumber(out, link->IsMagicGlassLink() ? 1 : 0);
    }
    return out;
}

// Replaces all links by those of a layout text. The stored grouping is only a proposal: panels
// must still match by frame and direction to be linked again. Version and id are read to move
// along the text and are not used. If the text breaks off, the panels read up to there are still
// linked.
void CSmartLinkList::ReadLayoutText(const std::string& text) {
    CBatchScope batch(m_services);
    DeleteLinkAt(-1);
    struct SStored {
        CImagePanel* panel;
        bool hasOffset;
        LinkPoint offset;
        bool hasPhase;
        int phase;
    };
    std::vector<SStored> remembered;
    size_t at = 0;
    int count = 0;
    // Never more records than panels the page has could name.
    const size_t panels = PagePanels().size();
    if (ReadNumber(text, at, count) && count > 0) {
        for (int r = 0; r < count && at < text.size(); ++r) {
            int version = 0, id = 0, members = 0;
            if (!ReadNumber(text, at, version) || !ReadNumber(text, at, id) || !ReadNumber(text, at, members)) break;
            // Holds the links formed from the current record. Matching is limited to them, so
            // panels of two stored links do not merge into one even if they would fit.
            std::vector<CSmartLink*> formed;
            for (int m = 0; m < members && at < text.size(); ++m) {
                int number = 0;
                if (!ReadNumber(text, at, number)) break;
                // The panel may be null when no panel of the page has the number; the rest of its
                // entry is still read so that the cursor reaches the next member.
                SStored entry{FindPanelBySmartLinkNumber(number), false, {}, false, 0};
                bool complete = true;
                if (at >= text.size()) complete = false;
                else if (text[at] == '0') ++at;
                else if (text[at] == '1') {
                    ++at;
                    std::string field;
                    if (!ReadField(text, at, field) || !ParseOffset(field, entry.offset)) complete = false;
                    else entry.hasOffset = true;
                } else {
                    complete = false;
                }
                if (complete && at < text.size()) {
                    const char phase = text[at++];
                    if (phase == '1') entry.hasPhase = ReadNumber(text, at, entry.phase);
                }
                // A panel named again adds nothing (its first entry holds).
                const bool named = std::any_of(remembered.begin(), remembered.end(),
                                               [&](const SStored& kept) { return kept.panel == entry.panel; });
                if (entry.panel != nullptr && !named && remembered.size() < panels) {
                    remembered.push_back(entry);
                    if (CSmartLink* link = FindOrCreateAutoLink(*entry.panel, &formed))
                        if (std::find(formed.begin(), formed.end(), link) == formed.end()) formed.push_back(link);
                }
                if (!complete) break;
            }
        }
        int glass = 0;
        for (const auto& link : m_links) {
            int skipped = 0, value = glass;
            // When the text has no more pairs, `glass` keeps its last value, so the remaining
            // links take over the flag of the link before them.
            if (ReadNumber(text, at, skipped) && ReadNumber(text, at, value)) glass = value != 0;
            link->SetMagicGlassLink(glass != 0);
        }
    }
    FinalizeAll();
    RenumberIds();
    // The stored offsets stand again where their series kept their link.
    for (const SStored& entry : remembered) {
        // Looked up after FinalizeAll because the members are created there. Panels that found no
        // partner have no series and are skipped.
        CSmartLink* link = LinkOf(*entry.panel);
        CSeriesRep* series = link ? link->FindSeries(*entry.panel) : nullptr;
        if (series == nullptr) continue;
        if (entry.hasOffset && series->inCoordinates) series->offset = entry.offset;
        if (entry.hasPhase && series->inPhase) series->phaseOffset = entry.phase;
    }
    // Comes after the offsets are back, so that the followers are placed with the stored offsets
    // and not with zero ones.
    SyncAll();
    for (const SStored& entry : remembered) entry.panel->InvalidatePanel();
}

// ---- the link state of a shared reading

std::string CSmartLinkList::WriteStateText() {
    std::string out;
    for (const auto& link : m_links) WriteTextField(out, link->WriteStateText());
    return out;
}

// Replaces all links by those of a shared state. Unlike the layout text, the grouping is taken as
// given and no frames or directions are compared.
void CSmartLinkList::ReadStateText(std::string_view text) {
    CBatchScope batch(m_services);
    DeleteLinkAt(-1);
    const std::vector<CImagePanel*> page = PagePanels();
    // Every panel of the page joins one link at most, and no text forms
    // more links than the page has panels.
    std::vector<CImagePanel*> placed;
    std::string record;
    while (!text.empty() && m_links.size() < page.size() && ReadTextField(text, record)) {
        std::string_view cursor = record;
        int32_t version = 0, id = 0, flags = 0;
        // The record has already been cut out of the text, so a malformed one, or one of another
        // version, is skipped and the next can still be read.
        if (!ParseDecimalInt(cursor, version) || version != 1 || !ParseDecimalInt(cursor, id) ||
            !ParseDecimalInt(cursor, flags))
            continue;
        // Only the four listed flags are taken over and any other bit in the text is dropped. Ids
        // below 1 become 0.
        CSmartLink* link = AppendLink(id < 1 ? 0 : id, flags & (CSmartLink::kReservedFlag | CSmartLink::kMagicGlassFlag |
                                                                CSmartLink::kNoMirroringFlag |
                                                                CSmartLink::kUserRegistrationFlag));
        std::string description;
        while (!cursor.empty() && placed.size() < page.size() && ReadTextField(cursor, description)) {
            CImagePanel* panel = PanelFromDescription(description);
            // A description may lead to a panel outside this page or to one already placed; both
            // are passed over, so no panel ends up in two links.
            if (panel == nullptr || std::find(page.begin(), page.end(), panel) == page.end() ||
                std::find(placed.begin(), placed.end(), panel) != placed.end())
                continue;
            placed.push_back(panel);
            // Must run before the panel joins: a link still without members then takes the first
            // panel's order as its own, and later panels are reconciled with it.
            link->AdoptOrder(*panel);
            panel->SetSmartLink(link);
        }
    }
    SyncAll();
    for (CImagePanel* panel : placed) panel->InvalidatePanel();
    SendLinkState();
    if (m_services.linksChanged) m_services.linksChanged();
}

// Lists the image panels in the order the page visits its cells; cells with other content or none
// are left out.
std::vector<CImagePanel*> ImagePanelsOfPage(CVirtualHP& page) {
    std::vector<CImagePanel*> panels;
    page.ForEachCell([&](CGridCell& cell) {
        if (auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent())) panels.push_back(&content->Panel());
    });
    return panels;
}
