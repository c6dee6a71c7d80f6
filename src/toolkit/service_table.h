#pragma once
// The frame of a process-wide service table: a table of call-backs that a
// higher layer fills at start-up and a lower layer calls. Registration
// happens on the GUI thread; worker threads may read, so both go under one
// mutex. Each table keeps one of these as a function-local static.
#include <mutex>

template <class Table>
class ServiceTable {
public:
    // The registered table (a copy; null slots are unregistered).
    Table registered() const {
        std::lock_guard lock(mutex_);
        return table_;
    }
    // Replaces the registered table and returns the one registered before,
    // so that a caller can put it back.
    Table replace(const Table& table) {
        std::lock_guard lock(mutex_);
        Table old = table_;
        table_ = table;
        return old;
    }

private:
    mutable std::mutex mutex_;
    Table table_{};
};
