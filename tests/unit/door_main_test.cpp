#include <gtest/gtest.h>

#include "door/door_main.h"
#include "door/door_options.h"
#include "tests/support/scripted_host.h"

TEST(CommandLine, Placeholder) {
    ScriptedHost host;
    host.run({"DATA"});
    EXPECT_TRUE(host.exited);
}
