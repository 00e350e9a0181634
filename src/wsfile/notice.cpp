/*
 * Passes notices to the one handler set; NotifyOnce remembers each text, even one dropped for want
 * of a handler, and never repeats it.
 */
#include "wsfile/notice.h"

#include <set>

namespace ws::file {

namespace {

NoticeHandler noticeHandler = nullptr;

}  // namespace

void SetNoticeHandler(NoticeHandler handler) {
  noticeHandler = handler;
}

void Notify(const std::string& notice) {
  if (noticeHandler != nullptr) {
    noticeHandler(notice);
  }
}

void NotifyOnce(const std::string& notice) {
  static std::set<std::string> told;
  if (told.insert(notice).second) {
    Notify(notice);
  }
}

}  // namespace ws::file
