#pragma once
// What every benchmark prints beside its figures.
#include <algorithm>
#include <cstdio>
#include <vector>

namespace orvane::bench {

// The one-minute load average when a figure was taken: this machine is shared.
inline double load_average() {
  double one = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0;
    std::fclose(f);
  }
  return one;
}

// The middle sample (the upper one of an even count); 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace orvane::bench
