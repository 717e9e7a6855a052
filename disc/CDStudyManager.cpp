/*
 * Reads a disc's DICOMDIR into a sorted tree of patients and studies, and turns the checked
 * studies into text or opened reports. OpenDicomDir works in two passes: the first walks the
 * records and collects the files they name, the second scans folders for further files and reports
 * and writes each study's text. FlipOpen and SetOpenAllStudies change the open flags, on which
 * OpenSelected and OpenReports act. The tree lives in patients_ and a new read frees it, so
 * pointers to studies must not be kept across OpenDicomDir.
 */
#include "disc/CDStudyManager.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdicdir.h>
#include <dcmtk/dcmdata/dcdirrec.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_set>

#include "disc/DiscPaths.h"

namespace fs = std::filesystem;

namespace {

// Folds only the ASCII letters, so the order does not depend on the locale. When one string starts
// with the other, the shorter comes first: "AB" before "ab^c".
int CompareIgnoringCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The toolkit's whole text of an element; false when the record lacks it.
bool Read(DcmItem* record, const DcmTagKey& tag, std::string& out) {
    OFString value;
    // On false, out keeps its old value; the callers pass empty strings, so a missing element
    // reads as empty text.
    if (record->findAndGetOFStringArray(tag, value).bad()) return false;
    out.assign(value.c_str(), value.length());
    return true;
}

std::string Trimmed(const std::string& s) {
    const char* blanks = " \t\r\n\f\v";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string LastComponent(const std::string& fileId) {
    const size_t slash = fileId.find_last_of("\\/");
    return slash == std::string::npos ? fileId : fileId.substr(slash + 1);
}

// The first component with its "\" (the whole ID when it has none).
std::string TopFolderOf(const std::string& fileId) {
    const size_t slash = fileId.find_first_of("\\/");
    return slash == std::string::npos ? fileId : fileId.substr(0, slash + 1);
}


// A file ID as a set key: "/" and "\\" alike, letters of either case alike
// (a lower-cased ISO names the files the records name in upper case).
std::string FileKey(const std::string& fileId) {
    std::string key = fileId;
    for (char& c : key) {
        if (c == '/') c = '\\';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// The toolkit's reading of a DICOMDIR throws when a record's type (a code
// string) ends in a value longer than 16 characters: its length check then
// erases past the end of the string, and the records read so far leak. No
// record type is longer than 16, so a file with a longer one is refused
// before the toolkit reads it. The check looks at the bytes for the record
// type's tag in the file's own encoding (taken from its header, read only up
// to the record sequence) and at the length that follows; should the bytes
// match inside some other value, the disc is refused, never read wrongly.
bool HasOverlongRecordType(const std::string& path, std::string& why) {
    // Only the header is needed here, for the byte order and the form of the lengths. An
    // exception, a compressed file and a failed read all return true with a reason in why, so the
    // caller refuses the file.
    DcmFileFormat head;
    try {
        head.loadFileUntilTag(path.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect,
                              DCM_DirectoryRecordSequence);
    } catch (const std::exception& e) {
        why = e.what();
        return true;
    }
    const DcmXfer xfer(head.getDataset()->getOriginalXfer());
    // The search below looks at raw bytes, and in a deflated data set the tag would not show.
    if (xfer.getStreamCompression() != ESC_none) {
        why = "a compressed DICOMDIR is not read";
        return true;
    }
    std::string bytes;
    {
        // One read of the whole file: a disc of thousands of studies has a
        // DICOMDIR of tens of megabytes.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
        if (size < 0) {
            why = "the file cannot be read";
            return true;
        }
        bytes.resize(size_t(size));
        in.seekg(0);
        if (!in.read(bytes.data(), std::streamsize(bytes.size()))) {
            why = "the file cannot be read";
            return true;
        }
    }
    const bool big = xfer.getByteOrder() == EBO_BigEndian;
    // Past the end of the file this gives 0, so a tag match in the last bytes counts as length 0
    // and nothing outside the string is read.
    auto u16 = [&](size_t at) -> uint32_t {
        if (at + 2 > bytes.size()) return 0;
        const auto b0 = static_cast<unsigned char>(bytes[at]), b1 = static_cast<unsigned char>(bytes[at + 1]);
        return big ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return big ? (u16(at) << 16 | u16(at + 2)) : (u16(at + 2) << 16 | u16(at));
    };
    // The length 4 is given because the tag holds a zero byte, at which a plain C string would
    // end.
    const std::string tag = big ? std::string("\x00\x04\x14\x30", 4) : std::string("\x04\x00\x30\x14", 4);
    for (size_t at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at + 1)) {
        uint32_t length;
        // Implicit encoding has a 4-byte length right after the tag. Explicit encoding has a
        // two-letter type first, then a 2-byte length at +6 or, for the types in longForm, two
        // reserved bytes and a 4-byte length at +8. "IMAGE" padded to 6 as a "CS" value thus gives
        // 6 at +6 and passes.
        if (!xfer.isExplicitVR()) {
            length = u32(at + 4);
        } else {
            const std::string vr = bytes.substr(at + 4, 2);
            static const std::set<std::string> longForm = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                           "SV", "UC", "UN", "UR", "UT", "UV"};
            length = longForm.count(vr) ? u32(at + 8) : u16(at + 6);
        }
        if (length > 16) {
            why = "a record type is longer than 16 characters";
            return true;
        }
    }
    return false;
}

// Carries a study from the first pass to the second. The patient's list owns the study; the
// pointer stays good when that list grows, because only the unique_ptrs in it move.
struct SPendingStudy {
    CStudyInformation* study = nullptr;
    SStudyInformationBlock block;
    std::string scanFolder, topFolder;
    size_t records = 0;
};

}  // namespace

// Accepts "S01O0001" but not "s01o0001" or "S1O1". The length is tested first, so every index lies
// inside the string.
bool IsSeriesObjectName(const std::string& c) {
    auto digit = [&](size_t i) { return c[i] >= '0' && c[i] <= '9'; };
    return c.size() == 8 && c[0] == 'S' && digit(1) && digit(2) && c[3] == 'O' && digit(4) && digit(5) &&
           digit(6) && digit(7);
}

// The state only rises: 1 is SR alone, 2 is OT with or without SR, and 3 is some other modality,
// which hides both. SR and OT give "OT"; CT, SR, MR, CT give "CT\MR", each name once in order of
// first appearance. No series gives an empty string.
std::string ModalitySummary(const std::vector<std::string>& seriesModalities) {
    int state = 0;
    std::vector<std::string> others;
    for (const std::string& m : seriesModalities) {
        if (m == "SR") {
            if (state == 0) state = 1;
        } else if (m == "OT") {
            if (state <= 1) state = 2;
        } else {
            state = 3;
            if (std::find(others.begin(), others.end(), m) == others.end()) others.push_back(m);
        }
    }
    if (state == 1) return "SR";
    if (state == 2) return "OT";
    std::string out;
    if (state == 3)
        for (const std::string& m : others) out += (out.empty() ? "" : "\\") + m;
    return out;
}

void CCDStudyManager::Log(const std::string& line) const {
    if (host_) host_->Log(line);
}

void CCDStudyManager::Reset() {
    patients_.clear();
    reportFound_ = false;
    walked_ = 0;
}

// The result is true in every case; a disc that could not be read shows as an empty patients_,
// which ShowManager tests. The old tree is dropped first, so a failed read does not leave the
// previous disc's studies behind.
bool CCDStudyManager::OpenDicomDir(const std::string& path) {
    Reset();
    const std::string folder = DicomDirFolderOf(path);
    folder_ = folder;
    const fs::path discFolder = folder.empty() ? fs::path(".") : fs::path(folder);

    std::error_code ec;
    // Only read: the toolkit writes a DICOMDIR back when it is destroyed after
    // a change, and nothing here changes it.
    std::unique_ptr<DcmDicomDir> dir;
    DcmDirectoryRecord* root = nullptr;
    std::string file = path;
    // A disc shown in lower case names its DICOMDIR so too.
    if (!file.empty() && !fs::is_regular_file(file, ec)) {
        const std::optional<fs::path> found = ResolveOnDisc(discFolder, fs::path(path).filename().string());
        if (found) file = found->string();
    }
    if (!file.empty() && fs::is_regular_file(file, ec)) {
        std::string why;
        if (HasOverlongRecordType(file, why)) {
            Log("DICOMDIR " + file + " not read: " + why);
        } else {
            try {
                dir = std::make_unique<DcmDicomDir>(file.c_str());
            } catch (const std::exception& e) {
                // Some other damage the toolkit throws on: the disc lists
                // nothing rather than ending the program.
                Log("DICOMDIR " + file + " not read: " + e.what());
            }
        }
        if (dir && dir->error().good()) root = &dir->getRootRecord();
    }
    // With no readable DICOMDIR the count is 0 and the loops do not run, but the host is still
    // told at the end that there is no report.
    const unsigned long patientRecords = root ? root->cardSub() : 0;
    bool capped = false;
    std::vector<SPendingStudy> pendingStudies;
    std::unordered_set<std::string> referenced;  // every file a record names, as FileKey
    CDiscFolder disc(discFolder);

    for (unsigned long p = 0; p < patientRecords && !capped; ++p) {
        DcmDirectoryRecord* patientRecord = root->getSub(p);
        // Records count at each level before their type is looked at, which bounds the work on a
        // huge or damaged directory: with a cap of 1,000 the 1,001st record stops all the loops. A
        // study in progress is still kept with the objects read so far.
        if (++walked_ > cap_) {
            capped = true;
            break;
        }
        if (!patientRecord || patientRecord->getRecordType() != ERT_Patient) continue;
        std::string name, id;
        Read(patientRecord, DCM_PatientName, name);
        Read(patientRecord, DCM_PatientID, id);
        CPatientInformation* patient = nullptr;
        // Patient records with exactly the same name and ID become one patient, whose list takes
        // the studies of all of them.
        for (auto& listed : patients_)
            if (listed->name == name && listed->id == id) patient = listed.get();
        std::unique_ptr<CPatientInformation> created;
        if (!patient) {
            created = std::make_unique<CPatientInformation>();
            created->name = name;
            created->id = id;
            patient = created.get();
        }

        for (unsigned long s = 0; s < patientRecord->cardSub() && !capped; ++s) {
            DcmDirectoryRecord* studyRecord = patientRecord->getSub(s);
            if (++walked_ > cap_) {
                capped = true;
                break;
            }
            if (!studyRecord || studyRecord->getRecordType() != ERT_Study) continue;
            auto study = std::make_unique<CStudyInformation>();
            study->patient = patient;
            study->manager = this;
            const bool hasDate = Read(studyRecord, DCM_StudyDate, study->date);
            const bool hasTime = Read(studyRecord, DCM_StudyTime, study->time);
            study->hadDateOrTime = hasDate || hasTime;
            Read(studyRecord, DCM_AccessionNumber, study->accessionNumber);
            Read(studyRecord, DCM_StudyDescription, study->description);
            Read(studyRecord, DCM_StudyInstanceUID, study->studyUid);

            std::vector<std::string> modalities;
            std::string topFolder, packageFile, lastImageFile;
            bool allSeriesNames = true;
            size_t records = 0;
            std::vector<CObjectData> objects;

            for (unsigned long r = 0; r < studyRecord->cardSub() && !capped; ++r) {
                DcmDirectoryRecord* seriesRecord = studyRecord->getSub(r);
                if (++walked_ > cap_) {
                    capped = true;
                    break;
                }
                if (!seriesRecord || seriesRecord->getRecordType() != ERT_Series) continue;
                std::string modality;
                if (Read(seriesRecord, DCM_Modality, modality)) modalities.push_back(modality);
                for (unsigned long i = 0; i < seriesRecord->cardSub(); ++i) {
                    DcmDirectoryRecord* record = seriesRecord->getSub(i);
                    if (++walked_ > cap_) {
                        capped = true;
                        break;
                    }
                    // Counted before any check, so a record of an unused type or without a file
                    // also makes the study openable.
                    ++records;
                    if (!record) continue;
                    const E_DirRecType type = record->getRecordType();
                    if (type != ERT_Image && type != ERT_SRDocument && type != ERT_Presentation) continue;
                    std::string file;
                    Read(record, DCM_ReferencedFileID, file);
                    file = Trimmed(file);
                    if (file.empty()) continue;
                    // A refused ID enters neither objects nor referenced, and gives no folder to
                    // scan, so no later step uses it.
                    if (!IsSafeFileId(file)) {
                        Log("DICOMDIR: left out the object of study " + study->studyUid +
                            " whose file ID is not a path inside the disc");
                        continue;
                    }
                    if (topFolder.empty()) topFolder = TopFolderOf(file);
                    referenced.insert(FileKey(file));
                    if (type == ERT_Image) {
                        std::string uid;
                        Read(record, DCM_ReferencedSOPInstanceUIDInFile, uid);
                        // The first field is the kind: 0 an image, 1 a structured report, 2 a
                        // presentation state, 3 a file found by the folder scan. Only images carry
                        // their instance UID.
                        objects.push_back({0, uid, file});
                        lastImageFile = file;
                        if (!IsSeriesObjectName(LastComponent(file))) allSeriesNames = false;
                        ++study->imageCount;
                    } else if (LastComponent(file).rfind('B', 0) == 0) {
                        // A report or presentation whose file name starts with "B" becomes the
                        // study's package and is not listed as an object; the last one wins. An
                        // image with such a name stays an image.
                        packageFile = file;
                    } else {
                        objects.push_back({type == ERT_SRDocument ? 1 : 2, std::string(), file});
                    }
                }
            }
            study->modality = ModalitySummary(modalities);

            // Files kept beside the images (P…, S…) belong to the study too:
            // found once every record is read (see below).
            SPendingStudy pending;
            pending.study = study.get();
            // If every image name has the series form, the folder of the last image is scanned:
            // "DICOM\ST1\S01O0001" gives "DICOM\ST1\". One other name, or no image at all, gives
            // the top folder, "DICOM\". Series-named images without a folder leave the scan folder
            // empty, and nothing is scanned.
            if (allSeriesNames && !lastImageFile.empty()) {
                const size_t slash = lastImageFile.find_last_of("\\/");
                if (slash != std::string::npos) pending.scanFolder = lastImageFile.substr(0, slash + 1);
            } else {
                pending.scanFolder = topFolder;
            }
            pending.topFolder = topFolder;
            pending.records = records;
            SStudyInformationBlock& block = pending.block;
            block.patientName = name;
            block.patientId = id;
            block.date = study->date;
            block.time = study->time;
            block.accessionNumber = study->accessionNumber;
            block.description = study->description;
            block.packagePath = packageFile.empty() ? std::string() : folder + packageFile;
            block.studyUid = study->studyUid;
            block.modality = study->modality;
            block.path = folder;
            block.objects = std::move(objects);
            pendingStudies.push_back(std::move(pending));

            auto& list = patient->studies;
            auto place = list.end();
            // Newest first: the study goes before the first one with an earlier date, or the same
            // date and an earlier time, so 101500 comes before 093000 on one day. Comparing text
            // works because DICOM writes both with leading zeros, largest unit first. Equal
            // studies keep the order of their records, and one with neither element goes to the
            // end.
            if (study->hadDateOrTime) {
                place = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<CStudyInformation>& e) {
                    return CompareIgnoringCase(e->date, study->date) < 0 ||
                           (e->date == study->date && e->time < study->time);
                });
            }
            list.insert(place, std::move(study));
        }

        // A new patient without studies is dropped here. The list is sorted by name without regard
        // to case; a second patient of the same name, with another ID, goes after the first.
        if (created && !created->studies.empty()) {
            auto place = std::find_if(patients_.begin(), patients_.end(), [&](const std::unique_ptr<CPatientInformation>& e) {
                return CompareIgnoringCase(e->name, created->name) > 0;
            });
            patients_.insert(place, std::move(created));
        }
    }
    // The folder scans, now that every file a record names is known: a file
    // that is some record's object (of this study or another one in the
    // same folder) is read as that object, not once more as an extra file.
    for (SPendingStudy& pending : pendingStudies) {
        CStudyInformation* study = pending.study;
        std::vector<CObjectData>& objects = pending.block.objects;
        size_t records = pending.records;
        const std::string& scanFolder = pending.scanFolder;
        if (!scanFolder.empty()) {
            std::string id = scanFolder;
            while (!id.empty() && (id.back() == '\\' || id.back() == '/')) id.pop_back();
            const std::optional<fs::path> at = id.empty() ? std::nullopt : disc.Resolve(id);
            std::vector<std::string> names;
            // A top folder that is a file ("F0000001") has no folder to scan.
            if (at && fs::is_directory(*at, ec) && disc.Contains(*at)) {
                // An error during the listing ends the loop, and the names found so far are still
                // used.
                for (fs::directory_iterator it(*at, ec), end; !ec && it != end; it.increment(ec)) {
                    // Files only: a folder (the sample's "PR" and "SR") is no object.
                    std::error_code kind;
                    // symlink_status does not follow links, so a link is left out even when it
                    // leads to a file.
                    if (!fs::is_regular_file(it->symlink_status(kind))) continue;
                    std::string entry = it->path().filename().string();
                    // ISO 9660 names can carry a version: "S01O0002;1" becomes "S01O0002", so that
                    // the test against referenced can match the name in a record.
                    if (entry.size() > 2 && entry.compare(entry.size() - 2, 2, ";1") == 0) entry.resize(entry.size() - 2);
                    if (!entry.empty() && (entry[0] == 'P' || entry[0] == 'S' || entry[0] == 'p' || entry[0] == 's'))
                        names.push_back(entry);
                }
            }
            // Directory order is not defined; sorting makes the text the same each time the disc
            // is read.
            std::sort(names.begin(), names.end());
            for (const std::string& entry : names) {
                const std::string file = scanFolder + entry;
                // Extra files are not added to the set, so two studies that share a folder both
                // list an extra file found there.
                if (referenced.count(FileKey(file))) continue;
                objects.push_back({3, std::string(), file});
                ++records;
            }
        }

        // The report is named after the top folder and lies beside it
        // ("DICOM_REPORT.pdf"; "_REPORT.pdf" when no object had a file).
        std::string reportName = pending.topFolder;
        while (!reportName.empty() && (reportName.back() == '\\' || reportName.back() == '/')) reportName.pop_back();
        const std::optional<fs::path> report = disc.Resolve(reportName + "_REPORT.pdf");
        if (report && fs::is_regular_file(*report, ec) && disc.Contains(*report)) {
            study->reportFile = report->string();
            reportFound_ = true;
        }
        // An extra file alone is enough here. A study that can be opened starts out checked.
        if (records != 0) study->canOpen = study->open = true;
        // Must come after the scan, since the text is built from the block's full object list.
        study->informationText = WriteStudyInformationBlock(pending.block);
    }
    if (capped) Log("DICOMDIR: more than " + std::to_string(cap_) + " records; the rest is left out");
    if (host_) host_->SetShowReportHold(!reportFound_);
    return true;
}

// Value 1 checks the study, any other unchecks it. The patient is told only when the study now
// differs from openAll, since an equal state cannot change the common button.
void CStudyInformation::FlipOpen(int32_t value) {
    if (!canOpen) return;
    open = value == 1;
    if (patient && open != patient->openAll) patient->UpdateOpenAll(open);
}

void CStudyInformation::OpenReport() {
    if (manager) manager->OpenReportFiles({this});
}

// Unchecking one study turns openAll off at once; checking one turns it on only when every study
// that can be opened is checked. With A open and C locked, checking B turns it on. A patient with
// a single study is left alone.
void CPatientInformation::UpdateOpenAll(bool checked) {
    if (studies.size() < 2) return;
    int32_t shown = -1;
    if (openAll && !checked) {
        openAll = false;
        shown = 0;
    } else if (!openAll && checked &&
               std::all_of(studies.begin(), studies.end(), [](const auto& s) { return s->open || !s->canOpen; })) {
        openAll = true;
        shown = 1;
    } else {
        return;
    }
    // The button shows the new value and runs SetOpenAllStudies with it,
    // which must not hand it back to the studies. Without a shown button
    // nothing would clear the flag again.
    if (holder.IsBound() && holder.Get() != shown) {
        // With three checked studies and openAll on, unchecking one turns openAll and passOn off,
        // and Set(0) runs SetOpenAllStudies(0), which only puts passOn back. Otherwise the other
        // two would be unchecked as well.
        passOn = false;
        holder.Set(shown);
    }
}

void CPatientInformation::SetOpenAllStudies(int32_t value) {
    // Set before the loop: each FlipOpen then finds its study equal to openAll and does not call
    // UpdateOpenAll back.
    openAll = value == 1;
    if (!passOn) {
        passOn = true;
        return;
    }
    for (const auto& study : studies) {
        // A study that cannot be opened keeps its cross.
        if (!study->canOpen || study->open == openAll) continue;
        if (study->holder.IsBound()) study->holder.Set(value);  // its button runs FlipOpen
        else study->FlipOpen(value);
    }
}

// The blocks follow the list, patients by name and studies newest first. OpenSelected takes an
// empty result as nothing to open.
std::string CCDStudyManager::JoinSelectedInformation() const {
    std::string text;
    for (const auto& patient : patients_)
        for (const auto& study : patient->studies)
            if (study->open) text += study->informationText;
    return text;
}

// Called just before a file is handed to the desktop, since the disc can have changed after it was
// read. An empty path fails the length tests, so a study without a report is refused here too.
bool IsDiscReportFile(const std::string& discFolder, const std::string& path) {
    static const std::string ending = "_REPORT.pdf";
    const std::string name = fs::path(path).filename().string();
    if (name.size() < ending.size() || name.compare(name.size() - ending.size(), ending.size(), ending) != 0) {
        // An ISO shown in lower case names it "..._report.pdf".
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.size() < ending.size() || lower.compare(lower.size() - ending.size(), ending.size(), "_report.pdf") != 0)
            return false;
    }
    std::error_code ec;
    // A symbolic link is refused even when it leads to a real report, because the status is that
    // of the link itself.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status)) return false;
    return StaysInside(discFolder.empty() ? fs::path(".") : fs::path(discFolder), path);
}

// False means no choice, or the DICOMDIR already in use; the chosen path is left in path either
// way.
bool CCDStudyManager::BrowseDicomDir(std::string& path) {
    path.clear();
    if (!host_) return false;
    path = host_->ChooseDicomDir();
    return !path.empty() && path != host_->DicomDirPath();
}

void CCDStudyManager::ReadChosenDicomDir(const std::string& path) {
    if (host_) host_->SetDicomDirPath(path);
    OpenDicomDir(path);
}

void CCDStudyManager::Tell(const std::string& text) {
    if (host_) host_->Tell(text, "DICOMDIR contents");
}

// With no studies the user is first asked for another DICOMDIR, and declining quits before the
// window is shown. The window runs again while it returns 4; 2 asks the host to quit, 3 opens the
// checked studies, and any other value does nothing more.
void CCDStudyManager::ShowManager() {
    if (!host_) return;
    if (patients_.empty()) {
        if (!host_->AskYesNo("No studies were found on the CD.\nWould you like to browse for DICOMDIR files?",
                             "DICOMDIR not found")) {
            host_->Quit();
            return;
        }
        std::string path;
        const bool picked = BrowseDicomDir(path);
        host_->SetDicomDirPath(path);
        OpenDicomDir(path);
        if (!picked) {
            host_->Quit();
            return;
        }
    }
    int result;
    do {
        result = host_->RunManagerWindow(1);
    } while (result == 4);
    if (result == 2) host_->Quit();
    else if (result == 3) OpenSelected();
}

void CCDStudyManager::OpenSelected() {
    const std::string text = JoinSelectedInformation();
    if (text.empty() || !host_) return;
    host_->OpenDocumentFromText(text);
}

std::vector<const CStudyInformation*> CCDStudyManager::CheckedReportStudies() const {
    std::vector<const CStudyInformation*> out;
    for (const auto& patient : patients_)
        for (const auto& study : patient->studies)
            if (study->open && !study->reportFile.empty()) out.push_back(study.get());
    return out;
}

// One failure does not stop the rest: each is logged, and all go into one message at the end. The
// result counts the files the desktop took. The pointers must not be null and must come from the
// DICOMDIR last read, whose folder is in folder_.
int CCDStudyManager::OpenReportFiles(const std::vector<const CStudyInformation*>& studies) {
    int opened = 0;
    std::string failures;
    for (const CStudyInformation* study : studies) {
        std::string error;
        if (!IsDiscReportFile(folder_, study->reportFile)) {
            error = "it is not a report file on the disc";
        } else if (host_ && host_->OpenWithDesktop(study->reportFile, error)) {
            ++opened;
            continue;
        }
        Log("report file " + study->reportFile + " not opened: " + error);
        failures += (failures.empty() ? "" : "\n") + fs::path(study->reportFile).filename().string() + ": " + error;
    }
    if (!failures.empty() && host_) host_->Tell("The report could not be opened:\n" + failures, "Reports");
    return opened;
}

// No checked report gives a message, and a single one is opened at once. With several, the host's
// window takes over and this method opens none of them itself.
void CCDStudyManager::OpenReports() {
    if (!host_) return;
    const std::vector<const CStudyInformation*> studies = CheckedReportStudies();
    if (studies.empty()) {
        host_->Tell("No reports were found!", "Reports");
        return;
    }
    if (studies.size() == 1) {
        OpenReportFiles(studies);
        return;
    }
    host_->RunManagerWindow(2);
}
