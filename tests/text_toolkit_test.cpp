#include <gtest/gtest.h>

#include "text/text_toolkit.h"

using namespace varnel;

TEST(Smoke, Find) { EXPECT_EQ(find_text("A,B,a,", "a,", std::nullopt, false), 5); }
