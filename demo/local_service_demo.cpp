// The main service demo step: client and local service in this process.
#include "local_service_demo.h"

#include <cstdio>
#include <string>

#include "base/auth_hash.h"
#include "local_service/client_recorder.h"
#include "local_service/local_service.h"
#include "sw/sw_jobs.h"
#include "sw/sw_session.h"
#include "sw/sw_settings.h"
#include "sw/sw_transport.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace zvk_demo {
namespace {

// Plays the client side of a main service conversation by hand: version check, connect,
// registration, approval code, authorization, then a user check and a resource creation. Requests
// go out through the session's jobs, and the recorder registered with the transport counts the
// answers. Nothing moves by itself here: each wait keeps updating the transport until the expected
// counter is reached. The approval code comes back by another path, through a listener set on the
// service's processor.
constexpr const char* kLogin = "demo@example.org";
const xBase::eAppType kApp = xBase::eAppType::DESKTOP_WINDOWS;

// Looks up the session's job of type J and passes it to send. The result is false when there is no
// session, no such job or send itself reports false; true means only that the request was handed
// over, so callers still wait for the answer. The holder adopts the reference from FindJob and
// drops it on return.
template <class J, class F>
bool Send(xTransportClientSW::eTransportSW& transport, F send) {
  xTransportClientSW::eSessionSW* session = transport.GetSessionSW();
  const eReferencedHolder<J> job = AdoptRef(session != nullptr ? session->FindJob<J>() : nullptr);
  return job != nullptr && send(job.get());
}

bool Fail(const char* what) {
  std::printf("main service step failed: %s\n", what);
  return false;
}

}  // namespace

bool LocalServiceStep() {
  std::printf("\n== main service client against the local service\n");
  xTransportClientSW::g_rsaKeyGenCountMin.Set(2);
  xTransportClientSW::g_rsaKeyGenCountMax.Set(3);
  xLocalService::eLocalService service{xLocalService::eLocalServiceOptions()};
  std::string code;
  // Set before Start so that no code can be issued unheard. The listener stores the code in the
  // local variable that the registration below reads.
  service.GetMainServiceProcessor().SetApprovalCodeListener(
      [&](const std::string& login, const std::string& c) {
        code = c;
        std::printf("service: approval code for %s is %s\n", login.c_str(), c.c_str());
      });
  if (!service.Start()) return Fail("the local service did not start");
  std::printf("service: %s", service.Describe().c_str());

  eThreadPool pool(8);
  eThreadBreaker breaker(2, 1.0f);
  const auto rec = MakeReferenced<xLocalService::eClientRecorder>();
  bool ok = false;
  {
    // The inner scope destroys the transport before the pool and the breaker it was given pointers
    // to, and before the pool is stopped.
    xTransportClientSW::eTransportSW transport(&pool, &breaker, 1);
    transport.ProcessorRegister(rec.get());
    // The pin has to be in place before Open, because the key is checked while the TLS connection
    // is set up.
    transport.SetPinSha256(service.GetMainServicePin());
    const auto step = [&] {
      transport.Update();
      breaker.Sleep();
    };
    const auto wait = [&](const std::function<bool()>& done) {
      return xLocalService::StepUntil(done, step, 30);
    };
    using namespace xTransportClientSW;
    // Calling the lambda at once lets each failure leave by return and still pass through Close,
    // ProcessorUnregister, Stop and StopAll below.
    ok = [&] {
      if (!transport.Open(service.GetMainServiceAddress(), "", 0, 0) ||
          !wait([&] { return rec->connected == 1; })) {
        return Fail("no connection");
      }
      std::printf("client: TLS up, key pin checked, protocol version 2 agreed\n");
      if (!Send<eJobSWConnect>(transport, [](auto* j) { return j->SendVersionCheck(kApp, "1.0.0"); }) ||
          !Send<eJobSWConnect>(transport,
                               [](auto* j) { return j->SendConnect("local", 1, "demo", "Linux"); }) ||
          !wait([&] { return rec->connect_acks == 1; }) ||
          rec->Last().connect != xBase::eConnectResult::SUCCESS) {
        return Fail("connect refused");
      }
      std::printf("client: connected; RSA keys exchanged (ours made now, the service's pooled)\n");
      // Two things must have arrived: the answer counted by the recorder and a code from the
      // listener, since an empty code cannot be hashed into an approval.
      if (!Send<eJobSWRegister>(transport,
                                [](auto* j) { return j->SendRegister(kLogin, kApp, "demo-pc", ""); }) ||
          !wait([&] { return rec->register_acks == 1; }) || code.empty()) {
        return Fail("registration refused");
      }
      const std::string hash = xBase::MakeHash64(code, kLogin);
      // The hash serves twice, as the session's key text and as the approval sent to the service.
      // It is set first because the service answers the approval by starting the crypto channel.
      transport.GetSessionSW()->SetKeyText(hash);
      if (!Send<eJobSWRegister>(transport, [&](auto* j) { return j->SendApproveCode(hash); }) ||
          !wait([&] { return rec->channels == 1; })) {
        return Fail("approval code refused");
      }
      std::printf("client: code approved, the service started the crypto channel\n");
      // The password is hashed together with the login, and only the hash is sent.
      const std::string auth = xBase::MakeHash64("demo password", kLogin);
      if (!Send<eJobSWAuth>(transport, [&](auto* j) { return j->SendAuthSet(1, auth); }) ||
          !wait([&] { return rec->auth_acks == 1; }) ||
          rec->Last().auth_set != xBase::eAuthSetResult::SUCCESS) {
        return Fail("authorization refused");
      }
      // Both requests are sent before either answer is awaited, so the answers may come in any
      // order.
      if (!Send<eJobSWUser>(transport, [](auto* j) { return j->SendUserCheck(2, kLogin); }) ||
          !Send<eJobSWResource>(transport, [](auto* j) {
            return j->SendResourceCreate(3, 4096, {xBase::eAddressee(kLogin, 0)});
          }) ||
          !wait([&] { return rec->user_acks == 1 && rec->create_acks == 1; }) ||
          rec->Last().create != xBase::eResourceCreateResult::SUCCESS) {
        return Fail("resource refused");
      }
      std::printf("client: authorized; resource %s, server key part %zu bytes (opened here)\n",
                  rec->Last().link.c_str(), rec->Last().key_part.size());
      return true;
    }();
    transport.Close();
    transport.ProcessorUnregister(rec.get());
  }
  service.Stop();
  pool.StopAll();
  return ok;
}

}  // namespace zvk_demo
