#pragma once
// Smart links of series on one virtual page. A link ties image panels so
// that their series move as one: a series with geometry follows by position
// in space (the coordinate group: the image whose corners lie nearest the
// reference position is shown), a series without follows by image number
// (the phase group, which keeps the index difference it had at joining).
// While both groups have members the first coordinate series is also in the
// phase group, so that moves pass between them. The page link list forms
// links automatically (one frame of reference, or registered ones, nearly
// parallel planes), on the user's link tool, and from the stored layout
// text. Everything runs on the user-interface thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layout/PageLinks.h"
#include "viewport/SmartLink.h"

class CDcvImage;
class CImagePanel;
class CVirtualHP;

using LinkPoint = std::array<double, 3>;
// Maps a point of one frame of reference into another.
using LinkPointMap = std::function<LinkPoint(const LinkPoint&)>;

// Where one image lies: its four corners in patient space (the image
// position plus its series' two offsets; then along the rows, along the
// columns, and both), its plane normal and frame of reference. Without a
// usable plane (no position or orientation, values that are not finite,
// zero or parallel directions) `valid` is false and it takes part in no
// comparison.
struct CPosCoordImg {
    std::array<LinkPoint, 4> corners{};
    LinkPoint normal{};
    std::string frame;
    bool valid = false;

    // How far candidate b lies from a: the largest over the four corners of
    // the corner difference with its component along b's normal weighed 20
    // times. A resolution r above 0 rounds to whole 1/r. Infinite when
    // either is not valid.
    static double Distance(const CPosCoordImg& a, const CPosCoordImg& b, double resolution);
    // The middle of the image (between corners 0 and 3).
    LinkPoint Centre() const;
};

// The position of an image (none: not valid). Images without pixel
// spacing have all four corners at the position.
CPosCoordImg MakePosCoordImg(const CDcvImage* image);

class CSmartLinkList;

// One linked series.
struct CSeriesRep {
    CImagePanel* panel = nullptr;
    LinkPoint offset{};  // added to the series' own positions in link space
    std::string frame;   // of its representative image
    bool inCoordinates = false, inPhase = false;
    int phaseOffset = 0;  // the common index minus the series' index at joining
    int index = 0;        // the tile the series shows
};

// An automatic-link candidate: a panel with the positions of its images;
// `member` when it was in the link already.
struct CAutoLink {
    CImagePanel* panel = nullptr;
    bool member = false;
    std::vector<CPosCoordImg> positions;
};

class CSmartLink final : public ISmartLink {
public:
    // Bits of the flags, as the link texts carry them.
    static constexpr int kReservedFlag = 1, kMagicGlassFlag = 2, kNoMirroringFlag = 4, kUserRegistrationFlag = 8;

    CSmartLink(CSmartLinkList& owner, int id, int flags);
    // Detaches every member panel.
    ~CSmartLink();
    CSmartLink(const CSmartLink&) = delete;
    CSmartLink& operator=(const CSmartLink&) = delete;

    // ISmartLink: `from` moves to `index`, every other series to the image
    // that corresponds to it; each member shows and records its index.
    void ScrollLinked(CImagePanel& from, int64_t index, bool select, bool updateNow) override;
    bool IsCineRunning() const override { return m_cine; }
    void SetCineRunning(bool running) override { m_cine = running; }
    bool IsMagicGlassLink() const override { return (m_flags & kMagicGlassFlag) != 0; }
    void SetMagicGlassLink(bool on) override;
    // Called by CImagePanel::SetSmartLink: the panel's series joins (the
    // coordinate group when its images have positions, else the phase
    // group); one already prepared by automatic linking only takes its mark.
    void AddPanel(CImagePanel& panel) override;
    void RemovePanel(CImagePanel& panel) override;
    std::vector<CImagePanel*> GetPanels() const override;
    // Marks the members: 'm' mirror-linked, 'n' linked.
    void Refresh() override;
    // Bit 2: members repeat no view operation.
    bool IsSpreading() const override { return (m_flags & kNoMirroringFlag) != 0; }
    // The 3D cursor's Ctrl mode: `to` becomes the reference with no offset
    // of its own, and every other member of the coordinate group keeps the
    // image it shows against it. The offsets the members had before the
    // first alignment are kept, and come back with ResetLinkOffset.
    void AlignMembersTo(CImagePanel& to) override;
    void SetPanelOffset(CImagePanel& panel, const LinkPoint& offset) override;
    bool IsRealigned() const override { return m_realigned; }
    void ResetLinkOffset() override;

    // The members' common stack order (ISmartLink): ApplyOrder sorts every
    // member by the link's key, in one redraw batch.
    void AdoptOrder(CImagePanel& panel) override;
    void ReverseOrder() override;
    int GetOrderKey() const override { return m_orderKey; }
    bool IsOrderFixed() const { return m_orderFixed; }
    void ApplyOrder();

    int GetId() const { return m_id; }
    void SetId(int id) { m_id = id; }
    int GetFlags() const { return m_flags; }
    size_t MemberCount() const { return m_members.size(); }
    const CSeriesRep* FindSeries(const CImagePanel& panel) const;
    CSeriesRep* FindSeries(const CImagePanel& panel);
    const std::vector<std::unique_ptr<CSeriesRep>>& Members() const { return m_members; }
    const CPosCoordImg& ReferencePosition() const { return m_reference; }
    void SetKeepWhileReplacing(bool keep) { m_keepWhileReplacing = keep; }
    bool KeepsWhileReplacing() const { return m_keepWhileReplacing; }

    // Automatic linking: whether a candidate matches one already here (a
    // frame of reference on both, the same or registered, more than one
    // image on one side, normals within about 37 degrees); candidates are
    // collected, then Finalize makes the new ones members (true when the
    // link is kept: it has members).
    bool MatchesCandidate(const CAutoLink& candidate) const;
    void AddCandidate(std::unique_ptr<CAutoLink> candidate) { m_candidates.push_back(std::move(candidate)); }
    bool HasCandidateFor(const CImagePanel& panel) const;
    bool Finalize();

    // The version-0 record of the layout text.
    std::string WriteLayoutText() const;
    // The version-1 text a shared reading's peers exchange: "1 ", the id,
    // the flags, then each member's panel description as a text field.
    std::string WriteStateText() const;
    // The members other than `panel` show their overlays again (the drawing
    // at full quality), as automatic linking does before `panel` leaves;
    // nothing while the link repeats no view operation.
    void RefreshOthers(CImagePanel& panel);

    // The index of the panel's tile nearest a position (given in `frame`;
    // mapped through a registration into the panel's frame where the
    // document has one); -1 for a panel without positioned tiles.
    int FindNearestTile(const CImagePanel& panel, const CPosCoordImg& target) const;

private:
    friend class CSmartLinkList;
    bool JoinCoordinates(CSeriesRep& series);
    void JoinPhase(CSeriesRep& series);
    void PropagateCoordinates(const CSeriesRep& from);
    void PropagatePhase(const CSeriesRep& from);
    void FollowReference(CSeriesRep& series);
    CPosCoordImg LinkPosition(const CSeriesRep& series) const;
    std::vector<CSeriesRep*> Group(bool coordinates) const;
    void Detach(CImagePanel& panel);

    CSmartLinkList& m_owner;
    int m_id;
    int m_flags;
    bool m_cine = false;
    bool m_keepWhileReplacing = false;
    bool m_scrolling = false;
    bool m_deleting = false;
    bool m_realigned = false;
    bool m_offsetsKept = false;
    int m_orderKey = 7;
    bool m_orderFixed = false;
    // The members' offsets before the first alignment (by panel).
    std::vector<std::pair<CImagePanel*, LinkPoint>> m_offsetsBeforeAlignment;
    CPosCoordImg m_reference;
    int m_commonIndex = 0;
    std::vector<std::unique_ptr<CSeriesRep>> m_members;  // joining order
    std::vector<std::unique_ptr<CAutoLink>> m_candidates;
};

// What the links need of the document and the program.
struct SSmartLinkServices {
    // Every image panel of the virtual page, page by page and cell by cell.
    std::function<std::vector<CImagePanel*>()> pagePanels;
    // A mapping from one frame into another; empty when the document holds
    // no registration between them.
    std::function<LinkPointMap(const std::string& from, const std::string& to)> registration;
    // The frame takes part in a registration the user made.
    std::function<bool(const std::string& frame)> usesUserRegistration;
    // Links changed: the active panel's toolbar and the session's link state follow.
    std::function<void()> linksChanged;
    // The program's redraw batch.
    std::function<void()> beginBatch, endBatch;
    // A shared reading runs: its peers are told the page's link state.
    std::function<void()> sendLinkState;
    // The description that names a panel to the peers, and the panel a
    // description names (null: none, or not an image panel). Empty: the
    // cell descriptions of the grid collection.
    std::function<std::string(CImagePanel&)> describePanel;
    std::function<CImagePanel*(std::string_view)> panelFromDescription;
};

class CSmartLinkList final : public IPageLinks {
public:
    explicit CSmartLinkList(SSmartLinkServices services);
    ~CSmartLinkList() override;
    CSmartLinkList(const CSmartLinkList&) = delete;
    CSmartLinkList& operator=(const CSmartLinkList&) = delete;

    // IPageLinks
    void RebuildAll() override { RebuildForPage(nullptr); }
    void AutoLinkNewPanel(CImagePanel& panel) override;
    ISmartLink* CreateLink() override;
    void RenumberPanels() override;
    std::string WriteLayoutText() override;
    void ReadLayoutText(const std::string& text) override;
    bool DeleteUserRegistrationLinks() override;
    size_t LinkCount() const override { return m_links.size(); }
    // The link state of a shared reading: each link's version-1 text as a
    // text field (empty for no links). Reading deletes every link, then
    // forms one per version-1 text whose version, id and flags read (an id
    // below 1 becomes 0), its members the image panels the descriptions
    // name; a panel joins one link only, the first that names it.
    std::string WriteStateText() override;
    void ReadStateText(std::string_view text) override;

    // Automatic linking of the page; with a panel, only that panel's link
    // is formed again (the other links stay).
    void RebuildForPage(CImagePanel* panel);
    // A new empty link at the end of the list.
    CSmartLink* AppendLink(int id, int flags);
    // Deletes the link at the index; a negative index deletes every link.
    void DeleteLinkAt(int index);
    // The lowest id in [lo, hi) no link carries; -1 when all are taken.
    int FindFreeIdIn(int lo, int hi) const;
    // Each link scrolls its first member to where it stands.
    void SyncAll();
    CSmartLink* LinkAt(size_t index) const { return index < m_links.size() ? m_links[index].get() : nullptr; }
    int IndexOf(const CSmartLink* link) const;
    CSmartLink* LinkOf(const CImagePanel& panel) const;
    CImagePanel* FindPanelBySmartLinkNumber(int number) const;
    const SSmartLinkServices& Services() const { return m_services; }
    // How the peers name a panel, and the page's panel a name gives.
    std::string Describe(CImagePanel& panel) const;
    CImagePanel* PanelFromDescription(std::string_view description) const;
    // Tells a shared reading's peers the page's links (nothing without one).
    void SendLinkState() const;
    // Two or more tiles, every image positioned in the first one's frame of
    // reference, not all in one plane, and one stack as the series sorting
    // cuts them.
    static bool IsAutoLinkable(const CImagePanel& panel);

private:
    CSmartLink* FindOrCreateAutoLink(CImagePanel& panel, const std::vector<CSmartLink*>* among);
    void FinalizeAll();
    void RenumberIds();
    std::vector<CImagePanel*> PagePanels() const;

    SSmartLinkServices m_services;
    std::vector<std::unique_ptr<CSmartLink>> m_links;
};

// The image panels of a virtual page's cells, page by page and cell by cell.
std::vector<CImagePanel*> ImagePanelsOfPage(CVirtualHP& page);
