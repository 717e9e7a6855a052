// The studyopeninfo reply comes from the server: any bytes must read without
// a crash, a hang or unbounded memory, the posted element must copy and
// write, and its studies must merge into a study list already filled.

#include <cstdint>
#include <mutex>
#include <string>

#include "server/StudyOpenInfoParser.h"
#include "server/StudyOpenInfoSink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CStudyOpenInfoParser parser;
    CStudyOpenInfoParser::ParseStudyOpenInfo(parser, text);
    std::string written;
    parser.Root().Write(written);
    if (auto element = BuildStudyOpenInfo(text)) {
        const std::string once = element->ToString();
        if (element->CloneItem()->ToString() != once) __builtin_trap();
        CStudyListContainer list;
        {
            std::unique_lock lock(list.Lock());
            SStudyListStudyData main, related;
            main.key = "1.2.3";
            related.key = "1.2.4";
            list.AddRecord(main, "");
            list.AddRecord(related, "1.2.3");
        }
        const auto studies = ReadOpenInfoStudies(*element);
        list.MergeStudyOpenInfo(studies);
        // Every named study with a main study is in the list afterwards, once.
        std::shared_lock lock(list.Lock());
        for (const auto& s : studies) {
            if (s.studyUid.empty() || s.mainStudy.empty()) continue;
            if (!list.FindByPrimaryKey(s.studyUid) || !list.FindByPrimaryKey(s.mainStudy)) __builtin_trap();
        }
        size_t records = 0;
        for (const auto& entry : list.Entries()) {
            if (entry.records.empty()) __builtin_trap();
            records += entry.records.size();
        }
        if (records != list.RecordCount()) __builtin_trap();
        // The position walk and the record walk see the same visible records.
        size_t visible = 0, walked = 0;
        list.ForEachRecord([&](SStudyListStudyData&) { ++visible; });
        CStudyListContainer::SPosition at;
        for (SStudyListStudyData* r = list.FirstStudy(at); r; r = list.NextStudy(at)) ++walked;
        const auto counters = list.Counters();
        if (walked != visible || size_t(counters[CStudyListContainer::kCountVisible]) != visible ||
            size_t(counters[CStudyListContainer::kCountRecords]) != records)
            __builtin_trap();
    }
    return 0;
}
