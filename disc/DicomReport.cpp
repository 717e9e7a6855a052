/*
 * Turns an imported dataset into report objects filed per study. The dataset is classified by SOP
 * class and by the presence of the 0x33 sequence, then the study's record is found or appended
 * under the list's lock and asked to build the documents. Building means copying the dataset and
 * running Load(), which signals every rejection by throwing BMException. A rejected SR gets a
 * second chance as a plain display; what still fails ends as one log line per kind of document.
 * The sequence pointers kept by the documents point into their own dataset copy and live as long
 * as it does.
 */
#include "disc/DicomReport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <new>

#include "dicom/QVPrivateBlock.h"

namespace {

// Private elements of the "QV group A" block the reports carry.
constexpr uint16_t kTextA = 0x02, kTextB = 0x15, kTextC = 0x16;
constexpr uint16_t kResultsSequence = 0x31, kInterpretationSequence = 0x32, kQvDSequence = 0x33;

// Folds only ASCII A to Z, so the result does not depend on the locale; other bytes must match
// exactly.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Null stands for an absent or unreadable sequence alike. The caller does not own the result,
// which belongs to `dataset`.
DcmSequenceOfItems* FindSequence(DcmItem& dataset, uint16_t element) {
    CQVPrivateBlock block(&dataset);
    DcmSequenceOfItems* sequence = nullptr;
    if (block.FindAndGetSequence(element, sequence, true).bad()) return nullptr;
    return sequence;
}

std::string Line(const std::string& key, const BMException& e) {
    // Most messages thrown here end in a line feed meant for a printed text; it is stripped so
    // that the log gets a single line.
    std::string text = std::string("report of study ") + key + ": " + e.Message();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

// Formats into the fixed 1024-byte buffer; vsnprintf cuts longer text and still terminates it.
BMException::BMException(int code, const char* format, ...) : m_code(code) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_message, sizeof m_message, format, args);
    va_end(args);
}

// A deep copy, so the document outlives the dataset the import passed in.
BMDocument::BMDocument(const DcmDataset& dataset) : m_dataset(std::make_unique<DcmDataset>(dataset)) {}

void BMDocument::Load() {
    const char* name = m_fileName.c_str();
    if (!m_dataset) throw BMException(1, "File contains no dataset (%s)\n", name);
    OFString study, sop;
    DcmElement* studyElement = nullptr;
    DcmElement* sopElement = nullptr;
    // An element that is absent and one that is present but empty are told apart by separate
    // messages; both reject the dataset.
    if (m_dataset->findAndGetElement(DCM_StudyInstanceUID, studyElement, OFFalse).bad() || !studyElement)
        throw BMException(1, "Could not retrieve Study Instance UID from file %s\n", name);
    if (m_dataset->findAndGetElement(DCM_SOPInstanceUID, sopElement, OFFalse).bad() || !sopElement)
        throw BMException(1, "Could not retrieve SOP Instance UID from file %s\n", name);
    if (studyElement->getOFString(study, 0).bad() || study.empty())
        throw BMException(1, "Study Instance UID is NULL in file %s\n", name);
    if (sopElement->getOFString(sop, 0).bad() || sop.empty())
        throw BMException(1, "SOP Instance UID is NULL in file %s\n", name);
    // Stored only after both UIDs passed, so a throw above leaves both members empty.
    m_studyUid.assign(study.c_str(), study.length());
    m_sopUid.assign(sop.c_str(), sop.length());
}

void BMQvDDocument::Load() {
    BMDocument::Load();
    m_qvd = FindSequence(*m_dataset, kQvDSequence);
}

bool BMSRDocument::InstanceNumber(std::string& number) const {
    OFString value;
    if (m_dataset->findAndGetOFString(DCM_InstanceNumber, value).bad()) return false;
    number.assign(value.c_str(), value.length());
    return true;
}

// Doubles as the test for the program's own reports: a throw from any step sends CreateSRDocument
// to the plain display. The base Load() comes first because it rejects a dataset without UIDs
// before the costlier SR parsing.
void BMSRDocument::Load() {
    BMDocument::Load();
    if (DSRDocument::read(*m_dataset, DSRTypes::RF_skipInvalidContentItems).bad())
        throw BMException(1, "Could not read SR Document from dataset\n");
    CQVPrivateBlock block(m_dataset.get());
    const uint16_t texts[3] = {kTextA, kTextB, kTextC};
    for (int i = 0; i < 3; ++i) {
        OFString value;
        // A text that is not found is no error; its entry stays empty.
        if (block.FindAndGetString(texts[i], value, true).good()) m_texts[i].assign(value.c_str(), value.length());
    }
    m_results = FindSequence(*m_dataset, kResultsSequence);
    m_interpretation = FindSequence(*m_dataset, kInterpretationSequence);
    if (!m_interpretation || m_interpretation->card() == 0)
        throw BMException(1, "No item found in Interpretation Sequence\n");
    OFString type;
    DcmItem* first = m_interpretation->getItem(0);
    // The whole value must equal "REPORT". Only this kind needs a results item; for kind 2 the
    // results sequence may be missing.
    if (first && first->findAndGetOFStringArray(DCM_RETIRED_InterpretationTypeID, type).good() && type == "REPORT") {
        m_interpretationKind = 1;
        if (!m_results || m_results->card() == 0)
            throw BMException(1, "SR Document should contain Results Item, but there is no item found in Results Sequence\n");
    } else {
        m_interpretationKind = 2;
    }
    m_unverified = !(isFinalized() || getVerificationFlag() == DSRTypes::VF_Verified);
}

// Works once per object: a later call returns at the first line. The tree pointer is borrowed from
// m_document.
void SRDisplay::Read(DcmItem& dataset) {
    if (m_document) return;
    m_document = std::make_unique<DSRDocument>();
    if (m_document->read(dataset, DSRTypes::RF_ignoreContentItemErrors | DSRTypes::RF_showCurrentlyProcessedItem).bad())
        throw BMException(1, "BM Exception");
    m_tree = &m_document->getTree();
}

void CDicomReport::AddSRDocument(std::unique_ptr<BMSRDocument> document) {
    std::string number;
    if (!document->InstanceNumber(number) || m_documents.empty()) {
        m_documents.push_back(std::move(document));
        return;
    }
    // Inserts before the first document that has no number, a longer one, or an equally long but
    // greater one. With "2", "9", "11" in the list, "10" passes the two shorter ones and lands
    // before "11". An equal number is passed too, which keeps arrival order.
    for (auto it = m_documents.begin(); it != m_documents.end(); ++it) {
        std::string other;
        if (!(*it)->InstanceNumber(other) || other.size() > number.size() ||
            (other.size() == number.size() && number < other)) {
            m_documents.insert(it, std::move(document));
            return;
        }
    }
    m_documents.push_back(std::move(document));
}

void CDicomReport::CreateSRDocument(const DcmDataset& dataset) {
    std::unique_ptr<BMSRDocument> document(new (std::nothrow) BMSRDocument(dataset));
    if (!document) throw BMException(1, "Out of memory: Could not create SR Document\n");
    try {
        document->Load();
        AddSRDocument(std::move(document));
        return;
    } catch (const BMException&) {
        // Frees the failed document and its dataset copy before the second attempt makes another.
        document.reset();
    }
    // Not one of the program's reports: shown as the SR it is.
    std::unique_ptr<SRDisplay> display(new (std::nothrow) SRDisplay());
    if (!display) throw BMException(1, "Out of memory: Could not create SR Document\n");
    // Read() takes a non-const item, so it works on a copy and the caller's dataset stays
    // untouched.
    DcmDataset copy(dataset);
    try {
        display->Read(copy);
    } catch (const BMException& e) {
        // The finished message goes through "%s" so that a percent sign in it is not taken as a
        // format.
        throw BMException(e.Code(), "%s", e.Message());
    }
    m_displays.push_back(std::move(display));
}

void CDicomReport::CreateQvDDocument(const DcmDataset& dataset) {
    // The latest dataset replaces the earlier one, which is freed first so that two copies are not
    // held at once.
    m_qvd.reset();
    m_qvd.reset(new (std::nothrow) BMQvDDocument(dataset));
    if (!m_qvd) throw BMException(1, "Could not create QvD Document for study %s\n", m_studyKey.c_str());
    m_qvd->Load();
}

// The returned reference stays valid while others are appended, until ClearReports() deletes the
// record.
CDicomReport& CDicomReportList::FindOrAddReport(const std::string& studyKey) {
    for (const auto& record : m_records)
        if (EqualIgnoringCase(record->StudyKey(), studyKey)) return *record;
    m_records.push_back(std::make_unique<CDicomReport>(studyKey));
    return *m_records.back();
}

void CDicomReportList::ClearReports() {
    // The mutex is not recursive: a caller already holding Lock() would deadlock here, and
    // likewise in TakeDataset().
    std::lock_guard<std::mutex> guard(m_lock);
    while (!m_records.empty()) m_records.pop_front();
}

void CDicomReportList::TakeDataset(const DcmDataset& dataset, const std::function<void(const std::string&)>& log) {
    DcmDataset& probe = const_cast<DcmDataset&>(dataset);
    OFString sopClass, study;
    probe.findAndGetOFString(DCM_SOPClassUID, sopClass);
    probe.findAndGetOFString(DCM_StudyInstanceUID, study);
    const bool sr = sopClass == UID_BasicTextSRStorage || sopClass == UID_EnhancedSRStorage ||
                    sopClass == UID_ComprehensiveSRStorage;
    const bool qvd = FindSequence(probe, kQvDSequence) != nullptr;
    // Datasets that are neither kind leave before the lock is taken.
    if (!sr && !qvd) return;
    const std::string key(study.c_str(), study.length());
    std::lock_guard<std::mutex> guard(m_lock);
    // A report that cannot be built never ends the import: it is said once.
    try {
        if (sr) FindOrAddReport(key).CreateSRDocument(dataset);
    } catch (const BMException& e) {
        if (log) log(Line(key, e));
    }
    // Has its own try, so a dataset that is both kinds still gets its QvD attempt after its SR
    // failed. `log` runs with the lock held and must not call back into anything that takes it.
    try {
        if (qvd) FindOrAddReport(key).CreateQvDDocument(dataset);
    } catch (const BMException& e) {
        if (log) log(Line(key, e));
    }
}
