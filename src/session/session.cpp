#include "session/session.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

namespace ws::session {

Session::Session(Unusable unusable, OnStart onStart)
    : Session(Options{{}, file::LockWaitFromEnvironment(), unusable, onStart}) {}

Session::Session(Options options) : options_(std::move(options)) {}

void Session::GiveUp(const Status& why) const {
  if (options_.unusable != nullptr) {
    options_.unusable(why);
  }
  std::abort();  // a handler that returns, or none: the caller's fault
}

Session::~Session() = default;

pc::Workstation& Session::Load() {
  std::filesystem::path path = options_.file;
  if (path.empty()) {
    Result<std::filesystem::path> located = file::LocateWorkstation();
    if (!located.ok()) {
      GiveUp(located.status());
    }
    path = located.value();
  }
  file::OpenOptions open;
  open.access = file::Access::kWrite;
  open.lockWait = options_.lockWait;
  open.create = true;
  Result<file::WorkstationFile> opened = file::WorkstationFile::Open(path, open);
  if (!opened.ok()) {
    GiveUp(opened.status());
  }
  file_.emplace(std::move(opened.value()));
  try {
    workstation_ = std::make_unique<pc::Workstation>(file_->Lend());
  } catch (const std::exception& e) {
    GiveUp(Status::Failure(file_->path().string() + ": " + e.what()));
  }
  if (options_.onStart != nullptr) {
    options_.onStart(*workstation_);
  }
  return *workstation_;
}

void Session::Int21(seam::Registers& regs) {
  Start().Int21(regs);
}

void Session::Fetch(std::uint16_t segment, std::uint16_t offset, void* buffer, std::size_t count) {
  Start().Fetch(segment, offset, buffer, count);
}

void Session::Store(std::uint16_t segment, std::uint16_t offset, const void* buffer,
                    std::size_t count) {
  Start().Store(segment, offset, buffer, count);
}

seam::TransferArea Session::Transfer() {
  return Start().Transfer();
}

Status Session::Finish() {
  if (workstation_ == nullptr) {
    return {};
  }
  // The PC goes at the end of this: its state is taken, not copied.
  State now = workstation_->TakeState();
  // Only a state that differs is written: formatting costs more than the
  // whole mapping.
  Status saved = file_->SaveLent(now);
  // The lock goes now; the memory goes with the session, so that a program
  // that ends its process right after need not spend time on freeing it.
  file_->Release();
  spentState_ = std::move(now);
  spent_ = std::move(workstation_);
  return saved;
}

}  // namespace ws::session
