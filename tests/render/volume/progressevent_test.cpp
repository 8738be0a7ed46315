// The load progress event's fields.
#include "render/volume/progressevent.h"

#include <gtest/gtest.h>

// Leaving out the total gives -1, which keeps it distinct from a given total of 0; a progress of
// 200 isn't clamped to that total.
TEST(ProgressEvent, ConstructorsKeepTheirFields)
{
    const ProgressEvent percent(QString(), 40, false);
    EXPECT_EQ(percent.total(), -1);
    EXPECT_EQ(percent.type(), QEvent::Type(1002));
    const ProgressEvent final("File missing", 200, 0, true);
    EXPECT_EQ(final.total(), 0);
    EXPECT_EQ(final.progress(), 200);
    EXPECT_TRUE(final.done());
    EXPECT_EQ(final.text(), QString("File missing"));
}
