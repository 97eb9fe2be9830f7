#include "platform/dpi.h"

#include <gtest/gtest.h>

// Off Windows the calls stand in: they report success and leave the
// awareness they are handed as it was.
TEST(dpicalls, StandInsSucceedAndChangeNothing) {
    const platform::dpicalls& calls = platform::systemdpicalls();
    EXPECT_TRUE(calls.load());
    std::int32_t awareness = 0;
    EXPECT_EQ(calls.getprocessdpiawareness(&awareness), 0);
    EXPECT_EQ(awareness, 0);
    EXPECT_EQ(calls.setprocessdpiawareness(2), 0);
    EXPECT_EQ(calls.getprocessdpiawareness(&awareness), 0);
    EXPECT_EQ(awareness, 0);
    EXPECT_EQ(calls.setprocessdpiaware(), 1);
    EXPECT_EQ(&calls, &platform::systemdpicalls());
}
