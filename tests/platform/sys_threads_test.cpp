/*
 * Checks that the processor count and the starting of threads follow their real source until a
 * replacement function is set, and again once nullptr takes it away.
 */
#include "platform/sys_threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>

namespace {

int four() { return 4; }
int refuse() { return EPERM; }

TEST(SysThreads, ProcessorCountFollowsTheAffinityMaskOrItsReplacement) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(plat::processor_count(), CPU_COUNT(&set));
    plat::processor_count_set(four);
    EXPECT_EQ(plat::processor_count(), 4);
    plat::processor_count_set(nullptr);
    EXPECT_EQ(plat::processor_count(), CPU_COUNT(&set));
}

TEST(SysThreads, ThreadStartRunsTheBodyUnlessTheHookRefuses) {
    int ran = 0;
    std::thread t;
    ASSERT_EQ(plat::thread_start(t, [&] { ran = 1; }), 0);
    t.join();
    EXPECT_EQ(ran, 1);

    plat::thread_start_hook_set(refuse);
    std::thread u;
    // A refused start hands back the hook's error and leaves the thread object empty. That matters
    // because destroying a joinable std::thread terminates the program.
    EXPECT_EQ(plat::thread_start(u, [&] { ran = 2; }), EPERM);
    EXPECT_FALSE(u.joinable());
    plat::thread_start_hook_set(nullptr);
    EXPECT_EQ(ran, 1);
}

}  // namespace
