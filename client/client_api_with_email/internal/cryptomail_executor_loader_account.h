// What a cryptomail loader and its attachment downloads use of the service
// account they load for and of that account's e-mail account: the folder
// list, the content load, set-read, recall and delivery infos, and the
// registration for the service client's raw events.
//
// `eCryptomailLoaderAccount` passes each call to the real accounts
// (cryptomail_executor_loader.cpp); tests give a scripted one where the
// service or the mail server cannot produce a case. Results are the
// accounts' own start results.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client_api_with_email/internal/service_account.h"
#include "client_api_with_email/internal/service_account_actions.h"
#include "zvk_email_base/email_folder.h"

namespace xClientWithEmail {

class eEmailAccount;

class iCryptomailLoaderAccount {
 public:
  using eOnFolders = std::function<void(const std::string&, const xEmail::eFolders&, bool)>;

  virtual ~iCryptomailLoaderAccount() = default;
  // The service account as the host sees it.
  virtual std::shared_ptr<iRDAccount> RDAccount() = 0;
  // The service account's e-mail address.
  virtual std::string Email() const = 0;
  // The e-mail account's folder list: 0 passed on, -2 receiver not ready,
  // -3 refused (its callback is dropped on a refusal).
  virtual int GetFolders(const std::string& parent, eOnFolders callback) = 0;
  virtual int CryptocontentLoad(const xRD::eLink& link, const std::string& path,
                                const std::string& sender,
                                std::shared_ptr<iRDAHandler_CryptocontentLoad> handler,
                                std::shared_ptr<iRDAExecutor_CryptocontentLoad>& executor) = 0;
  virtual int ResourseSetRead(const xRD::eLink& link, eRDAResourceSetReadCallback callback) = 0;
  virtual int ResourceRecall(const xRD::eLink& link, uint64_t date_time,
                             std::shared_ptr<iRDAHandler_ResourceRecall> handler,
                             std::shared_ptr<iRDAExecutor_ResourceRecall>& executor) = 0;
  virtual int ResourceDeliveryInfosGet(const xRD::eLink& link,
                                       std::shared_ptr<iRDAHandler_ResourceDeliveryInfosGet> handler) = 0;
  virtual void SetupHandlerEventRD(int id, std::shared_ptr<iRDAHandler_HandlerEventRD> handler) = 0;
  virtual void RemoveHandlerEventRD(int id) = 0;
};

}  // namespace xClientWithEmail
