#pragma once
// Placing the sent sounds as media items of the current project, on the
// selected (or a new) track from the edit cursor, as one undo step
// "Orvane: send". Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "place/payload.h"

namespace orvane::reaper {

struct ItemToPlace {
  PayloadItem item;
  std::string open_path;  // the copy the project opens
};

struct SendState {
  std::string ticket;
  std::vector<PayloadItem> items;
  std::vector<SendFailure> failures;
  PlaceOptions options;
};

struct PlaceResult {
  std::vector<SendFailure> failed;
  std::vector<std::string> warnings;
  std::vector<std::string> copies_to_remove;
  unsigned long long placed = 0;
  std::optional<bool> replaced;
};

void place_items(const std::vector<ItemToPlace>& items, const SendState& state, PlaceResult& result);

}  // namespace orvane::reaper
