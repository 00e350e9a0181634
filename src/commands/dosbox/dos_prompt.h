// DRIVEMAP at the prompt of a DOS session that wsctl runs in DOSBox.
//
// The session's private folder (mode 0700, this user's) is mounted in DOS
// on a drive the workstation leaves free, and holds DRIVEMAP.COM, which is
// on DOS's PATH after the workstation's elements and DOSBox's Z:\. The
// program writes a request there (its command tail, DOS's default drive and
// current directories) and waits for the reply; while DOSBox runs, a
// server in wsctl takes each request, runs the system on the workstation as
// drivemap does on the host (lock, load, run, save, its history entry
// naming the run as one from DOS), and replies with drivemap's console
// bytes, its exit status, and what DOS must do to show the result: the
// drives to unmount and mount (through descriptors that wsctl opened and
// checked, /proc/PID/fd/N), their current directories, and the new PATH.
//
// Sequence: PrepareDosPrompt before DOSBox starts (the program into the
// folder); DosPromptServer::Start once its configuration is final; Stop
// (or the destructor) after DOSBox has ended and before the folder goes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/dosbox.h"
#include "state/result.h"

namespace ws::cmd::dosbox {

// The request's fixed size: header (8), tail (128), 26 drives of 65.
inline constexpr std::size_t kDosRequestSize = 8 + 128 + 26 * 65;
// How long DOS waits for a reply, past the store's lock wait.
inline constexpr int kDosReplyMarginSeconds = 60;

// DRIVEMAP.COM (src/dos/drivemap.asm), with the longest wait for a reply
// and the drive of its folder after its code.
std::string DrivemapProgram(char drive, int waitSeconds);

// What DOS asked.
struct DosRequest {
  std::uint16_t number = 0;  // echoed in the reply
  int defaultDrive = 0;      // 0 = A
  std::string tail;          // the command tail, as DOS gave it
  // Each drive's current directory as DOS's 47h gives it (DIR\SUB, "" at
  // the root); nullopt where DOS has no such drive.
  std::array<std::optional<std::string>, 26> current;
};

// The request in bytes; a failure says what is wrong with them.
Result<DosRequest> ParseDosRequest(std::string_view bytes);

// Takes the request named name in the folder open as folder: renames it to
// a name of wsctl's own (so that DOS, which removes a request nobody took,
// and wsctl never both act on one), opens it without following a link and
// checks what it is: a regular file of this user's, writable by no one else
// (its group aside when it is the user's own), of the request's size. The
// taken file is removed. nullopt when there is no request; a failure says
// why it was refused.
Result<std::optional<DosRequest>> TakeDosRequest(int folder, const char* name);

// The DOS command tail as drivemap's arguments: words split at blanks.
std::vector<std::string> DosWords(std::string_view tail);

// Serves the requests of one DOS session.
class DosPromptServer {
 public:
  struct Options {
    std::filesystem::path folder;       // the DOS side's folder
    char drive = 0;                     // where DOS sees it
    std::filesystem::path workstation;  // the workstation file
    // The session's configuration, as DOSBox got it: what is mounted where.
    const DosboxConfiguration* configuration = nullptr;
    std::ostream* err = nullptr;  // where a refused request is said
  };
  explicit DosPromptServer(Options options);
  ~DosPromptServer();
  DosPromptServer(const DosPromptServer&) = delete;
  DosPromptServer& operator=(const DosPromptServer&) = delete;

  // Starts serving, on a thread of its own with every signal blocked; comes
  // back once it waits for requests.
  Status Start();
  // Stops serving (a request being served is finished first).
  void Stop();

 private:
  struct Held;
  void Serve();
  void Answer(int folder, const DosRequest& request);

  Options options_;
  std::unique_ptr<Held> held_;
  std::thread thread_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
};

// A private folder for a session in parent (named after PrivatePrefix,
// mode 0700) with the DOS side's folder "dos" in it; the caller removes
// it.
Result<std::filesystem::path> MakeDosFolder(const std::string& parent);

// Before DOSBox starts: DRIVEMAP.COM into folder, for drive.
Status PrepareDosPrompt(const std::filesystem::path& folder, char drive);

}  // namespace ws::cmd::dosbox
