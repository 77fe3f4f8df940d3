#pragma once
// What the splash page asks about this run, fixed once before any command:
// whether this is the first launch, and which mascot picture it shows.
#include <random>
#include <string>

namespace orvane::commands::settings {

struct LaunchFacts {
  bool first_launch = true;
  std::string splash_character = "a";  // "a" to "e"
};

// "a" on the first launch; otherwise one of "a".."e", each equally likely.
LaunchFacts choose_launch_facts(bool first_launch, std::mt19937& random);

}  // namespace orvane::commands::settings
