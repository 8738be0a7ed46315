/*
 * Checks that the program links and application() returns a non-null pointer.
 */
#include <gtest/gtest.h>
#include "gelkapp.h"
TEST(Application, IsReachable) { ASSERT_NE(application(), nullptr); }
