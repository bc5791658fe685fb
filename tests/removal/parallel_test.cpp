/*
 * Tests runPipelined with different numbers of items, slots and workers. The normal runs report
 * each fill and drain to a PipelineLog, which collects faults under a mutex and is read once the
 * run has returned. The failing runs throw from the drain or the fill at a chosen item, then check
 * that the exception type reaches the caller and that the drained items stop short of it.
 */
#include "removal/parallel.h"

#include <atomic>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvani::detail {
namespace {

struct PipelineShape
{
    std::size_t items;
    std::size_t slots;
    std::size_t workers;
};

void PrintTo(const PipelineShape &shape, std::ostream *out)
{
    *out << shape.items << " items, " << shape.slots << " slots, " << shape.workers << " workers";
}

// What the fills and drains saw, checked as they happen: a slot holds one item at a time, from
// its fill to its drain, and items are drained in order.
class PipelineLog
{
public:
    explicit PipelineLog(std::size_t slots) : m_inSlot(slots, kFree) {}

    void filled(std::size_t item, std::size_t slot)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Faults are collected rather than asserted here, since fills may run on several threads,
        // and the test then shows them all together.
        if (m_inSlot.at(slot) != kFree) {
            m_faults.push_back("item " + std::to_string(item) + " filled slot " +
                               std::to_string(slot) + " over item " +
                               std::to_string(m_inSlot[slot]));
        }
        m_inSlot[slot] = item;
    }

    void drained(std::size_t item, std::size_t slot)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // A second drain of the same item is caught here too, because the first one left kFree in
        // the slot.
        if (m_inSlot.at(slot) != item) {
            m_faults.push_back("item " + std::to_string(item) + " drained before it was filled");
        }
        m_inSlot[slot] = kFree;
        m_drained.push_back(item);
    }

    // Read without the lock, so call these only after the run has ended.
    std::vector<std::string> faults() const { return m_faults; }
    std::vector<std::size_t> drainedItems() const { return m_drained; }

private:
    // The largest std::size_t, which no item index here reaches; 0 would not do, as it is the
    // first item.
    static constexpr std::size_t kFree = ~std::size_t{0};

    std::mutex m_mutex;
    std::vector<std::size_t> m_inSlot;
    std::vector<std::size_t> m_drained;
    std::vector<std::string> m_faults;
};

class Pipeline : public testing::TestWithParam<PipelineShape>
{
};

TEST_P(Pipeline, DrainsEveryItemOnceInOrderAfterItsFillAndNeverRefillsAFullSlot)
{
    const PipelineShape shape = GetParam();
    PipelineLog log(shape.slots);
    runPipelined(
        shape.items, shape.slots, shape.workers,
        [&](std::size_t item, std::size_t slot) { log.filled(item, slot); },
        [&](std::size_t item, std::size_t slot) { log.drained(item, slot); });

    EXPECT_EQ(log.faults(), std::vector<std::string>{});
    std::vector<std::size_t> inOrder(shape.items);
    for (std::size_t i = 0; i < shape.items; ++i) {
        inOrder[i] = i;
    }
    EXPECT_EQ(log.drainedItems(), inOrder);
}

// The edges are no items at all, one slot so that fill and drain must alternate, more slots than
// items, and 0 workers, where the run must still finish.
INSTANTIATE_TEST_SUITE_P(Shapes, Pipeline,
                         testing::Values(PipelineShape{0, 1, 4}, PipelineShape{1, 1, 4},
                                         PipelineShape{500, 1, 4}, PipelineShape{500, 3, 1},
                                         PipelineShape{500, 6, 4}, PipelineShape{500, 6, 0},
                                         PipelineShape{3, 8, 8}),
                         [](const auto &instance) {
                             const PipelineShape &shape = instance.param;
                             return "Items" + std::to_string(shape.items) + "Slots" +
                                    std::to_string(shape.slots) + "Workers" +
                                    std::to_string(shape.workers);
                         });

// A failed write ends the save at once: nothing behind it is written, the threads are gone
// when the failure arrives, and the failure is the one the drain raised.
TEST(Pipeline, AFailingDrainStopsTheRestAndRethrows)
{
    for (const std::size_t workers : {0u, 1u, 4u}) {
        // Atomic because several workers may fill at once; the plain vector below relies on drains
        // not overlapping.
        std::atomic<std::size_t> fills{0};
        std::vector<std::size_t> drained;
        EXPECT_THROW(runPipelined(
                         1000, 3, workers, [&](std::size_t, std::size_t) { ++fills; },
                         [&](std::size_t item, std::size_t) {
                             if (item == 10) {
                                 throw std::length_error("disk full");
                             }
                             drained.push_back(item);
                         }),
                     std::length_error)
            << workers << " workers";
        // Item 10 throws before it is recorded, which leaves items 0 to 9.
        EXPECT_EQ(drained.size(), 10u) << workers << " workers";
        // With 0 to 9 drained, the 3 slots can hold at most items 10 to 12, so 13 fills is the
        // ceiling.
        EXPECT_LE(fills.load(), 10u + 3u) << workers << " workers";
    }
}

TEST(Pipeline, AFailingFillStopsTheDrainBeforeItsItem)
{
    for (const std::size_t workers : {0u, 1u, 4u}) {
        std::vector<std::size_t> drained;
        EXPECT_THROW(runPipelined(
                         1000, 4, workers,
                         [&](std::size_t item, std::size_t) {
                             if (item == 20) {
                                 throw std::length_error("no memory");
                             }
                         },
                         [&](std::size_t item, std::size_t) { drained.push_back(item); }),
                     std::length_error)
            << workers << " workers";
        // Fewer than 20 is allowed, since the failure may arrive while earlier items still wait
        // for their drain; those drained must still run from 0 without a gap.
        ASSERT_LE(drained.size(), 20u) << workers << " workers";
        for (std::size_t i = 0; i < drained.size(); ++i) {
            EXPECT_EQ(drained[i], i);
        }
    }
}

} // namespace
} // namespace korvani::detail
