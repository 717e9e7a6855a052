/*
 * Builds DCMTK conditions that carry a readable reason. An exception is logged and gets a code of
 * its own, by which it is recognised later.
 */
#include "dicom/DcmtkCall.h"

#include <dcmtk/dcmdata/dcerror.h>

#include "dicom/DicomLog.h"

namespace {
// Outside the codes DCMTK's own module uses.
constexpr unsigned short kThrewCode = 0x0FE1;
}  // namespace

OFCondition WithReason(const OFCondition& status, const std::string& reason) {
    return OFCondition(status.module(), status.code(), status.status(), reason.c_str());
}

OFCondition DcmtkThrew(const char* what, const char* message) {
    const std::string reason = std::string("malformed object: DCMTK failed ") + what + " (" + message + ")";
    DicomLog(reason);
    return OFCondition(OFM_dcmdata, kThrewCode, OF_error, reason.c_str());
}

// Compares module and code, since the text differs from failure to failure.
bool IsDcmtkThrow(const OFCondition& status) {
    return status.bad() && status.module() == OFM_dcmdata && status.code() == kThrewCode;
}
