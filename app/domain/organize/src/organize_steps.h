#pragma once
// One step object per planned step: carried out through the mutation
// engine's tree steps, each journalling its records under numbers the batch
// hands out in order, so the start-up recovery takes them back in reverse.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/db.h"
#include "domain_mutation/batch_run.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/tree_change.h"
#include "domain_organize/organize_host.h"
#include "domain_organize/organize_plan.h"
#include "search_index/state.h"

namespace orvane::domain::organize {

struct CreatedRow {
  std::uint32_t id = 0;
  std::string uuid;
};

// What the steps of one batch share; one thread runs them.
struct BatchShared {
  infra::database::Db& db;
  mutation::JournalSession& session;
  search_index::IndexAccess* index = nullptr;  // held by the run; none: index sorts unavailable
  OrganizeHost* host = nullptr;
  std::map<std::size_t, CreatedRow> created;  // create op index -> the node it made
  std::uint32_t next_seq = 1;
  bool scratch_sorted = false;
  bool tags_created = false;
};

class OrganizeBatchStep final : public mutation::BatchStep {
 public:
  OrganizeBatchStep(BatchShared& shared, OrganizeStep step) : shared_(shared), step_(std::move(step)) {}

  Result<mutation::OpRecord, mutation::StepFailure> apply() override;
  Result<void, std::string> compensate(const mutation::OpRecord& applied) override;

  // Every record the step journalled, in order (a move that had to rename
  // first, a delete that noted sibling orders, give two).
  const std::vector<mutation::OpRecord>& records() const { return records_; }
  // The journal numbers the step used, the one of a record that failed included.
  const std::vector<std::uint32_t>& seqs() const { return seqs_; }
  // Scratch items put in order (SortScratch only).
  std::uint32_t scratch_sorted_count() const { return scratch_count_; }

 private:
  Result<void, mutation::StepFailure> run(std::vector<mutation::TreeStep> steps);
  Result<void, mutation::StepFailure> apply_item_sort(const SortItemsAction& action);
  Result<void, mutation::StepFailure> check_children_order();
  Result<void, mutation::StepFailure> apply_scratch_sort(const SortScratchAction& action);
  Result<void, mutation::StepFailure> apply_smart_update(const SmartUpdateAction& action);
  // Creates the missing UCS tags of one entry, journalled, and gives the id
  // of its last level.
  Result<std::uint32_t, mutation::StepFailure> ensure_ucs_tag(const std::string& entry);
  Result<void, std::string> take_back_all();
  Result<std::string, mutation::StepFailure> uuid_of(const NodeKey& key) const;

  BatchShared& shared_;
  OrganizeStep step_;
  std::vector<mutation::OpRecord> records_;
  std::vector<std::uint32_t> seqs_;
  std::uint32_t scratch_count_ = 0;
};

}  // namespace orvane::domain::organize
