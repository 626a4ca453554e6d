#include "platform/mathjax_typesetter.h"

#include "support/run_sync.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

TEST(MathJaxTypesetterTest, Smoke) {
    MathJaxTypesetter typesetter(qtTimerSource());
    const TypesetResult result =
        test::runSync(typesetter.typeset(u"\\frac{a}{b}"_qs, 28, Qt::black));
    EXPECT_TRUE(result.ok()) << result.failure.toStdString();
}

}  // namespace
}  // namespace velnor
