// Handler lists and the handler interfaces of the mail controls.
//
// The client core registers its processors with a control (and with the
// control's authorizer) and gets every answer of that control, on its own
// thread, from inside the account's ProcessResponses. A delivery copies the
// list under its lock and calls the copy outside it, holding a shared
// reference per handler for the call: a handler may add or remove handlers
// (itself included) from inside a callback; a removed handler still gets the
// answer being delivered, an added one gets the next. The same handler added
// twice is called twice.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zvk_email_base/email_enums.h"
#include "zvk_email_base/email_folder.h"
#include "zvk_email_base/email_model.h"

namespace xEmail {

template <class H>
class eSTHandlers {
 public:
  virtual ~eSTHandlers() = default;

  void Add(std::shared_ptr<H> handler) {
    std::lock_guard<std::mutex> guard(lock_);
    items_.push_back(std::move(handler));
  }
  // Removes the first entry that holds the same object; true when one was.
  bool Remove(const std::shared_ptr<H>& handler) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const std::shared_ptr<H>& item) { return item == handler; });
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
  }
  std::vector<std::shared_ptr<H>> Copy() const {
    std::lock_guard<std::mutex> guard(lock_);
    return items_;
  }
  // Calls `call` on every handler of a copy of the list, in registration
  // order, outside the lock.
  template <class F>
  void CallAll(F&& call) const {
    for (const std::shared_ptr<H>& handler : Copy()) call(*handler);
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<H>> items_;
};

template <class H>
class eHandlerManager {
 public:
  virtual ~eHandlerManager() = default;
  // No check for duplicates.
  void AddHandler(std::shared_ptr<H> handler) { handlers.Add(std::move(handler)); }
  // True when an entry holding the same object was removed.
  bool RemoveHandler(const std::shared_ptr<H>& handler) { return handlers.Remove(handler); }

  eSTHandlers<H> handlers;
};

// Answers of the receiver control; every operation does nothing by default.
class iReceiverHandler {
 public:
  virtual ~iReceiverHandler() = default;
  virtual void OnFoldersList(int /*request_id*/, const eFolders& /*folders*/,
                             eFoldersListResult /*result*/) {}
  virtual void OnEmailsCount(int /*request_id*/, unsigned /*count*/,
                             eEmailsCountResult /*result*/) {}
  virtual void OnEmailsSearch(int /*request_id*/, const std::vector<eEmailDesc>& /*descs*/,
                              eEmailsSearchResult /*result*/) {}
  virtual void OnEmail(int /*request_id*/, const eEmailHeader& /*header*/,
                       const std::string& /*content*/, eEmailResult /*result*/) {}
  virtual void OnEmailHeader(int /*request_id*/, const eEmailHeader& /*header*/,
                             eEmailResult /*result*/) {}
  virtual void OnEmailContent(int /*request_id*/, const std::string& /*content*/,
                              eEmailResult /*result*/) {}
  virtual void OnEmailMarkAsRead(int /*request_id*/, eEmailResult /*result*/) {}
};

class iSenderHandler {
 public:
  virtual ~iSenderHandler() = default;
  virtual void OnSendEmail(int /*request_id*/, eSendEmailResult /*result*/) {}
};

class iContactsHandler {
 public:
  virtual ~iContactsHandler() = default;
  virtual void OnContactsList(int /*request_id*/, const std::vector<eContact>& /*contacts*/,
                              eContactsListResult /*result*/) {}
};

}  // namespace xEmail
