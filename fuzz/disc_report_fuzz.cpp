// Structured reports on a disc: any object read from the bytes goes into a
// study's report record as an SR document and as a QvD document; what
// neither reading accepts ends in a BMException, never in a crash, and the
// list keeps every report it could build.
#include <cstddef>
#include <cstdint>

#include "dicom/DicomFileHolder.h"
#include "disc/DicomReport.h"
#include "FuzzBytes.h"
#include "FuzzDicom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (SetUpDicomFuzzing(), true);
    (void)ready;
    CDicomFileHolder holder;
    holder.InitFromBuffer(data, size);
    holder.Read();
    if (holder.Status().bad() || holder.Dataset() == nullptr) return 0;
    const DcmDataset& dataset = *holder.Dataset();
    CDicomReport record("1.2.3");
    size_t built = 0;
    try {
        record.CreateSRDocument(dataset);
        ++built;
    } catch (const BMException& e) {
        fuzz::Check(e.Message()[0] != 0);
    }
    fuzz::Check(record.SRDocuments().size() + record.Displays().size() == built);
    try {
        record.CreateQvDDocument(dataset);
    } catch (const BMException&) {
    }
    CDicomReportList list;
    list.TakeDataset(dataset, [](const std::string& line) { fuzz::Check(!line.empty()); });
    fuzz::Check(list.Records().size() <= 1);
    return 0;
}
