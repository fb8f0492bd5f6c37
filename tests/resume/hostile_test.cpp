// Parse on hostile text: shapes of a megabyte or more that a step rescanning a line, copying
// its rest or comparing each line with those before it would turn into minutes and gigabytes.
// Each is read within a bound per megabyte, of time and of memory, near what ordinary text of
// its size costs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "resume/fixtures/texts.h"
#include "resume/resume.h"
#include "support/memory_bound.h"
#include "support/time_bound.h"

namespace quorvel::resume {
namespace {

using namespace std::chrono_literals;

struct Cost {
  std::chrono::steady_clock::duration took;
  long grownKiB;  // the peak resident size above the size before
  ParsedResume parsed;
};

Cost parseCost(const std::string& text) {
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on
  const long before = testing::StatusKiB("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  Cost c{{}, 0, Parse(text)};
  c.took = std::chrono::steady_clock::now() - start;
  c.grownKiB = testing::StatusKiB("VmHWM") - before;
  return c;
}

TEST(HostileText, EveryShapeCostsTimeAndMemoryLinearInIt) {
  for (const auto& shape : quorvel::testing::HostileTexts()) {
    SCOPED_TRACE(shape.name);
    ASSERT_GE(shape.text.size(), 1000000u);
    const double mb = static_cast<double>(shape.text.size()) / (1 << 20);
    const Cost c = parseCost(shape.text);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(c.took).count();
    // Ordinary text takes about 100 ms and 9 MB a megabyte; a quadratic step on a megabyte
    // takes hours.
    EXPECT_LT(c.took, testing::TimeBound(std::chrono::duration_cast<std::chrono::nanoseconds>(mb * 1000ms)))
        << ms << " ms for " << mb << " MB";
    EXPECT_LT(c.grownKiB, testing::MemoryBound(static_cast<long>(mb * 64 * 1024) + 32 * 1024))
        << c.grownKiB << " KiB for " << mb << " MB";
    EXPECT_EQ(c.parsed.skills, shape.skills);
  }
}

}  // namespace
}  // namespace quorvel::resume
