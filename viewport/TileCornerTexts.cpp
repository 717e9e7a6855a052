/*
 * Keeps the installed corner-text drawer in an atomic pointer, without owning it.
 */
#include "viewport/TileCornerTexts.h"

#include <atomic>

namespace {
std::atomic<ITileCornerTexts*> g_cornerTexts{nullptr};
}  // namespace

void SetTileCornerTexts(ITileCornerTexts* texts) { g_cornerTexts.store(texts); }
ITileCornerTexts* GetTileCornerTexts() { return g_cornerTexts.load(); }
