/*
 * Sorts and averages figures, and writes them as text and as target lines on standard output.
 */
#include "tests/support/bench_figures.h"

#include <algorithm>
#include <cstdio>

namespace bench {

// The vector is taken by value, so sorting leaves the caller's order alone; {4, 1, 3, 2} gives (2
// + 3) / 2 = 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string figure(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

void print_target(std::string_view name, std::string_view figure, std::string_view goal, bool met) {
  std::printf("target %.*s: %.*s (goal %.*s) %s\n", static_cast<int>(name.size()), name.data(),
              static_cast<int>(figure.size()), figure.data(), static_cast<int>(goal.size()), goal.data(),
              met ? "met" : "missed");
}

}  // namespace bench
