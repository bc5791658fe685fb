#pragma once

// A guard for the seams the tests replace: a file layer's table of system calls, or any other
// value a test swaps out (a hook, a threshold), put back as it was however the test ends.

namespace korvani::test {

/// Saves \p table when made and puts it back when it goes, so that a test may replace any of its
/// entries in between. \p Table must be copyable; the guard itself is not.
template <class Table> class ScopedCalls
{
public:
    /// Saves \p table as it is now.
    explicit ScopedCalls(Table &table) : m_table(table), m_saved(table) {}
    ~ScopedCalls() { m_table = m_saved; }
    ScopedCalls(const ScopedCalls &) = delete;
    ScopedCalls &operator=(const ScopedCalls &) = delete;

private:
    Table &m_table;
    const Table m_saved;
};

} // namespace korvani::test
