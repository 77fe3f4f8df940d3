// The program's write gate as the tool frame takes it.
#include "mcp_tools/write_gate_tool_gate.h"

#include "database/catalogue_attempts.h"
#include "database/write_gate.h"
#include "domain_mutation/mut_error.h"

namespace orvane::mcp_tools {
namespace {

// One object serves both interfaces: the lock calls go straight to the write gate's fair gate,
// while run_change takes no lock here.
class WriteGateToolGate final : public mcp::ToolGate, public mcp::ChangeAttempts {
 public:
  explicit WriteGateToolGate(std::shared_ptr<infra::database::WriteGate> gate) : gate_(std::move(gate)) {}
  void lock_shared() override { gate_->fair_gate().lock_shared(); }
  void unlock_shared() override { gate_->fair_gate().unlock_shared(); }
  void lock() override { gate_->fair_gate().lock(); }
  void unlock() override { gate_->fair_gate().unlock(); }
  void run_change(const std::function<int()>& call) override {
    // The lambda reduces the call's code to one question, whether it ended busy; other codes,
    // failures included, count as not busy.
    infra::database::run_in_attempts([&] { return call() == domain::mutation::kMcpBusy; });
  }

 private:
  // Shared ownership keeps the write gate alive for as long as this adapter lives.
  std::shared_ptr<infra::database::WriteGate> gate_;
};

}  // namespace

std::shared_ptr<mcp::ToolGate> tool_gate_of(std::shared_ptr<infra::database::WriteGate> gate) {
  return std::make_shared<WriteGateToolGate>(std::move(gate));
}

}  // namespace orvane::mcp_tools
