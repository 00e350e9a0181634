/*
 * Turns a completion code into the fixed line shown for it. Two codes are matched by name first, a
 * table answers for ten consecutive codes, and any other code gets the unknown-error line.
 */
#include "system/driver/messages.h"

#include <iterator>

namespace drivemap {

namespace {

constexpr const char kUnknownError[] = "An unknown error occurred\n\r";

// Messages for the completion codes 246 to 255, in order.
constexpr CCODE kFirstCodeWithMessage = kDifferentDrives;
// The row's position stands for the code, so the unknown rows must stay: dropping one would shift
// the messages after it.
constexpr const char* kCodeMessages[] = {
    "The target and base drives are different\n\r",  // 246
    "The target drive does no exist\n\r",            // 247
    "No current connection to file server\n\r",      // 248
    kUnknownError,                                   // 249
    kUnknownError,                                   // 250
    "Invalid parameters were passed\n\r",            // 251
    "Unknown file server was specified\n\r",         // 252
    kUnknownError,                                   // 253
    "The bindery is locked\n\r",                     // 254
    "The path is not locatable\n\r",                 // 255
};

}  // namespace

const char* CompletionMessage(CCODE ccode) {
  if (ccode == kPathTooLong) {
    return "The path is too long\n\r";
  }
  if (ccode == kNoRoomForPath) {
    return "There is no room for PATH in the environment; the drive is mapped but the search "
           "list is unchanged\n\r";
  }
  // Code 252 gives index 6, the unknown server line; 0 gives -246 and fails the bounds test.
  const int index = ccode - kFirstCodeWithMessage;
  if (index >= 0 && index < static_cast<int>(std::size(kCodeMessages))) {
    return kCodeMessages[index];
  }
  return kUnknownError;
}

}  // namespace drivemap
