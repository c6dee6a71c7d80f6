// A library opened on first use: the messages of a missing file and of a
// library without a needed call, and the load once the name is right.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/runtime_library.h"

namespace {

using CosCall = double (*)(double);

TEST(RuntimeLibrary, NamesWhatIsMissingAndLoadsOnceTheNameIsRight) {
    plat::RuntimeLibrary lib("libm.so.6", "maths", "nothing can be computed");
    CosCall cos_call = nullptr;
    int resolves = 0;
    auto take_cos = [&](void* h) {
        ++resolves;
        return plat::runtime_symbol(h, "cos", &cos_call);
    };
    auto take_absent = [&](void* h) {
        ++resolves;
        void (*absent)() = nullptr;
        return plat::runtime_symbol(h, "vexa_no_such_call", &absent);
    };

    lib.file_name_set("libvexa_absent.so.0");
    EXPECT_FALSE(lib.load(take_cos));
    EXPECT_EQ(resolves, 0);
    EXPECT_EQ(lib.missing_text().rfind("maths library libvexa_absent.so.0 not found: nothing can be computed (", 0), 0u)
        << lib.missing_text();
    EXPECT_FALSE(lib.load(take_cos));  // asked once per name
    EXPECT_EQ(lib.file_name(), "libvexa_absent.so.0");

    lib.file_name_set(nullptr);
    EXPECT_FALSE(lib.load(take_absent));
    EXPECT_EQ(lib.missing_text(), "maths library libm.so.6 lacks a needed call: nothing can be computed");

    lib.file_name_set(nullptr);
    ASSERT_TRUE(lib.load(take_cos));
    EXPECT_EQ(lib.missing_text(), "");
    EXPECT_EQ(lib.file_name(), "libm.so.6");
    ASSERT_NE(cos_call, nullptr);
    EXPECT_EQ(cos_call(0.5), std::cos(0.5));
    EXPECT_TRUE(lib.load(take_cos));
    EXPECT_EQ(resolves, 2);  // the loaded library is not resolved again
}

}  // namespace
