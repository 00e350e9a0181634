// The run-time start-up of drivemap: the machine that its calls go to. The
// workstation is found, locked and loaded on the first call through the
// seam, so a run that makes no call touches nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "pc/workstation.h"
#include "seam/machine.h"
#include "state/result.h"
#include "wsfile/store.h"

namespace ws::session {

class Session final : public seam::Machine {
 public:
  // What to do when the first call finds the workstation unusable (it cannot
  // be located, opened, locked or loaded). A seam call has no way to report
  // a failure and the system cannot go on without a PC, so the handler is
  // given why and must end the process; it must not return.
  using Unusable = void (*)(const Status& why);

  // What to do once the first call has loaded the workstation: given the
  // loaded PC, which the session's calls only pass on to from then on, so
  // that a caller may make its further calls to it directly. It stays the
  // session's, and goes at Finish.
  using OnStart = void (*)(seam::Machine& loaded);

  struct Options {
    std::filesystem::path file;  // empty: LocateWorkstation(), created on first use
    std::chrono::milliseconds lockWait = file::kDefaultLockWait;
    Unusable unusable = nullptr;  // required
    OnStart onStart = nullptr;    // optional
  };

  // A session on the located workstation, waiting LockWaitFromEnvironment().
  explicit Session(Unusable unusable, OnStart onStart = nullptr);
  explicit Session(Options options);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Each call starts the session first. A workstation that cannot be used
  // goes to options.unusable; should that return, the process aborts.
  void Int21(seam::Registers& regs) override;
  void Fetch(std::uint16_t segment, std::uint16_t offset, void* buffer, std::size_t count) override;
  void Store(std::uint16_t segment, std::uint16_t offset, const void* buffer,
             std::size_t count) override;
  seam::TransferArea Transfer() override;

  // True once a call has loaded the workstation.
  bool Started() const { return workstation_ != nullptr; }

  // Writes the state back when the run changed it, then releases the lock.
  // Nothing happens when no call was made. What was loaded is freed with the
  // session, not here; a further call loads the workstation again.
  Status Finish();

 private:
  // Every call goes through here: the loaded workstation, or the load.
  pc::Workstation& Start() { return workstation_ != nullptr ? *workstation_ : Load(); }
  pc::Workstation& Load();
  [[noreturn]] void GiveUp(const Status& why) const;

  Options options_;
  std::optional<file::WorkstationFile> file_;
  std::unique_ptr<pc::Workstation> workstation_;
  // What Finish is done with, kept for the destructor.
  std::unique_ptr<pc::Workstation> spent_;
  State spentState_;
};

}  // namespace ws::session
