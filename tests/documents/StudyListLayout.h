#pragma once
// A study list written as "A B- | C": groups in order, records by key, a
// hidden record (state 1) marked with "-". The caller holds the list's lock.
#include <string>

#include "documents/StudyListContainer.h"

inline std::string StudyListLayout(CStudyListContainer& list) {
    std::string out;
    for (const CStudyListContainer::SEntry& e : list.Entries()) {
        if (!out.empty()) out += " | ";
        for (size_t i = 0; i < e.records.size(); ++i) {
            if (i) out += ' ';
            out += e.records[i]->key + (e.records[i]->state ? "-" : "");
        }
    }
    return out;
}
