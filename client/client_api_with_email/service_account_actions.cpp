// The base and the list of a service account's actions, and the content holder.
#include "client_api_with_email/internal/service_account_actions.h"

#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {

#define RDA_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

std::shared_ptr<eCryptocontentHolder> eCryptocontentHolder::File(const std::string& path) {
  auto holder = std::make_shared<eCryptocontentHolder>();
  holder->isFile_ = true;
  holder->path_ = path;
  return holder;
}

std::shared_ptr<eCryptocontentHolder> eCryptocontentHolder::Borrowed(const void* data,
                                                                     size_t size) {
  auto holder = std::make_shared<eCryptocontentHolder>();
  holder->data_ = static_cast<const uint8_t*>(data);
  holder->size_ = size;
  return holder;
}

std::shared_ptr<eCryptocontentHolder> eCryptocontentHolder::Owned(std::vector<uint8_t> bytes) {
  auto holder = std::make_shared<eCryptocontentHolder>();
  holder->owned_ = std::move(bytes);
  holder->owns_ = true;
  holder->data_ = holder->owned_.data();
  holder->size_ = holder->owned_.size();
  return holder;
}

std::shared_ptr<eCryptocontentHolder> eCryptocontentHolder::Shared(
    eReferencedHolder<xCFS::eRefRawBuffer> bytes) {
  auto holder = std::make_shared<eCryptocontentHolder>();
  holder->shared_ = std::move(bytes);
  if (holder->shared_) {
    holder->data_ = holder->shared_->GetData();
    holder->size_ = holder->shared_->GetSize();
  }
  return holder;
}

const char* eRDAccountAction::TypeName(int type) {
  switch (type) {
    case CRYPTOCONTENT_LOAD: return "CRYPTOCONTENT_LOAD";
    case PASSWORD_CHANGE: return "PASSWORD_CHANGE";
    case USER_CHECK: return "USER_CHECK";
    case USER_PHONE_SETUP: return "USER_PHONE_SETUP";
    case CRYPTOCONTENT_UPLOAD: return "CRYPTOCONTENT_UPLOAD";
    case RESOURCE_SET_READ: return "RESOURCE_SET_READ";
    case RESOURCE_RECALL: return "RESOURCE_RECALL";
    case DELIVERY_INFOS_GET: return "DELIVERY_INFOS_GET";
    default: return "UNKNOWN";
  }
}

eRDAccountAction::eRDAccountAction(eType type, xRD::eClient* client)
    : type_(type), client_(client) {
  RDA_LOG(format("CWE / eRDAccountAction / constructor. Type/%1%") % TypeName(type));
}

bool eRDAccountAction::IsDisconnectedState(int client_state) {
  return client_state == xRD::READY_TO_ENTER || client_state == xRD::RELOGIN_STARTING ||
         client_state == xRD::CONNECTION_LOST;
}

int eRDAccountAction::ClientStateOf(const xRD::eClientEvent& event) {
  return static_cast<const xRD::eEventUpdateClientState&>(event).GetState();
}

const char* eRDAccountAction::PatternStateName(int state, const char* third) {
  switch (state) {
    case 0: return "START";
    case 1: return "STARTING";
    case 2: return "PROCESSING";
    case 3: return third;
    case 4: return "FAIL";
    case 5: return "DISCONNECTED";
    case 6: return "CANCELLING";
    case 7: return "CANCELLED";
    default: return "UNKNOWN";
  }
}

void eRDAccountAction::Stop() {
  RDA_LOG("CWE / eRDAccountAction / Stop");
  stopped_ = true;
}

void eRDAccountAction::Abandon() {
  if (!IsStopped() && !IsCompleted()) {
    RDA_LOG(format("CWE / eRDAccountAction / Abandon. Type/%1%") % TypeName(type_));
    EndAbandoned();
  }
  Stop();
}

void eRDAccountActions::Add(std::shared_ptr<eRDAccountAction> action) {
  if (action) actions_.push_back(std::move(action));
}

void eRDAccountActions::Update() {
  // Backwards, so that removing the current action never skips one; an
  // action's Update may start further actions, which land past the cursor.
  for (size_t i = actions_.size(); i-- > 0;) {
    if (i >= actions_.size()) continue;
    std::shared_ptr<eRDAccountAction> action = actions_[i];
    action->Update();
    if (action->IsCompleted()) {
      action->Stop();
      // The action's callbacks may have changed the list: find it again.
      for (size_t j = actions_.size(); j-- > 0;) {
        if (actions_[j] == action) {
          actions_.erase(actions_.begin() + static_cast<std::ptrdiff_t>(j));
          break;
        }
      }
    }
  }
}

bool eRDAccountActions::HandleEventRD(const xRD::eClientEvent& event) {
  // A copy: handlers called from inside an action may start or end others.
  const auto actions = actions_;
  for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
    if ((*it)->HandleEventRD(event)) return true;
  }
  return false;
}

void eRDAccountActions::Done() {
  RDA_LOG("CWE / eRDAccountActions / Done");
  auto actions = std::move(actions_);
  actions_.clear();
  for (const auto& action : actions) action->Abandon();
}

bool eRDAccountActions::HasActivePasswordChange() const {
  for (const auto& action : actions_) {
    if (action->Type() == eRDAccountAction::PASSWORD_CHANGE && !action->IsCompleted()) return true;
  }
  return false;
}

bool eRDAccountActions::HasActiveLoad(const xRD::eLink& link) const {
  for (const auto& action : actions_) {
    const xRD::eLink* loaded = action->LoadedLink();
    if (action->Type() == eRDAccountAction::CRYPTOCONTENT_LOAD && loaded != nullptr &&
        !action->IsCompleted() && loaded->IsEqual(link)) {
      return true;
    }
  }
  return false;
}

}  // namespace xClientWithEmail
