// Test and benchmark support for the resource work (tests and benchmarks
// only, header only): a client stepped by the caller's thread (ManualClient,
// with the library's events, StepAndFetch), brought to
// ENTERED against the local service with the lobby operations, as a new
// registration or as a login of a client made again on a kept folder.
//
//   xLocalService::eLocalService service(options);      // started, user added
//   client_api_test::ManualClient client(folder, login);
//   client.StepUntilState(xRD::READY_TO_ENTER);
//   if (!client_api_test::EnterNew(*client, service, "password")) ...
#pragma once

#include <functional>
#include <string>

#include "client_api/client_desc.h"
#include "client_api/client_impl.h"
#include "client_api/internal/client_db.h"
#include "client_api/internal/client_events.h"
#include "client_api/internal/client_impl_test_support.h"
#include "client_api/internal/lobby_operations.h"
#include "local_service/local_service.h"
#include "sw/sw_session.h"
#include "testing/wait_until.h"

namespace client_api_test {

// One step of a client that the test's thread runs: Update, then each event
// the client handed out since the last step goes to `each`, in order (the
// events are released afterwards).
//
//   StepAndFetch(client, [&](const xRD::eClientEvent& e) { seen.push_back(e.GetType()); });
inline void StepAndFetch(xClientAPI::eClientImpl& client,
                         const std::function<void(const xRD::eClientEvent&)>& each) {
  client.Update();
  xRD::eEvents* events = client.EventsGet();
  if (events == nullptr) return;
  for (int i = 0; i < events->GetCount(); ++i) each(*events->GetAt(i));
  client.EventsRelease();
}

// Starts `op` and steps the client and the operation until it finished;
// true when it finished with result 0.
inline bool RunOk(xClientAPI::eClientImpl& client, xClientAPI::eControlOperation& op) {
  op.Start();
  const bool finished = zvk_testing::PumpUntil([&] { return op.IsFinished(); },
                                               [&] {
                                                 client.Update();
                                                 op.Update();
                                               });
  op.Stop();
  return finished && op.GetResult() == 0;
}

inline bool WaitChannelUp(xClientAPI::eClientImpl& client) {
  return zvk_testing::PumpUntil(
      [&] {
        xTransportClientSW::eSessionSW* session = client.GetTransportSW().GetSessionSW();
        return session != nullptr && session->IsCryptoChannelUp();
      },
      [&] { client.Update(); });
}

// Locator address, main-service address and connect.
inline bool ConnectToService(xClientAPI::eClientImpl& client) {
  auto locator = MakeReferenced<xClientAPI::eLobbyOperationObtainAddressLocator>(client);
  auto address = MakeReferenced<xClientAPI::eLobbyOperationObtainAddressSW>(client);
  auto connect = MakeReferenced<xClientAPI::eLobbyOperationConnectSW>(client);
  return RunOk(client, *locator) && RunOk(client, *address) && RunOk(client, *connect);
}

inline void KeepServerKey(xClientAPI::eClientImpl& client, const std::string& key) {
  client.GetDesc().serverPublicKey = key;
  client.GetDesc().OnServerKeyChanged();
}

// Registration, approval code, password set, the client's key; ENTERED.
inline bool EnterNew(xClientAPI::eClientImpl& client, xLocalService::eLocalService& service,
                     const std::string& password) {
  if (!ConnectToService(client)) return false;
  auto reg = MakeReferenced<xClientAPI::eLobbyOperationRegister>(client);
  if (!RunOk(client, *reg)) return false;
  const std::string code_hash =
      client.AuthHashCalculate(service.GetStore().GetApprovalCode(client.GetDesc().login));
  client.GetTransportSW().GetSessionSW()->SetKeyText(code_hash);
  auto approve = MakeReferenced<xClientAPI::eLobbyOperationApproveCode>(client, code_hash);
  if (!RunOk(client, *approve) || !WaitChannelUp(client)) return false;
  auto set = MakeReferenced<xClientAPI::eLobbyOperationAuthSet>(client, 1,
                                                                client.AuthHashCalculate(password));
  if (!RunOk(client, *set)) return false;
  client.GetDesc().privacy.approveCodeHash = code_hash;
  KeepServerKey(client, set->serverECPublicKey);
  auto key = MakeReferenced<xClientAPI::eLobbyOperationGenerateKeyClient>(client);
  if (!RunOk(client, *key)) return false;
  client.StateSet(xRD::ENTERED);
  return true;
}

// Login of a registered client with its kept code hash, password check;
// ENTERED.
inline bool EnterAgain(xClientAPI::eClientImpl& client, const std::string& password) {
  if (!ConnectToService(client)) return false;
  client.GetTransportSW().GetSessionSW()->SetKeyText(client.GetDesc().privacy.approveCodeHash);
  auto login = MakeReferenced<xClientAPI::eLobbyOperationLogin>(client);
  if (!RunOk(client, *login) || !WaitChannelUp(client)) return false;
  auto check = MakeReferenced<xClientAPI::eLobbyOperationAuthCheck>(
      client, 2, client.AuthHashCalculate(password));
  if (!RunOk(client, *check)) return false;
  KeepServerKey(client, check->serverECPublicKey);
  client.StateSet(xRD::ENTERED);
  return true;
}

// Waits until every command queued on the client's database so far has run
// (commands run in order), so the file can be read, or the client released,
// without racing the client's writer.
inline bool FlushDB(xClientAPI::eClientImpl& client) {
  struct Marker : eEventable {
    void HandleEvent(const eEvent&) override { done = true; }
    bool done = false;
  } marker;
  client.GetDB().Push(
      MakeReferenced<xClientAPI::eDBResourceSetReadUpdate>(~uint64_t{0} >> 1, false, &marker).get());
  return zvk_testing::PumpUntil([&] { return marker.done; }, [&] { client.Update(); });
}

// Queues `count` processed-size writes for a record id that no row has, as
// a transfer queues one per chunk (benchmarks: their cost to the caller).
inline void QueueProcessedSizeWrites(xClientAPI::eClientImpl& client, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    client.GetDB().Push(MakeReferenced<xClientAPI::eDBResourceProcessedSizeUpdate>(
                            ~uint64_t{0} >> 1, static_cast<uint32_t>(i))
                            .get());
  }
}

}  // namespace client_api_test
