// The facts of this run that the splash page reads.
#include "commands_settings/launch_facts.h"

namespace orvane::commands::settings {

LaunchFacts choose_launch_facts(bool first_launch, std::mt19937& random) {
  LaunchFacts facts;
  facts.first_launch = first_launch;
  if (!first_launch) {
    std::uniform_int_distribution<int> pick(0, 4);
    facts.splash_character = std::string(1, static_cast<char>('a' + pick(random)));
  }
  return facts;
}

}  // namespace orvane::commands::settings
