#pragma once
// Counts the corner-text draws of every tile, handing them on to the
// viewer's own drawer: how often each tile was painted with its texts.
#include <map>

#include "viewport/TileCornerTexts.h"

namespace program_test {

class CCountingCornerTexts final : public ITileCornerTexts {
public:
    explicit CCountingCornerTexts(ITileCornerTexts& inner) : m_inner(inner) {}
    bool AreShown(const CTileImg& tile) const override { return m_inner.AreShown(tile); }
    void Draw(CTileImg& tile, const STileLayerContext& context) override {
        ++draws[&tile];
        m_inner.Draw(tile, context);
    }
    bool GetFreeSpan(CTileImg& tile, bool leftSide, int& top, int& bottom) override {
        return m_inner.GetFreeSpan(tile, leftSide, top, bottom);
    }
    std::vector<RECT> GetLineRects(CTileImg& tile, int line) override { return m_inner.GetLineRects(tile, line); }

    std::map<const CTileImg*, int> draws;

private:
    ITileCornerTexts& m_inner;
};

}  // namespace program_test
