// The document's spatial registrations: collected from registration objects
// and the user, grouped into sets of joined frames, and completed so that any
// two frames of a set have a direct registration.
#include <mutex>

#include "dicom/DcvImage.h"
#include "dicom/DicomObjectInfo.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"

namespace {
const std::string& Text(const OptText& text) {
    // Static because the function returns a reference: absent text needs an empty string that
    // outlives the call.
    static const std::string empty;
    return text ? *text : empty;
}
// These are the kinds that ResolveSpatialRegistrations inverts and that the strict path searches
// accept.
bool PlainKind(int kind) { return kind == CSpatialRegistration::kNone || kind == CSpatialRegistration::kMatrices; }
}  // namespace

// Turns each item of the record into one registration and adds it as a DICOM registration, not a
// user one. AddSpatialRegistration takes m_studyLock exclusively for every item, so the caller
// must not hold that lock.
void CDicomDoc::ImportSpatialRegistrations(const DicomObjectInfo& record) {
    for (const SpatialRegistrationInfo& item : record.registrations) {
        auto reg = std::make_unique<CSpatialRegistration>();
        reg->kind = item.kind;
        // The direction depends on the kind of item. With a grid the registration runs from the
        // record's frame to the item's frame; without one it runs from the item's frame to the
        // record's.
        if (item.deformationGrid) {
            reg->sourceFrame = Text(record.frameOfReferenceUid);
            reg->targetFrame = Text(item.frameOfReferenceUid);
        } else {
            reg->targetFrame = Text(record.frameOfReferenceUid);
            reg->sourceFrame = Text(item.frameOfReferenceUid);
        }
        reg->imagesFrame = Text(item.frameOfReferenceUid);
        for (const ReferencedImagePair& ref : item.referencedImages) {
            const std::string& cls = Text(ref.referencedSopClassUid);
            CDcvImage* image = FindImageByUid(cls.empty() ? nullptr : cls.c_str(), Text(ref.referencedSopInstanceUid));
            if (!image) continue;
            reg->referencedImages.push_back(image);
            // Images fill in a frame the item did not name. With record frame A, no item frame, no
            // grid and a first found image in frame B, both imagesFrame and sourceFrame become B,
            // giving a registration from B to A.
            if (reg->imagesFrame.empty()) reg->imagesFrame = image->GetFrameOfReferenceUid();
            if (reg->sourceFrame.empty()) reg->sourceFrame = reg->imagesFrame;
        }
        for (const UsedFiducial& fiducial : item.usedFiducials) {
            const std::string& cls = Text(fiducial.referencedSopClassUid);
            if (CDcvImage* image =
                    FindImageByUid(cls.empty() ? nullptr : cls.c_str(), Text(fiducial.referencedSopInstanceUid)))
                reg->usedFiducials.emplace_back(image, Text(fiducial.fiducialUid));
        }
        for (const MatrixRegistration& m : item.matrixRegistrations) {
            const int type = MatrixTypeFromText(Text(m.matrixType));
            // A matrix whose type text is not recognised is dropped alone; the others keep their
            // order.
            if (type < 0) continue;
            CTransformationMatrix matrix;
            matrix.values = m.matrix;
            matrix.type = type;
            reg->matrices.push_back(matrix);
        }
        // Leaves the output null when the matrix is absent or its type is not recognised, so a
        // null pointer stands for no matrix before or after the deformation.
        const auto keep = [](const std::unique_ptr<MatrixRegistration>& m, std::unique_ptr<CTransformationMatrix>& out) {
            if (!m) return;
            const int type = MatrixTypeFromText(Text(m->matrixType));
            if (type < 0) return;
            out = std::make_unique<CTransformationMatrix>();
            out->values = m->matrix;
            out->type = type;
        };
        keep(item.preDeformationMatrixRegistration, reg->preDeformation);
        keep(item.postDeformationMatrixRegistration, reg->postDeformation);
        if (item.deformationGrid) {
            const SDeformationGrid& g = *item.deformationGrid;
            reg->grid = std::make_unique<SRegistrationGrid>();
            reg->grid->origin = g.imagePosition;
            reg->grid->directions = g.imageOrientation;
            reg->grid->spacing = g.gridResolution;
            reg->grid->dimensions = g.gridDimensions;
            reg->grid->vectors = g.vectorGridData;
        }
        // A registration needs all three frames and must join two different ones. Anything else is
        // discarded here together with its images and matrices.
        if (!reg->sourceFrame.empty() && !reg->targetFrame.empty() && !reg->imagesFrame.empty() &&
            reg->sourceFrame != reg->targetFrame)
            AddSpatialRegistration(std::move(reg), false);
    }
}

// Only takes the lock. The work is separate so that ResolveSpatialRegistrations can add
// registrations while it already holds m_studyLock.
void CDicomDoc::AddSpatialRegistration(std::unique_ptr<CSpatialRegistration> registration, bool user) {
    std::unique_lock lock(m_studyLock);
    AddRegistrationLocked(std::move(registration), user);
}

// The caller must hold m_studyLock exclusively. A null, invalid or rejected registration leaves
// everything unchanged, so a caller that needs to know whether it was added compares the count
// before and after.
void CDicomDoc::AddRegistrationLocked(std::unique_ptr<CSpatialRegistration> reg, bool user) {
    if (!reg || !reg->IsValid()) return;
    for (auto it = m_registrations.begin(); it != m_registrations.end(); ++it) {
        CSpatialRegistration& existing = **it;
        if (user) {
            if (existing.sourceFrame == reg->sourceFrame && existing.targetFrame == reg->targetFrame) {
                if (!existing.user) return;  // a DICOM registration is never replaced by the user's
                // The erase invalidates the iterator, so the loop must end here. The new
                // registration is then appended at the end, not put in the old one's place.
                m_registrations.erase(it);
                break;
            }
        } else if (existing.IsSameAs(*reg)) {
            // An equal registration is already present, so importing the same object again adds
            // nothing.
            return;
        }
    }
    m_registrations.push_back(std::move(reg));
    CSpRegSet* set = FindOrCreateRegistrationSet(*m_registrations.back(), user);
    // Sets that share a frame with this one join it.
    for (size_t i = 0; i < set->frames.size(); ++i) {
        // A copy, because AddIfMissing below may move the strings of this vector. The size is read
        // anew on each round, so frames gained from a joined set are checked too: {A,B} meeting
        // {B,C} gains C, and C is then looked up in the remaining sets.
        const std::string uid = set->frames[i];
        for (auto other = m_registrationSets.begin(); other != m_registrationSets.end();) {
            if (other->get() == set || !(*other)->Holds(uid)) {
                ++other;
                continue;
            }
            for (const std::string& frame : (*other)->frames) set->AddIfMissing(frame);
            set->user = set->user || (*other)->user;
            // Erasing moves only the owning pointers, so the set being extended stays at its
            // address.
            other = m_registrationSets.erase(other);
        }
    }
}

CSpRegSet* CDicomDoc::FindOrCreateRegistrationSet(const CSpatialRegistration& reg, bool user) {
    CSpRegSet* set = nullptr;
    for (const auto& s : m_registrationSets)
        if (s->Holds(reg.targetFrame)) {
            set = s.get();
            break;
        }
    if (!set) {
        m_registrationSets.push_back(std::make_unique<CSpRegSet>());
        set = m_registrationSets.back().get();
    }
    // The flag is only ever raised here: a set touched once by a user registration stays marked.
    if (user) set->user = true;
    set->AddIfMissing(reg.targetFrame);
    set->AddIfMissing(reg.sourceFrame);
    // Frames of the referenced images belong to the set too, even when no registration names them
    // as its source or target.
    for (CDcvImage* image : reg.referencedImages)
        if (image) set->AddIfMissing(image->GetFrameOfReferenceUid());
    return set;
}

// The direction counts: a registration from B to A is not found when asking from A to B. The
// document keeps ownership, and the pointer lasts only until that registration is replaced or
// deleted.
const CSpatialRegistration* CDicomDoc::FindSpatialRegistration(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return nullptr;
    std::shared_lock lock(m_studyLock);
    for (const auto& r : m_registrations)
        if (r->From() == from && r->To() == to) return r.get();
    return nullptr;
}

bool CDicomDoc::HasSpatialRegistration(const std::string& a, const std::string& b, bool acceptUser) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    std::shared_lock lock(m_studyLock);
    for (const auto& set : m_registrationSets) {
        if (!set->Holds(a) || !set->Holds(b)) continue;
        // Being in one set is not enough; a direct registration from a to b must exist. The first
        // one found decides, so with acceptUser false a user registration in that place answers
        // no.
        for (const auto& r : m_registrations)
            if (r->From() == a && r->To() == b) return acceptUser || !r->user;
        return false;
    }
    return false;
}

// Looks for exactly two different registrations that lead from one frame to the other. The strict
// form accepts only valid ones of the plain kinds. The path is written only on success and keeps
// its old content otherwise.
bool CDicomDoc::FindRegistrationChain(const std::string& from, const std::string& to, bool strict,
                                      std::vector<const CSpatialRegistration*>& path) {
    std::shared_lock lock(m_studyLock);
    for (const auto& s : m_registrations) {
        if (!s->ComesFrom(from) || (strict && (!s->IsValid() || !PlainKind(s->kind)))) continue;
        for (const auto& t : m_registrations) {
            if (t.get() == s.get() || !t->ComesFrom(s->To()) || t->To() != to) continue;
            if (strict && (!t->IsValid() || !PlainKind(t->kind))) continue;
            path = {s.get(), t.get()};
            return true;
        }
    }
    return false;
}

bool CDicomDoc::ResolveSpatialRegistrations() {
    // Searches without locking. FindSpatialRegistration would take m_studyLock again on the thread
    // that already holds it exclusively.
    const auto find = [&](const std::string& from, const std::string& to) -> CSpatialRegistration* {
        for (const auto& r : m_registrations)
            if (r->From() == from && r->To() == to) return r.get();
        return nullptr;
    };
    std::unique_lock lock(m_studyLock);
    // Counted by index because adding a registration can join sets and erase entries of this
    // vector.
    for (size_t si = 0; si < m_registrationSets.size(); ++si) {
        // Inverses of the matrix registrations.
        std::vector<std::string> frames = m_registrationSets[si]->frames;
        for (size_t i = 0; i < frames.size(); ++i)
            for (size_t j = i + 1; j < frames.size(); ++j) {
                CSpatialRegistration* r = find(frames[i], frames[j]);
                CSpatialRegistration* back = find(frames[j], frames[i]);
                // Set only when exactly one direction exists. With A to B alone, its inverse B to
                // A is added; with both or neither there is nothing to do.
                CSpatialRegistration* one = r && !back ? r : (!r && back ? back : nullptr);
                if (!one || !one->IsValid() || !PlainKind(one->kind)) continue;
                if (auto inverse = one->MakeInverse()) {
                    // The inverse inherits the user mark, so ResetUserRegistrations deletes it
                    // along with the registration it came from.
                    const bool user = one->user;
                    AddRegistrationLocked(std::move(inverse), user);
                }
            }
        // Two-step paths become direct registrations until nothing is added.
        for (bool added = true; added && si < m_registrationSets.size();) {
            // Each pass can build on earlier results. From A to B, B to C and C to D, the path A
            // to C is added first, and A to D then follows through it. The loop ends with the
            // first pass that adds nothing.
            added = false;
            frames = m_registrationSets[si]->frames;
            for (const std::string& x : frames)
                for (const std::string& y : frames) {
                    if (x == y || find(x, y)) continue;
                    const CSpatialRegistration* path[2] = {nullptr, nullptr};
                    // A path of valid plain registrations is preferred. Other registrations are
                    // considered only when the strict search finds none.
                    for (bool strict : {true, false}) {
                        for (const auto& s : m_registrations) {
                            if (path[0]) break;
                            if (!s->ComesFrom(x) || (strict && (!s->IsValid() || !PlainKind(s->kind)))) continue;
                            for (const auto& t : m_registrations) {
                                if (t.get() == s.get() || !t->ComesFrom(s->To()) || t->To() != y) continue;
                                if (strict && (!t->IsValid() || !PlainKind(t->kind))) continue;
                                // Raw pointers are enough: the registrations are separate heap
                                // objects and none is removed before they are chained.
                                path[0] = s.get();
                                path[1] = t.get();
                                break;
                            }
                        }
                        if (path[0]) break;
                    }
                    if (!path[0]) continue;
                    auto chained = ChainRegistrations(*path[0], *path[1]);
                    // Read before the move in the call below, after which the pointer is empty.
                    const bool user = chained->user;
                    const size_t before = m_registrations.size();
                    AddRegistrationLocked(std::move(chained), user);
                    // Only real growth counts. If a refused registration set the flag, the same
                    // pair would be tried again in every pass and the loop would not end.
                    if (m_registrations.size() > before) added = true;
                }
        }
    }
    return true;
}

bool CDicomDoc::ResetUserRegistrations() {
    if (m_manager.Host().ShowMessage("Deleting the user defined spatial registrations\n will delete all related links.",
                                     "Warning", IDocumentHost::kOkCancel,
                                     IDocumentHost::kWarning) != IDocumentHost::IDOK)
        return false;
    // Taken after the question, so the document is not locked while the user decides. Cancelling
    // changes nothing.
    std::unique_lock lock(m_studyLock);
    // A set does not record which registration brought in which frame, so user links cannot be
    // taken out of it singly. All sets are dropped and built again from the registrations that
    // remain.
    m_registrationSets.clear();
    std::erase_if(m_registrations, [](const auto& r) { return r->user; });
    for (const auto& r : m_registrations) FindOrCreateRegistrationSet(*r, false);
    return true;
}

size_t CDicomDoc::RegistrationCount() {
    std::shared_lock lock(m_studyLock);
    return m_registrations.size();
}

std::vector<CSpRegSet> CDicomDoc::RegistrationSets() {
    std::shared_lock lock(m_studyLock);
    // Returns copies, so the caller can read the sets without the lock; later changes do not show
    // in them.
    std::vector<CSpRegSet> out;
    for (const auto& s : m_registrationSets) out.push_back(*s);
    return out;
}
