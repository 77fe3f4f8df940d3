#pragma once
// Decoding a whole file once for the transport: the overview at the view's
// width and, as a side product, the peak mipmap kept in the cache for zoom
// requests. One extraction at a time, in request order.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::commands::playback {

// Hands out turns in arrival order: a whole-file decode is heavy, and two at
// once would only slow each other down.
class ExtractionQueue {
 public:
  class Turn {
   public:
    explicit Turn(ExtractionQueue& queue);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    // A later request is already waiting: the view has moved on to it.
    bool superseded() const;

   private:
    ExtractionQueue& q_;
    std::uint64_t mine_;
  };
  // Requests waiting for their turn.
  std::uint64_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ = 0, serving_ = 0;
};

// The program's one queue.
ExtractionQueue& extraction_queue();

// {"waveform", "spectrum", "zoomBaseBucket"}; all null when the file cannot
// be decoded, and for a request that a later one overtook while it waited
// (nothing is decoded for it). Error: the parse error's text (the path is
// then forgotten in the cache). Blocks while earlier extractions run.
Result<json::Json, std::string> extract_transport_waveform(const std::string& path,
                                                           std::uint16_t target_width);

}  // namespace orvane::commands::playback
