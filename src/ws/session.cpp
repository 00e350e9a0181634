#include "ws/session.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

namespace ws {

namespace {

// The system is in the middle of a call and cannot go on without a PC; what
// it printed so far goes out before the reason.
[[noreturn]] void Unusable(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "drivemap: %s\n", why.c_str());
  std::exit(1);
}

}  // namespace

Session::Session() : Session(Options{{}, LockWaitFromEnvironment()}) {}

Session::Session(Options options) : options_(std::move(options)) {}

Session::~Session() = default;

Workstation& Session::Load() {
  std::filesystem::path path = options_.file;
  if (path.empty()) {
    Result<std::filesystem::path> located = LocateWorkstation();
    if (!located.ok()) {
      Unusable(located.message());
    }
    path = located.value();
  }
  OpenOptions open;
  open.access = Access::kWrite;
  open.lockWait = options_.lockWait;
  open.create = true;
  Result<WorkstationFile> opened = WorkstationFile::Open(path, open);
  if (!opened.ok()) {
    Unusable(opened.message());
  }
  file_.emplace(std::move(opened.value()));
  try {
    workstation_ = std::make_unique<Workstation>(file_->state());
  } catch (const std::exception& e) {
    Unusable(file_->path().string() + ": " + e.what());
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
  State now = workstation_->Snapshot();
  Status saved;
  // Formatting costs more than the whole mapping; an equal state formats to
  // the same text, so only a state that differs is written (its text then
  // differs too, unless the change lies in what the file does not show;
  // writing the same text again is harmless).
  if (now != file_->state()) {
    saved = file_->Save(std::move(now));
  }
  workstation_.reset();
  file_.reset();
  return saved;
}

}  // namespace ws
