#include "app/start_gate_logic.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

TEST(StartGate, DecidesThePageByTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        StartGateState state;
        StartGatePage page;
    };
    const Case cases[] = {
        {"access not loaded", {false, true, 7, false, true}, StartGatePage::loading},
        {"cloud not ready", {true, false, 7, false, true}, StartGatePage::loading},
        {"first run", {true, true, 0, false, false}, StartGatePage::consent},
        {"older terms, even when linked", {true, true, 6, false, true}, StartGatePage::consent},
        {"older terms, even as guest", {true, true, 6, true, false}, StartGatePage::consent},
        {"accepted, no provider, no guest choice",
         {true, true, 7, false, false},
         StartGatePage::accountLink},
        {"guest chosen this run", {true, true, 7, true, false}, StartGatePage::home},
        {"provider active", {true, true, 7, false, true}, StartGatePage::home},
        {"newer terms accepted", {true, true, 8, false, true}, StartGatePage::home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startGateBuilder(c.state), c.page);
    }
    EXPECT_TRUE(needsAccountLink(6, true, true));
    EXPECT_FALSE(needsAccountLink(7, true, false));
    EXPECT_TRUE(needsAccountLink(7, false, false));
}

}  // namespace
}  // namespace velnor
