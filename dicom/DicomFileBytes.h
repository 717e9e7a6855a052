#pragma once
// A DICOM file written into memory as it would be saved: preamble, meta
// header and dataset, sequences of undefined length, group lengths
// recalculated. The uploads carry these bytes; nothing goes through a file.
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/ofstd/ofcond.h>

class DcmFileFormat;

// Writes `file` in `xfer` (EXS_Unknown: the dataset's original syntax, else
// explicit VR little endian) into `bytes`. The file's meta header is brought
// up to date as saving does; write a copy to leave a shared file untouched.
OFCondition WriteDicomFileBytes(DcmFileFormat& file, E_TransferSyntax xfer, std::string& bytes);
