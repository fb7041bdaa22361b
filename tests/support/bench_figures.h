// What the benchmarks share: the median of a run's figures, the written form of a figure,
// and the target line that scripts/bench.sh gathers from every benchmark:
//   target <name>: <figure> (goal <goal>) met|missed
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The middle value, or the mean of the two middle ones for an even count; 0 for none.
double median(std::vector<double> values);
// `value` written by one printf conversion, such as "%.2f MB".
std::string figure(const char* pattern, double value);
void print_target(std::string_view name, std::string_view figure, std::string_view goal, bool met);

}  // namespace bench
