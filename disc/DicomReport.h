#pragma once
// The structured reports of a disc's studies. Every Basic Text, Enhanced or
// Comprehensive SR dataset the import meets becomes a report document of
// its study: one of the program's own reports (a BMSRDocument, with its
// interpretation and results in the "QV group A" block), or a display of a
// plain SR; a dataset with the program's private report sequence (0x33)
// becomes the study's single QvD document. The records live in one list per
// application, guarded by one lock.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmsr/dsrdoc.h>

#include <list>
#include <memory>
#include <functional>
#include <mutex>
#include <string>

// What every operation here throws, by value.
class BMException {
public:
    explicit BMException(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    const char* Message() const { return m_message; }
    int Code() const { return m_code; }

private:
    char m_message[1024];
    int m_code;
};

class BMDocument {
public:
    explicit BMDocument(const DcmDataset& dataset);
    virtual ~BMDocument() = default;
    // 1 QvD document, 2 SR document.
    virtual int GetKind() const = 0;
    // The two UIDs of the dataset copy; throws BMException.
    virtual void Load();

    DcmDataset* Dataset() { return m_dataset.get(); }
    const std::string& StudyInstanceUid() const { return m_studyUid; }
    const std::string& SopInstanceUid() const { return m_sopUid; }

protected:
    std::unique_ptr<DcmDataset> m_dataset;
    std::string m_fileName;  // only for the messages; nothing here names it

private:
    std::string m_studyUid, m_sopUid;
};

class BMQvDDocument final : public BMDocument {
public:
    using BMDocument::BMDocument;
    int GetKind() const override { return 1; }
    void Load() override;
    DcmSequenceOfItems* QvDSequence() const { return m_qvd; }

private:
    DcmSequenceOfItems* m_qvd = nullptr;  // inside the dataset copy
};

class BMSRDocument final : public DSRDocument, public BMDocument {
public:
    explicit BMSRDocument(const DcmDataset& dataset) : DSRDocument(), BMDocument(dataset) {}
    int GetKind() const override { return 2; }
    void Load() override;

    int InterpretationKind() const { return m_interpretationKind; }
    bool Unverified() const { return m_unverified; }
    const std::string& PrivateText(int which) const { return m_texts[which]; }
    // The Instance Number, and whether there is one.
    bool InstanceNumber(std::string& number) const;

private:
    int m_interpretationKind = 0;
    bool m_unverified = false;
    std::string m_texts[3];  // elements 0x02, 0x15, 0x16
    DcmSequenceOfItems* m_results = nullptr;         // 0x31
    DcmSequenceOfItems* m_interpretation = nullptr;  // 0x32
};

class SRDisplay : public DSRTypes {
public:
    ~SRDisplay() override = default;
    void Read(DcmItem& dataset);
    DSRDocument* Document() const { return m_document.get(); }
    DSRDocumentTree* Tree() const { return m_tree; }

private:
    std::string m_name;
    std::unique_ptr<DSRDocument> m_document;
    DSRDocumentTree* m_tree = nullptr;
};

class CDicomReport {
public:
    explicit CDicomReport(std::string studyKey) : m_studyKey(std::move(studyKey)) {}
    const std::string& StudyKey() const { return m_studyKey; }

    void CreateSRDocument(const DcmDataset& dataset);
    void CreateQvDDocument(const DcmDataset& dataset);
    // Numbered documents first, by number length, then bytewise, equal
    // numbers in arrival order; documents without a number after them.
    void AddSRDocument(std::unique_ptr<BMSRDocument> document);

    const std::list<std::unique_ptr<BMSRDocument>>& SRDocuments() const { return m_documents; }
    const std::list<std::unique_ptr<SRDisplay>>& Displays() const { return m_displays; }
    BMQvDDocument* QvDDocument() const { return m_qvd.get(); }

private:
    std::string m_studyKey;
    std::list<std::unique_ptr<BMSRDocument>> m_documents;
    std::list<std::unique_ptr<SRDisplay>> m_displays;
    std::unique_ptr<BMQvDDocument> m_qvd;
};

// The application's report list with its lock.
class CDicomReportList {
public:
    // The record of the study (keys compared without regard to case),
    // appended when there is none. Call under Lock().
    CDicomReport& FindOrAddReport(const std::string& studyKey);
    // Every record deleted (the document closes).
    void ClearReports();
    std::mutex& Lock() { return m_lock; }
    const std::list<std::unique_ptr<CDicomReport>>& Records() const { return m_records; }

    // What the import does with a dataset it parsed: an SR SOP class gives
    // an SR document or display of its study, the private report sequence
    // the study's QvD document. A report that cannot be built is logged
    // through `log` once and changes nothing else.
    void TakeDataset(const DcmDataset& dataset, const std::function<void(const std::string&)>& log);

private:
    std::mutex m_lock;
    std::list<std::unique_ptr<CDicomReport>> m_records;
};
