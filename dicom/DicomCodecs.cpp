/*
 * Keeps one process-wide set of codec objects and adds it to, or takes it from, DCMTK's codec
 * list. Both functions hold the same lock, and a non-null Current() marks the set as registered,
 * so a repeated call does nothing.
 */
#include "dicom/DicomCodecs.h"

#include <memory>
#include <mutex>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include "dicom/J2KCodec.h"
#include "dicom/RLECodec.h"

namespace {

// DCMTK's list refers to these members by address, so the object stays at one heap address for as
// long as they are registered.
struct Registered {
    RLECodec rle;
    RLECodecParameter rleParameter;
    J2KCodec j2k;
    J2KCodecParameter j2kParameter;
};

std::mutex& RegistrationLock() {
    static std::mutex lock;
    return lock;
}
std::unique_ptr<Registered>& Current() {
    static std::unique_ptr<Registered> current;
    return current;
}

}  // namespace

void RegisterDicomCodecs() {
    std::lock_guard<std::mutex> guard(RegistrationLock());
    if (Current()) return;
    auto codecs = std::make_unique<Registered>();
    DcmCodecList::registerCodec(&codecs->rle, nullptr, &codecs->rleParameter);
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    DcmCodecList::registerCodec(&codecs->j2k, nullptr, &codecs->j2kParameter);
    Current() = std::move(codecs);
}

void UnregisterDicomCodecs() {
    std::lock_guard<std::mutex> guard(RegistrationLock());
    if (!Current()) return;
    // Taken out in the reverse order of registration; the objects are freed only after the list
    // has let go of them.
    DcmCodecList::deregisterCodec(&Current()->j2k);
    DJLSDecoderRegistration::cleanup();
    DJDecoderRegistration::cleanup();
    DcmCodecList::deregisterCodec(&Current()->rle);
    Current().reset();
}
