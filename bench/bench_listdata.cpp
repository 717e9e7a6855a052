// The list model with live iterators beside std::list doing the same work on
// the same names: 100,000 rows inserted, removed and sorted. The model keeps
// five live iterators (a view's first, hovered and current rows, the selection
// and its last applied copy) correct through every change.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "settings/ListDataContainer.h"
#include "settings/TextCase.h"

namespace {

constexpr int kRows = 100000;

const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        n.reserve(kRows);
        // Every third name ends in a capital "A" and the others in a small "b", so the sorts have
        // mixed case to fold: "Row 12 A", "Row 13 b".
        for (int i = 0; i < kRows; ++i) n.push_back("Row " + std::to_string(i) + (i % 3 ? " b" : " A"));
        // The fixed seed gives every benchmark in the run the same shuffled order.
        std::shuffle(n.begin(), n.end(), std::mt19937(7));
        return n;
    }();
    return names;
}

// Inserts each row before the current row of a view, which walks down the
// list one row every other insertion.
void BM_ModelInsert(benchmark::State& state) {
    for (auto _ : state) {
        CTQListDataContainer model(1, 2);
        // The iterators need a row to stand on before the first insertion, and this one provides
        // it.
        model.AddItem(new SSimpleStringListData("anchor"));
        auto first = model.NewItemPtrAtFirst();
        auto hover = model.NewItemPtrAtFirst();
        auto current = model.NewItemPtrAtFirst();
        model.Select(*current);
        int i = 0;
        for (const std::string& name : Names()) {
            model.InsertBefore(*current, new SSimpleStringListData(name));
            // Moving back keeps the insertion point inside the list. After n1 and n2 the list is
            // n1, n2, anchor and current steps to n2; after n3 and n4 it is n1, n3, n4, n2, anchor
            // and current steps to n4.
            if (++i % 2 == 0) current->MovePrev(false);
        }
        benchmark::DoNotOptimize(model.Count());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_StdListInsert(benchmark::State& state) {
    for (auto _ : state) {
        std::list<std::string> list{"anchor"};
        auto current = list.begin();
        int i = 0;
        for (const std::string& name : Names()) {
            list.insert(current, name);
            // Stepping back from begin() is undefined for std::list. Two rows go in before current
            // ahead of each step, so there is always one to step to.
            if (++i % 2 == 0 && current != list.begin()) --current;
        }
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ModelRemove(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<CTQListDataContainer>(1, 2);
        for (const std::string& name : Names()) model->AddItem(new SSimpleStringListData(name));
        auto first = model->NewItemPtrAtFirst();
        auto hover = model->NewItemPtrAtLast();
        auto current = model->NewItemPtrAtFirst();
        // Starts at the middle row, index 50,000, as the std::list run does. The walk there is not
        // timed.
        for (int i = 0; i < kRows / 2; ++i) current->MoveNext(false);
        model->Select(*current);
        // Remove hands the row back and the loop deletes it, so freeing the rows is timed here
        // just as erase frees them in BM_StdListRemove. The loop relies on Remove moving current
        // to a neighbour, and ends when it has none left.
        state.ResumeTiming();
        while (current->IsValid()) delete model->Remove(*current);
        benchmark::DoNotOptimize(model->Count());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_StdListRemove(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<std::list<std::string>>(Names().begin(), Names().end());
        auto current = std::next(list->begin(), kRows / 2);
        state.ResumeTiming();
        // As the model's iterator does: to the previous row, else the next.
        while (!list->empty()) {
            // end() stands for "no previous row". The neighbour is taken before the erase, which
            // invalidates current.
            auto prev = current == list->begin() ? list->end() : std::prev(current);
            auto next = list->erase(current);
            // From index 50,000 this removes backwards to 0, then takes the rows from 50,001 on,
            // each at the front of the list. The last erase returns end() and leaves the list
            // empty, which ends the loop.
            current = prev != list->end() ? prev : next;
        }
        benchmark::DoNotOptimize(list->size());
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ModelSort(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<CTQListDataContainer>(1, 2);
        for (const std::string& name : Names()) model->AddItem(new SSimpleStringListData(name));
        // A live iterator on the last row, so the sort has a position to keep while the rows
        // change places.
        auto current = model->NewItemPtrAtLast();
        state.ResumeTiming();
        model->Sort(true);
        benchmark::DoNotOptimize(model->Count());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The same order: case-insensitive, stable.
void BM_StdListSort(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::list<std::string> list(Names().begin(), Names().end());
        state.ResumeTiming();
        // Keyed by the address of each string. That stays valid during the sort because
        // std::list::sort relinks its nodes and does not move the elements.
        std::unordered_map<const std::string*, std::u16string> keys;
        keys.reserve(list.size());
        // Folds each name once, 100,000 times in all, where folding inside the compare would
        // repeat it for every comparison.
        for (const std::string& s : list) keys.emplace(&s, FoldCase(s));
        // std::list::sort is stable, so names with equal folded keys keep their order. The at()
        // look-ups cannot miss, as every element was entered above.
        list.sort([&](const std::string& a, const std::string& b) { return keys.at(&a) < keys.at(&b); });
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(BM_ModelInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdListInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdListRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdListSort)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
