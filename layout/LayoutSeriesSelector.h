#pragma once
// The series selector of a layout chosen by name or by its rules: the
// studies and series its cells name, as the layout's item map resolved them
// against the document (a missing prior shifted onto the priors there are,
// series matched by description once a matcher exists). Without a resolution
// for a reference it leaves the reference as it is.
#include <functional>
#include <string>

#include "layout/ImageDocument.h"
#include "layout/LayoutItemMap.h"

class CLayoutMapSelector final : public ISeriesSelector {
public:
    // `map` answers the map in force (null: none).
    explicit CLayoutMapSelector(std::function<const LayoutItemMap*()> map) : m_map(std::move(map)) {}

    void MapStudy(int& kind, int& number) override {
        const LayoutItemMap* map = m_map ? m_map() : nullptr;
        if (map && kind >= 1 && kind <= 3) map->ResolveReference(kind, number);
    }
    bool MapSeries(int kind, int number, int& series, std::string& description) override {
        const LayoutItemMap* map = m_map ? m_map() : nullptr;
        if (!map || kind < 1 || kind > 3 || series < 0) return true;
        const int32_t key = LayoutItemMap::Key(LayoutItemMap::LetterOfKind(kind), number);
        if (key < 0) return true;
        const int32_t matched = map->GetMatchedSeries(key, series);
        if (matched < 0) return false;
        const std::string wanted = map->GetItemDescriptionByKind(kind, number, series);
        if (!wanted.empty()) description = wanted;
        series = matched;
        return true;
    }

    std::string MapSeriesView(int kind, int number, int series) override {
        const LayoutItemMap* map = m_map ? m_map() : nullptr;
        if (!map || kind < 1 || kind > 3 || series < 0) return {};
        const int32_t key = LayoutItemMap::Key(LayoutItemMap::LetterOfKind(kind), number);
        return key < 0 ? std::string() : map->GetMatchedView(key, series);
    }

private:
    std::function<const LayoutItemMap*()> m_map;
};
