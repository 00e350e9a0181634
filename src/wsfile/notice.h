// Notices of the store and the history that do not stop the run: a long
// wait for the lock, a default workstation created, a read without the
// lock, a file of the history that another user made. They go to the
// handler set once by the program (to its standard error); without one they
// are dropped.
#pragma once

#include <string>

namespace ws::file {

using NoticeHandler = void (*)(const std::string& notice);
void SetNoticeHandler(NoticeHandler handler);

// Gives notice to the handler.
void Notify(const std::string& notice);

// Gives notice once in the process's life: a file named in several reads
// and saves of one run is told of once.
void NotifyOnce(const std::string& notice);

}  // namespace ws::file
