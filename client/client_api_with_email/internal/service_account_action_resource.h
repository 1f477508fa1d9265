// The three actions of an authorized service account on resources that
// already exist at the service: marking one read, recalling one (now or at
// a later date-time), and fetching its delivery records.
//
// Each follows the account's action pattern: the first Update sends the
// service-client request, its start result (matched by request id) moves the
// action to PROCESSING, and the result event for the action's link ends it;
// results for other links are left to the other actions. Losing the
// authorized connection (client states 3, 7, 17) ends it DISCONNECTED. The
// caller hears of the completion once: the set-read through its callable,
// the others through their handler:
//
//   auto recall = std::make_shared<eRDAccountAction_ResourceRecall>(link, when, account, client,
//                                                                   handler);
//   if (recall->Start()) actions.Add(recall);
//
// Everything runs on the thread that drives the client; nothing locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/internal/service_account_actions.h"

namespace xClientWithEmail {

class eRDAccount;

class eRDAccountAction_ResourceSetRead
    : public eRDAccountAction,
      public iRDAExecutor_ResourceSetRead,
      public std::enable_shared_from_this<eRDAccountAction_ResourceSetRead> {
 public:
  eRDAccountAction_ResourceSetRead(const xRD::eLink& link, xRD::eClient* client,
                                   eRDAResourceSetReadCallback on_complete);

  // eRDAccountAction
  bool Start() override;
  void Stop() override;
  void Update() override;
  bool HandleEventRD(const xRD::eClientEvent& event) override;
  bool IsCompleted() const override;

  // iRDAExecutor_ResourceSetRead
  const xRD::eLink& Link() const override { return link_; }
  int Result() const override { return result_; }
  eState State() const override { return state_; }
  bool IsProcessing() const override { return state_ == PROCESSING; }
  bool IsSetRead() const override { return state_ == SET_READ; }
  bool IsFail() const override { return state_ == FAIL; }

 private:
  void EndAbandoned() override;
  void SetState(eState state);

  const xRD::eLink link_;
  eRDAResourceSetReadCallback onComplete_;
  int requestId_ = -1;
  eState state_ = START;
  int result_ = -4;
};

class eRDAccountAction_ResourceRecall
    : public eRDAccountAction,
      public iRDAExecutor_ResourceRecall,
      public std::enable_shared_from_this<eRDAccountAction_ResourceRecall> {
 public:
  // `account` may be null (the handler then receives no account).
  eRDAccountAction_ResourceRecall(const xRD::eLink& link, uint64_t recall_date_time,
                                  eRDAccount* account, xRD::eClient* client,
                                  std::shared_ptr<iRDAHandler_ResourceRecall> handler);

  // eRDAccountAction
  bool Start() override;
  void Stop() override;
  void Update() override;
  bool HandleEventRD(const xRD::eClientEvent& event) override;
  bool IsCompleted() const override;

  // iRDAExecutor_ResourceRecall
  void Cancel() override;
  const xRD::eLink& Link() const override { return link_; }
  int Result() const override { return result_; }
  uint64_t RecallDateTime() const override { return recallDateTime_; }
  eState State() const override { return state_; }
  bool IsProcessing() const override { return state_ == PROCESSING; }
  bool IsRecalled() const override { return state_ == RECALLED; }
  bool IsFail() const override { return state_ == FAIL; }
  bool IsCancelling() const override { return state_ == CANCELLING; }
  bool IsCancelled() const override { return state_ == CANCELLED; }

 private:
  void EndAbandoned() override;
  void SetState(eState state);

  const xRD::eLink link_;
  const uint64_t requestedDateTime_;
  std::weak_ptr<eRDAccount> account_;
  std::shared_ptr<iRDAHandler_ResourceRecall> handler_;
  int requestId_ = -1;
  eState state_ = START;
  int result_ = -6;
  uint64_t recallDateTime_ = 0;
};

class eRDAccountAction_DeliveryInfosGet
    : public eRDAccountAction,
      public iRDAExecutor_DeliveryInfosGet,
      public std::enable_shared_from_this<eRDAccountAction_DeliveryInfosGet> {
 public:
  eRDAccountAction_DeliveryInfosGet(const xRD::eLink& link, eRDAccount* account,
                                    xRD::eClient* client,
                                    std::shared_ptr<iRDAHandler_ResourceDeliveryInfosGet> handler);

  // eRDAccountAction
  bool Start() override;
  void Stop() override;
  void Update() override;
  bool HandleEventRD(const xRD::eClientEvent& event) override;
  bool IsCompleted() const override;

  // iRDAExecutor_DeliveryInfosGet
  const xRD::eLink& Link() const override { return link_; }
  int Result() const override { return result_; }
  const std::vector<xRD::eDeliveryInfo>& DeliveryInfos() const override { return infos_; }
  eState State() const override { return state_; }
  bool IsProcessing() const override { return state_ == PROCESSING; }
  bool IsGotten() const override { return state_ == GOTTEN; }
  bool IsFail() const override { return state_ == FAIL; }

 private:
  void EndAbandoned() override;
  void SetState(eState state);

  const xRD::eLink link_;
  std::weak_ptr<eRDAccount> account_;
  std::shared_ptr<iRDAHandler_ResourceDeliveryInfosGet> handler_;
  int requestId_ = -1;
  eState state_ = START;
  int result_ = 0;
  std::vector<xRD::eDeliveryInfo> infos_;
};

}  // namespace xClientWithEmail
