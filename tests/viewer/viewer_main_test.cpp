#include <gtest/gtest.h>

#include "viewer/Viewer.h"

TEST(ViewerMain, RunsWithoutArguments) {
    char name[] = "viewer";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(viewer_main(1, argv), 0);
}
