#pragma once
// Whom to wake when an analysis left embeddings for want of the audio model.
// A similar search whose seed still waits for its embedding wakes that
// analysis, whose next cycle looks for the model again: one put in place
// while the program runs is taken up without a restart. The similarity state
// holds one for the libraries' worker and one for the scratch area's analysis.
// Any thread.
#include <mutex>

#include "domain_similarity/worker_signal.h"

namespace orvane::domain::similarity {

class ModelWait {
 public:
  // The running analysis's signal; none once it has ended.
  void set_analysis(SimilarityWorkerSignal* signal);
  // Set by each cycle that had files to embed: whether it had no model for them.
  void set_waiting(bool waiting);
  bool waiting();
  // Wakes the analysis when it waits for the model; true if it did.
  bool wake_if_waiting();

 private:
  std::mutex mutex_;
  SimilarityWorkerSignal* signal_ = nullptr;
  bool waiting_ = false;
};

// Names the analysis's signal to a ModelWait for as long as it lives.
class ModelWaitListener {
 public:
  ModelWaitListener(ModelWait& wait, SimilarityWorkerSignal& signal) : wait_(wait) { wait_.set_analysis(&signal); }
  ~ModelWaitListener() { wait_.set_analysis(nullptr); }
  ModelWaitListener(const ModelWaitListener&) = delete;
  ModelWaitListener& operator=(const ModelWaitListener&) = delete;

 private:
  ModelWait& wait_;
};

}  // namespace orvane::domain::similarity
