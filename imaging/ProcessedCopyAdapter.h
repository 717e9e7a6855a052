#pragma once
// The image record's processed copies (IProcessedCopy) made of the imaging
// layer's CProcessedDicomImageData: the copy runs its filter set over the
// record's pixel image; its shown result reaches the record as a pixel
// object, and until there is one the record's own pixels stand in.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "dicom/ImageRecordServices.h"
#include "imaging/ProcessedImage.h"

class CDicomImagePixels;
class CProcessedResultPixels;

class CProcessedCopyAdapter final : public IProcessedCopy {
public:
    // Over a pixel object of the imaging layer (one count taken); see
    // CProcessedCopyFactory for the others.
    CProcessedCopyAdapter(CDicomImagePixels* source, SProcessingEnvironment environment);
    CProcessedCopyAdapter(const CProcessedCopyAdapter&) = delete;
    CProcessedCopyAdapter& operator=(const CProcessedCopyAdapter&) = delete;

    // The adapter behind a copy of the record, or null for another kind.
    static CProcessedCopyAdapter* From(IProcessedCopy* copy);
    // The copy itself: filters, runs, observers (user-interface thread).
    CProcessedDicomImageData& Data() { return *m_data; }

    void AddRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    int32_t DropReference() override { return m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    void Destroy() override;
    void SetPriority(int priority) override { m_data->SetPriority(priority); }
    // The shown result (null until a run's result was made current). Read
    // on the user-interface thread, where results are made current.
    IImagePixels* GetResult() const override;
    IImagePixels* GetStandIn() const override;

private:
    ~CProcessedCopyAdapter();

    std::atomic<int32_t> m_refs{1};
    CDicomImagePixels* m_source;
    CProcessedDicomImageData* m_data;
    CProcessedResultPixels* m_result;
};

// Installed with SetProcessedCopyFactory: copies of records whose pixel
// object is a pixel image of this layer; other records get none.
class CProcessedCopyFactory final : public IProcessedCopyFactory {
public:
    explicit CProcessedCopyFactory(SProcessingEnvironment environment) : m_environment(std::move(environment)) {}
    IProcessedCopy* CreateProcessedCopy(CDcvImage& image, IImagePixels* source) override;

private:
    SProcessingEnvironment m_environment;
};
