// The gate of a window during a run and its boxes: what a click, a command, the case box and the
// search edit may do while one is up, as the Win32 window relies on it.

#include "common/rungate.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using korvani::RunGate;

// A case box that counts how often it was asked.
struct Box
{
    bool ticked = false;
    int asked = 0;
    auto asker()
    {
        return [this] {
            ++asked;
            return ticked;
        };
    }
};

TEST(RunGateTest, staysShutUntilTheLastRunOrBoxIsOver)
{
    RunGate gate;
    Box box;
    EXPECT_TRUE(gate.isFree());
    {
        const RunGate::Run run(gate, box.asker());
        EXPECT_FALSE(gate.isFree());
        {
            // The run's own message box, and the error box over it.
            const RunGate::Busy message(gate);
            const RunGate::Busy error(gate);
            EXPECT_FALSE(gate.isFree());
        }
        EXPECT_FALSE(gate.isFree());
    }
    EXPECT_TRUE(gate.isFree());
    {
        // A box outside a run shuts the gate too, but is no run: an edit counts at once.
        const RunGate::Busy info(gate);
        EXPECT_FALSE(gate.isFree());
        EXPECT_TRUE(gate.editChanged());
    }
    EXPECT_TRUE(gate.isFree());
}

TEST(RunGateTest, aRunHoldsTheCaseFlagItStartedWith)
{
    RunGate gate;
    Box box;
    box.ticked = true;
    {
        const RunGate::Run run(gate, box.asker());
        EXPECT_EQ(box.asked, 1);
        box.ticked = false;
        gate.boxTouched();
        // Read for every line: never asked again, and the flag of the click.
        for (int line = 0; line < 3; ++line) {
            EXPECT_TRUE(gate.caseFlag(box.asker()));
        }
        EXPECT_EQ(box.asked, 1);
    }
    // After the run the box is asked afresh.
    EXPECT_FALSE(gate.caseFlag(box.asker()));
    EXPECT_EQ(box.asked, 2);
}

TEST(RunGateTest, outsideARunTheCaseFlagHoldsUntilTheBoxIsTouched)
{
    RunGate gate;
    Box box;
    EXPECT_FALSE(gate.caseFlag(box.asker()));
    box.ticked = true;
    EXPECT_FALSE(gate.caseFlag(box.asker()));
    EXPECT_EQ(box.asked, 1);
    gate.boxTouched();
    EXPECT_TRUE(gate.caseFlag(box.asker()));
    EXPECT_EQ(box.asked, 2);
    // A run that starts with a holding read takes it without asking.
    const RunGate::Run run(gate, box.asker());
    EXPECT_EQ(box.asked, 2);
    EXPECT_TRUE(gate.caseFlag(box.asker()));
}

TEST(RunGateTest, anEditDuringARunCountsOnceTheRunIsOver)
{
    RunGate gate;
    Box box;
    EXPECT_TRUE(gate.editChanged());
    EXPECT_FALSE(gate.editChangeDue());
    {
        const RunGate::Run run(gate, box.asker());
        EXPECT_FALSE(gate.editChanged());
        EXPECT_FALSE(gate.editChanged());
        EXPECT_FALSE(gate.editChangeDue());
    }
    EXPECT_TRUE(gate.editChangeDue());
    EXPECT_FALSE(gate.editChangeDue());
    {
        // A run without an edit leaves none due.
        const RunGate::Run run(gate, box.asker());
    }
    EXPECT_FALSE(gate.editChangeDue());
    EXPECT_TRUE(gate.editChanged());
}

TEST(RunGateTest, aRunThatThrowsLeavesTheGateOpen)
{
    RunGate gate;
    Box box;
    try {
        const RunGate::Run run(gate, box.asker());
        gate.editChanged();
        throw std::runtime_error("Lauf abgebrochen");
    } catch (const std::runtime_error &) {
    }
    EXPECT_TRUE(gate.isFree());
    EXPECT_TRUE(gate.editChangeDue());
    EXPECT_TRUE(gate.editChanged());
    box.ticked = true;
    gate.boxTouched();
    EXPECT_TRUE(gate.caseFlag(box.asker()));
}

} // namespace
