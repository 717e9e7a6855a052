#pragma once
// Calls into DCMTK on outside input. A few of DCMTK's checks throw from the
// standard library on malformed values (a directory record type that makes
// its length check erase past the end of a string): the exception must end
// as a failed read with its reason, never leave the DICOM layer.
#include <exception>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofcond.h>

// `status` with `reason` as its text; module, code and status kept, so that
// comparisons with DCMTK's conditions still hold.
OFCondition WithReason(const OFCondition& status, const std::string& reason);

// The failure of `what` ("reading the object") after DCMTK threw `message`,
// a corrupted-data error of its own code.
OFCondition DcmtkThrew(const char* what, const char* message);
// Whether `status` is such a failure: what the call left is not trusted.
bool IsDcmtkThrow(const OFCondition& status);

// Runs `call` (returning an OFCondition); an exception becomes a failure.
template <class Call>
OFCondition CallDcmtk(const char* what, Call&& call) noexcept {
    try {
        return call();
    } catch (const std::exception& error) {
        return DcmtkThrew(what, error.what());
    } catch (...) {
        return DcmtkThrew(what, "unknown exception");
    }
}
