/*
 * Keeps studies, series and images in nested vectors and answers look-ups by searching them in
 * order, so the first match wins. Handles given out are raw pointers owned by these vectors and
 * live no longer than the document. Of and Find lead from a study or group handle back to its
 * record, while LocateImage turns an image into three zero-based positions on which the look-ups
 * starting from an image are built. A failed search gives null, false or an empty result.
 */
#pragma once
// A small open document for the panel state line: a primary study ("c0",
// UID "1.2.1") with two series and a prior study ("p0", UID "1.2.2") with one,
// each of 8 x 8 images named "<study><series>-<n>", answering the look-ups
// the image document asks. Tests, the fuzz target and the benchmark use it.
#include <memory>
#include <string>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "layout/ImageDocument.h"
#include "tests/viewport/TileTestSupport.h"

namespace qvtest {

class CSyntheticDocument : public IImageDocumentLookup {
public:
    // The group lives on the heap, so its address stays the same when the record is moved into a
    // vector, and the images can keep pointing to it. It is declared before the images so that
    // they are destroyed first.
    struct SSeries {
        std::unique_ptr<CDcvGroup> group = std::make_unique<CDcvGroup>();
        std::string uid, description;
        std::vector<TestImage> images;
    };
    struct SStudy {
        // These defaults describe the primary study. The constructor changes only the kind of the
        // second to 3, so FindStudy(1, 0) gives the primary and FindStudy(3, 0) the prior.
        int kind = 1, number = 0;
        std::string uid;
        std::vector<SSeries> series;
        std::shared_ptr<CDcvStudy> record = CDcvStudy::Create(nullptr);
        CDcvStudy* Handle() const { return record.get(); }
    };

    // Counts of images: the primary study's two series, then the prior's one.
    explicit CSyntheticDocument(int first = 3, int second = 2, int prior = 1, SImageShape shape = SImageShape(8, 8)) {
        // Both studies are created before AddSeries receives references to them; growing the
        // vector later would invalidate such references.
        studies.resize(2);
        studies[0].uid = "1.2.1";
        studies[1].kind = 3;
        studies[1].uid = "1.2.2";
        AddSeries(studies[0], "CT Chest", first, shape, "a");
        // Angle brackets and an ampersand in the description show whether text built from it is
        // escaped properly.
        AddSeries(studies[0], "CT <Lung> & more", second, shape, "b");
        // Repeats the description of the primary's first series, so a description alone does not
        // identify a series across studies.
        AddSeries(studies[1], "CT Chest", prior, shape, "p");
    }

    void AddSeries(SStudy& study, const std::string& description, int count, SImageShape shape, const std::string& tag) {
        SSeries s;
        s.uid = study.uid + "." + std::to_string(study.series.size() + 1);
        s.description = description;
        for (int i = 0; i < count; ++i) {
            shape.name = tag + "-" + std::to_string(i + 1);
            s.images.push_back(MakeImage(shape));
            s.images.back()->SetGroup(s.group.get());
            // The first number counts from 1 and the second from 0, so the third image gets 3 and
            // 2.
            s.images.back()->SetPositionNumbers(i + 1, i);
        }
        study.series.push_back(std::move(s));
    }

    // Takes zero-based positions without any check; FindImageAt is the variant that tolerates bad
    // ones.
    CDcvImage* Image(size_t study, size_t series, size_t n) const { return studies[study].series[series].images[n].get(); }

    // IImageDocumentLookup
    bool HasDocument() const override { return open; }
    std::vector<CDcvStudy*> GetStudies() override {
        std::vector<CDcvStudy*> out;
        for (const SStudy& s : studies) out.push_back(s.Handle());
        return out;
    }
    CDcvStudy* FindStudy(int kind, int number) override {
        for (const SStudy& s : studies)
            if (s.kind == kind && s.number == number) return s.Handle();
        return nullptr;
    }
    // Leaves kind and number untouched when the study is not one of this document's.
    bool GetStudyReference(CDcvStudy& study, int& kind, int& number) override {
        const SStudy* s = Of(&study);
        if (!s) return false;
        kind = s->kind;
        number = s->number;
        return true;
    }
    std::vector<CDcvGroup*> GetSeriesOf(CDcvStudy& study) override {
        std::vector<CDcvGroup*> out;
        if (const SStudy* s = Of(&study))
            for (const SSeries& series : s->series) out.push_back(series.group.get());
        return out;
    }
    std::string GetSeriesDescription(CDcvGroup& group) override {
        const SSeries* s = Find(&group);
        return s ? s->description : std::string();
    }
    std::vector<CDcvImage*> GetImagesOf(CDcvGroup& group) override {
        std::vector<CDcvImage*> out;
        if (const SSeries* s = Find(&group))
            for (const TestImage& image : s->images) out.push_back(image.get());
        return out;
    }
    // All three identifiers must agree, so an image id paired with the wrong series finds nothing.
    CDcvImage* FindImageByUids(const std::string& study, const std::string& series, const std::string& image) override {
        for (const SStudy& st : studies)
            for (const SSeries& s : st.series)
                for (const TestImage& i : s.images)
                    if (st.uid == study && s.uid == series && i->GetImageId() == image) return i.get();
        return nullptr;
    }
    CDcvImage* FindImageById(const std::string& id) override {
        for (const SStudy& st : studies)
            for (const SSeries& s : st.series)
                for (const TestImage& i : s.images)
                    if (i->GetImageId() == id) return i.get();
        return nullptr;
    }
    CDcvImage* FindImageAt(int study, int series, int number) override {
        // Negative values are refused before the casts, which would turn them into huge unsigned
        // numbers.
        if (study < 0 || static_cast<size_t>(study) >= studies.size() || series < 0 || number < 0) return nullptr;
        const SStudy& st = studies[static_cast<size_t>(study)];
        if (static_cast<size_t>(series) >= st.series.size()) return nullptr;
        const SSeries& s = st.series[static_cast<size_t>(series)];
        // The position is zero-based: FindImageAt(0, 1, 1) is the second image of the primary's
        // second series, named "b-2", and LocateImage gives the same 0, 1, 1 back for it.
        return static_cast<size_t>(number) < s.images.size() ? s.images[static_cast<size_t>(number)].get() : nullptr;
    }
    // Fills the entry from the series that holds the image, with index as the position within its
    // study. Other fields, such as relativeStep, keep what the caller had in them, and a foreign
    // image changes nothing.
    bool NameSeriesOf(const CDcvImage& image, SSourceEntry& out) override {
        int st = 0, se = 0, n = 0;
        if (!LocateImage(image, st, se, n)) return false;
        const SStudy& study = studies[static_cast<size_t>(st)];
        const SSeries& series = study.series[static_cast<size_t>(se)];
        out.kind = study.kind;
        out.number = study.number;
        out.index = se;
        out.series = series.group.get();
        out.study = study.Handle();
        out.description = series.description;
        return true;
    }
    // Compares addresses, not ids, so an equal image from another document is not found. The
    // outputs are written only on success.
    bool LocateImage(const CDcvImage& image, int& study, int& series, int& number) override {
        for (size_t a = 0; a < studies.size(); ++a)
            for (size_t b = 0; b < studies[a].series.size(); ++b)
                for (size_t c = 0; c < studies[a].series[b].images.size(); ++c)
                    if (studies[a].series[b].images[c].get() == &image) {
                        study = static_cast<int>(a);
                        series = static_cast<int>(b);
                        number = static_cast<int>(c);
                        return true;
                    }
        return false;
    }
    bool GetImageUids(const CDcvImage& image, std::string& study, std::string& series, std::string& id) override {
        int a = 0, b = 0, c = 0;
        if (!LocateImage(image, a, b, c)) return false;
        study = studies[static_cast<size_t>(a)].uid;
        series = studies[static_cast<size_t>(a)].series[static_cast<size_t>(b)].uid;
        id = image.GetImageId();
        return true;
    }
    // The result includes the given image itself and follows the order of the series.
    std::vector<CDcvImage*> GetSeriesImages(const CDcvImage& image) override {
        int a = 0, b = 0, c = 0;
        if (!LocateImage(image, a, b, c)) return {};
        return GetImagesOf(*studies[static_cast<size_t>(a)].series[static_cast<size_t>(b)].group);
    }

    // Public so that users can alter the content directly. Adding or removing studies invalidates
    // pointers to the records, though not the study and group handles of those that remain.
    std::vector<SStudy> studies;
    // Affects HasDocument alone; the other look-ups still answer from the vectors when it is
    // false.
    bool open = true;

private:
    // The result points into the vector, so it is meant for use within a single look-up and not
    // for keeping.
    const SStudy* Of(const CDcvStudy* handle) const {
        for (const SStudy& s : studies)
            if (s.Handle() == handle) return &s;
        return nullptr;
    }
    const SSeries* Find(const CDcvGroup* group) const {
        for (const SStudy& st : studies)
            for (const SSeries& s : st.series)
                if (s.group.get() == group) return &s;
        return nullptr;
    }
};

}  // namespace qvtest
