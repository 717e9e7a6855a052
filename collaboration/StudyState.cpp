/*
 * Turns the arrangement of a document's studies into byte records and reads such records back. All
 * of them go through the same small put functions and one bounds-checked reader, so integers and
 * doubles travel low byte first whatever the host. The order record nests a figure block inside
 * each group entry, and reading one checks every key through the caller's callbacks and changes no
 * document. The image details record carries no IDs: its writer and its applier pair values with
 * images only by walking the document in the same order. The sorted image index holds a reference
 * on each image, handed from the list to the array that is searched.
 */
#include "collaboration/StudyState.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "annotations/FigureData.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"

namespace {

// Low byte first, built by shifts: 0x01020304 goes out as 04 03 02 01.
void StatePutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

void StatePutBytes(std::string& out, std::string_view bytes) {
    StatePutU32(out, uint32_t(bytes.size()));
    out.append(bytes);
}

// A cursor over bytes it does not own: the views it hands out point into the input, which must
// outlive them. A read that fails leaves its output argument as it was, and ApplyImageDetails
// relies on that to keep an image's present values.
class CStateReader {
public:
    explicit CStateReader(std::string_view data) : m_data(data) {}
    size_t Left() const { return m_data.size() - m_at; }
    bool U32(uint32_t& v) {
        if (Left() < 4) return false;
        v = 0;
        // The cast through uint8_t stops a byte of 0x80 or more from being sign-extended over the
        // higher bits.
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(m_data[m_at + size_t(i)])) << (8 * i);
        m_at += 4;
        return true;
    }
    bool Byte(uint8_t& v) {
        if (Left() < 1) return false;
        v = uint8_t(m_data[m_at++]);
        return true;
    }
    bool Bytes(size_t n, std::string_view& out) {
        // The length is compared with what is left, not added to the position, so a huge announced
        // length cannot wrap around and pass.
        if (Left() < n) return false;
        out = m_data.substr(m_at, n);
        m_at += n;
        return true;
    }
    // A length-prefixed run (uint32, then that many bytes).
    bool Counted(std::string_view& out) {
        uint32_t n = 0;
        return U32(n) && Bytes(n, out);
    }
    // One byte, or 0xFF and a uint32.
    bool Varying(uint64_t& v) {
        uint8_t b = 0;
        if (!Byte(b)) return false;
        if (b != 0xFF) {
            v = b;
            return true;
        }
        uint32_t wide = 0;
        if (!U32(wide)) return false;
        v = wide;
        return true;
    }
    bool Double(double& v) {
        uint64_t bits = 0;
        if (Left() < 8) return false;
        for (int i = 0; i < 8; ++i) bits |= uint64_t(uint8_t(m_data[m_at + size_t(i)])) << (8 * i);
        m_at += 8;
        std::memcpy(&v, &bits, 8);
        return true;
    }

private:
    std::string_view m_data;
    size_t m_at = 0;
};

// 0xFF is the marker for the wide form, so 255 itself needs it: 254 is the one byte FE, 255 is FF
// FF 00 00 00.
void StatePutVarying(std::string& out, uint64_t v) {
    if (v < 0xFF) {
        out.push_back(char(v));
    } else {
        out.push_back(char(0xFF));
        StatePutU32(out, uint32_t(v));
    }
}

void StatePutDouble(std::string& out, double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) out.push_back(char((bits >> (8 * i)) & 0xFF));
}

// The state of a field being built: -1 failed, 0 incomplete, 1 complete
// (with the text's start after the blank).
int StateFieldState(const std::string& field, size_t& textStart) {
    size_t digits = 0;
    while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9') ++digits;
    // Must come before the digit test: an empty piece at the start of a field is merely
    // incomplete, not a failure.
    if (field.empty()) return 0;
    if (digits == 0) return -1;
    // More digits than any block can announce: the field can never end.
    if (digits > 10) return -1;
    // The length may still be growing: "1" can become "12 ..." with the next piece, so nothing is
    // decided until the blank arrives.
    if (digits == field.size()) return 0;
    if (field[digits] != ' ') return -1;
    // At most ten digits get here, so the conversion cannot overflow 64 bits.
    const uint64_t announced = std::stoull(field.substr(0, digits));
    const uint64_t after = field.size() - digits - 1;
    // A field has to end exactly where a piece ends. "5 hello" is complete with its text at 2, "5
    // hell" waits for more, and "5 hello!" fails.
    if (after > announced) return -1;
    if (after < announced) return 0;
    textStart = digits + 1;
    return 1;
}

}  // namespace

// ------------------------------------------------------------ image index

void ForEachDocumentImage(CDicomDoc* document, const std::function<void(CDcvImage*)>& visit) {
    // Without a document nothing is visited, so the index stays empty and the details record is an
    // empty string.
    if (!document) return;
    for (CDcvStudy* study : document->Studies())
        for (CDcvGroup* group : study->Groups())
            for (CDcvImage* image : group->GetImages())
                if (image) visit(image);
}

void CListStudyImg::Fill(CDicomDoc* document) {
    Clear();
    ForEachDocumentImage(document, [this](CDcvImage* image) { Append(image); });
    if (m_images.size() >= 2) SortByKey();
}

void CListStudyImg::Append(CDcvImage* image) {
    // This reference is given back by Clear, or by CSortedStudyImages::Release once the pointers
    // have moved there.
    image->AddRef();
    m_images.push_back(image);
}

void CListStudyImg::SortByKey() {
    MergeSortByKey(m_images, [](const CDcvImage* image) -> std::string_view { return image->GetImageId(); });
}

void CListStudyImg::Clear() {
    for (CDcvImage* image : m_images) image->Release();
    m_images.clear();
}

CSortedStudyImages::CSortedStudyImages(CListStudyImg& sorted) {
    // The references move with the pointers; the list ends empty.
    m_images.assign(sorted.Images().begin(), sorted.Images().end());
    // Clears the bare list, not through Clear(), which would release the references the array has
    // just taken over.
    sorted.Images().clear();
}

// A binary search, valid only if the list was sorted with the same case-blind comparison before it
// was moved in. The pointer returned carries no new reference; the index's own lasts until
// Release.
CDcvImage* CSortedStudyImages::Find(std::string_view imageId) const {
    size_t low = 0, high = m_images.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        const int c = CompareImageIdNoCase(m_images[mid]->GetImageId(), imageId);
        if (c == 0) return m_images[mid];
        if (c < 0) low = mid + 1;
        else high = mid;
    }
    return nullptr;
}

void CSortedStudyImages::Release() {
    for (CDcvImage* image : m_images) image->Release();
    m_images.clear();
}

// ------------------------------------------------------------ figure block

std::string WriteFigureBlock(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        const std::string field = std::to_string(text.size()) + " " + text;
        out.push_back(char(0));  // a literal piece
        // The length counts the whole field, digits and blank included: "abc" becomes the field "3
        // abc" and is written as 00 05 and those five bytes.
        StatePutVarying(out, field.size());
        out += field;
    }
    return out;
}

bool ReadFigureBlock(std::string_view block, std::vector<std::string>& texts) {
    texts.clear();
    CStateReader in(block);
    std::deque<std::string> spans;
    std::string previous, field;
    while (in.Left() > 0) {
        uint64_t code = 0;
        if (!in.Varying(code)) return false;
        std::string piece;
        // The code selects the piece: 0 is a literal, 1 to 130 an entry of the span list, and 131
        // upwards a copy from the previous field starting at code - 131, so 133 starts at offset
        // 2.
        if (code == 0) {
            uint64_t length = 0;
            std::string_view bytes;
            if (!in.Varying(length) || !in.Bytes(size_t(length), bytes)) return false;
            piece.assign(bytes);
        } else if (code <= 130) {
            if (code > spans.size()) return false;
            const auto at = spans.begin() + std::ptrdiff_t(code - 1);
            piece = *at;
            // A used span moves to the back, which keeps the least recently used at the front:
            // with A, B, C listed, code 1 yields A and leaves B, C, A.
            spans.erase(at);
            spans.push_back(piece);
        } else {
            uint64_t length = 0;
            if (!in.Varying(length)) return false;
            const uint64_t start = code - 131;
            // The start is checked first so that the subtraction cannot wrap. Before the first
            // field is complete, previous is empty and only an empty copy passes.
            if (start > previous.size() || length > previous.size() - start) return false;
            piece = previous.substr(size_t(start), size_t(length));
            spans.push_back(piece);
            // Keeps the list at 130 entries, the most that codes 1 to 130 can address. Literals
            // never enter it.
            if (spans.size() == 131) spans.pop_front();
        }
        field += piece;
        size_t textStart = 0;
        const int state = StateFieldState(field, textStart);
        if (state < 0) return false;
        if (state == 1) {
            texts.push_back(field.substr(textStart));
            // The field is kept with its digits and blank, so later copy offsets count from its
            // first digit.
            previous = std::move(field);
            field.clear();
        }
    }
    return true;
}

// ------------------------------------------------------------ study order

std::string WriteStudyOrderRecord(const std::vector<SStudyOrderStudy>& studies) {
    std::string out;
    for (const SStudyOrderStudy& study : studies) {
        StatePutBytes(out, study.key);
        StatePutU32(out, uint32_t(study.groups.size()));
        // The group entries the receiver reads after the count: without
        // them a study with a group made the whole record fail there.
        for (const SStudyOrderGroup& group : study.groups) {
            StatePutBytes(out, group.key);
            StatePutBytes(out, WriteFigureBlock(group.figureTexts));
            // An unmarked group still gets an empty run of four zero bytes. If it were left out,
            // the reader would take the next entry's key for the mark.
            StatePutBytes(out, group.psGroup ? "psgroup" : "");
        }
    }
    return out;
}

bool ReadStudyOrderRecord(std::string_view data, const std::function<bool(std::string_view imageId)>& known,
                          std::vector<SStudyOrderStudy>& out,
                          const std::function<bool(std::string_view objectName)>& knownObject) {
    const auto& figureImage = knownObject ? knownObject : known;
    out.clear();
    CStateReader in(data);
    while (in.Left() > 0) {
        SStudyOrderStudy study;
        std::string_view key;
        uint32_t groups = 0;
        if (!in.Counted(key) || !known(key) || !in.U32(groups)) return false;
        study.key.assign(key);
        // Nothing is reserved from the announced count; an inflated one fails as soon as the data
        // runs out.
        for (uint32_t g = 0; g < groups; ++g) {
            SStudyOrderGroup group;
            std::string_view groupKey, block;
            if (!in.Counted(groupKey) || !known(groupKey) || !in.Counted(block)) return false;
            group.key.assign(groupKey);
            if (!ReadFigureBlock(block, group.figureTexts)) return false;
            for (const std::string& text : group.figureTexts) {
                std::string id;
                if (!CFigureData::GetImageId(text, id) || !figureImage(id)) return false;
            }
            // The mark may be absent only at the very end of the data. One to three stray bytes
            // there are not taken as a mark and fail the next read instead.
            if (in.Left() >= 4) {
                std::string_view mark;
                if (!in.Counted(mark)) return false;
                group.psGroup = CompareImageIdNoCase(mark, "psgroup") == 0;
            }
            study.groups.push_back(std::move(group));
        }
        out.push_back(std::move(study));
    }
    return true;
}

std::vector<SStudyOrderStudy> StudyOrderOf(CDicomDoc* document) {
    std::vector<SStudyOrderStudy> out;
    if (!document) return out;
    for (CDcvStudy* study : document->Studies()) {
        SStudyOrderStudy entry;
        const std::vector<CDcvGroup*> groups = study->Groups();
        // The study key comes from the first group alone. If that group has no image the key stays
        // empty, though later groups may still be listed.
        if (!groups.empty() && groups.front()->GetImageCount() > 0 && groups.front()->GetImage(0))
            entry.key = groups.front()->GetImage(0)->GetImageId();
        for (CDcvGroup* group : groups) {
            CDcvImage* first = group->GetImageCount() > 0 ? group->GetImage(0) : nullptr;
            // A group entry must name an image the receiver can find.
            if (!first) continue;
            SStudyOrderGroup g;
            g.key = first->GetImageId();
            g.psGroup = group->IsVirtual();
            for (CDcvImage* image : group->GetImages()) {
                if (!image) continue;
                image->ForEachFigure([&](IImageFigure* figure) {
                    if (auto* holder = dynamic_cast<CFigureHolder*>(figure)) {
                        std::string text;
                        holder->WriteFigureText(text, false);
                        std::string id;
                        // A figure whose text yields no image ID is left out, because
                        // ReadStudyOrderRecord rejects the whole record over one such text.
                        if (CFigureData::GetImageId(text, id)) g.figureTexts.push_back(std::move(text));
                    }
                });
            }
            entry.groups.push_back(std::move(g));
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// ------------------------------------------------------------ image details

std::string WriteImageDetails(CDicomDoc* document) {
    std::string out;
    ForEachDocumentImage(document, [&](CDcvImage* image) {
        // Three doubles and two 32-bit values make the 32 bytes of kImageDetailsSize.
        StatePutDouble(out, image->GetManualCalibrationX());
        StatePutDouble(out, image->GetManualCalibrationY());
        StatePutDouble(out, image->GetManualCalibrationSingle());
        StatePutU32(out, image->IsManualCalibrationSingle() ? 1u : 0u);
        StatePutU32(out, uint32_t(image->GetSpacingSource()));
    });
    return out;
}

int ApplyImageDetails(CDicomDoc* document, std::string_view data) {
    CStateReader in(data);
    int written = 0;
    bool ended = false;
    ForEachDocumentImage(document, [&](CDcvImage* image) {
        // The walk cannot be stopped from inside, so once the data is used up the remaining images
        // are passed over untouched.
        if (ended || in.Left() == 0) {
            ended = true;
            return;
        }
        // Starting from the present values lets a cut-off record overwrite only the fields it
        // holds. With 40 bytes the first image takes all its fields, the second only x, and the
        // result is 2.
        double x = image->GetManualCalibrationX(), y = image->GetManualCalibrationY();
        double common = image->GetManualCalibrationSingle();
        uint32_t isotropic = image->IsManualCalibrationSingle() ? 1 : 0;
        uint32_t source = uint32_t(image->GetSpacingSource());
        // The fields read are written; the image the data ends within keeps the rest.
        ended = !(in.Double(x) && in.Double(y) && in.Double(common) && in.U32(isotropic) && in.U32(source));
        // Going through int32_t brings back a negative source that was sent as unsigned: FFFFFFFF
        // becomes -1 again.
        image->SetCalibration(x, y, common, isotropic != 0, int(int32_t(source)), true);
        ++written;
    });
    return written;
}
