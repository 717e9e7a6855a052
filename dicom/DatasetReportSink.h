#pragma once
// Where the import hands every dataset it parsed, for the reports an
// edition collects from them (the disc edition's report documents). The
// sink runs on the import's thread, possibly several at a time, and must
// not throw: a report it cannot build is its own to log.

class DcmDataset;

class IDatasetReportSink {
public:
    virtual ~IDatasetReportSink() = default;
    virtual void DatasetParsed(const DcmDataset& dataset) = 0;
};

// Installed for the whole process; null (the default) hands nothing on.
// Not owned.
void SetDatasetReportSink(IDatasetReportSink* sink);
IDatasetReportSink* DatasetReportSink();
