#include "imaging/ProcessedCopyAdapter.h"

#include "imaging/DicomImagePixels.h"

// The shown result of a copy as a pixel object. It asks the copy on each
// call, since every finished run replaces the result; once the copy is gone
// it has no image.
class CProcessedResultPixels final : public CDicomImagePixels {
public:
    explicit CProcessedResultPixels(CProcessedDicomImageData* data) : m_data(data) {}

    CDicomImage* AcquireImage() const override {
        std::lock_guard<std::mutex> hold(m_lock);
        CDicomImage* image = m_data ? m_data->GetShownResult() : nullptr;
        if (image) image->AddRef();
        return image;
    }
    bool HasImage() const {
        CDicomImage* image = AcquireImage();
        if (image) image->Release();
        return image != nullptr;
    }
    void Forget() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_data = nullptr;
    }

private:
    ~CProcessedResultPixels() override = default;
    mutable std::mutex m_lock;
    CProcessedDicomImageData* m_data;
};

CProcessedCopyAdapter::CProcessedCopyAdapter(CDicomImagePixels* source, SProcessingEnvironment environment)
    : m_source(source) {
    m_source->AddRef();
    CDicomImage* image = CDicomImagePixels::ImageOf(source);
    m_data = new CProcessedDicomImageData(image, std::move(environment));
    m_data->AddHandle();
    m_result = new CProcessedResultPixels(m_data);
}

CProcessedCopyAdapter::~CProcessedCopyAdapter() = default;

CProcessedCopyAdapter* CProcessedCopyAdapter::From(IProcessedCopy* copy) {
    return dynamic_cast<CProcessedCopyAdapter*>(copy);
}

void CProcessedCopyAdapter::Destroy() {
    m_result->Forget();
    m_result->Release();
    // Cancels and waits for its runs; its work images point at the source's
    // pixel object, which therefore goes last.
    m_data->Release();
    m_source->Release();
    delete this;
}

IImagePixels* CProcessedCopyAdapter::GetResult() const { return m_result->HasImage() ? m_result : nullptr; }

IImagePixels* CProcessedCopyAdapter::GetStandIn() const { return m_source; }

IProcessedCopy* CProcessedCopyFactory::CreateProcessedCopy(CDcvImage&, IImagePixels* source) {
    auto* pixels = dynamic_cast<CDicomImagePixels*>(source);
    if (!pixels || !CDicomImagePixels::ImageOf(pixels)) return nullptr;
    return new CProcessedCopyAdapter(pixels, m_environment);
}
