// The histograms' text: bucket bounds and sums written as the shortest number that reads back the same.
#include <gtest/gtest.h>

#include <string>

#include "metrics.h"

namespace tarvik::service {
namespace {

TEST(Histogram, BoundsAndSumInTheirShortestText) {
    Histogram histogram({0.005, 0.1, 1, 2.5, 1800});
    histogram.Observe(0.1);
    histogram.Observe(0.2);
    std::string out;
    histogram.Render("t_seconds", "printer=\"p1\"", &out);
    const char* const lines[] = {
        "t_seconds_bucket{printer=\"p1\",le=\"0.005\"} 0\n",
        "t_seconds_bucket{printer=\"p1\",le=\"0.1\"} 1\n",
        "t_seconds_bucket{printer=\"p1\",le=\"1\"} 2\n",
        "t_seconds_bucket{printer=\"p1\",le=\"2.5\"} 2\n",
        "t_seconds_bucket{printer=\"p1\",le=\"1800\"} 2\n",
        "t_seconds_bucket{printer=\"p1\",le=\"+Inf\"} 2\n",
        // 0.1 + 0.2 is not 0.3: the sum keeps every digit it needs to read back exactly.
        "t_seconds_sum{printer=\"p1\"} 0.30000000000000004\n",
        "t_seconds_count{printer=\"p1\"} 2\n",
    };
    std::string expected;
    for (const char* line : lines) expected += line;
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace tarvik::service
