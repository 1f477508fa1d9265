// The name-server and locator clients against the local service's directory
// endpoints, in this process over loopback TLS: the road from the name
// server through the locator to the main service's address and slot, the
// behaviour that tests set, and service-id lookups against the store.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "local_service/client_recorder.h"
#include "local_service/local_service.h"
#include "locator/locator_transport.h"
#include "ns/ns_transport.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace xLocalService {
namespace {

constexpr xBase::eAppType kApp = xBase::eAppType::DESKTOP_WINDOWS;

class eNsRecorder : public xTransportClientNS::eProcessorNS {
 public:
  std::atomic<int> connected{0}, info{0}, ids{0};
  xTransportClientNS::eInfoReqAckResult result{};
  std::string locator;
  std::vector<std::string> answers;  // "login=id/result"
  void OnSessionConnected(xTransportClientNS::eSessionNS*, const std::string&) override {
    ++connected;
  }
  void OnInfoReqAck(xTransportClientNS::eSessionNS*, xTransportClientNS::eInfoReqAckResult r,
                    const std::string& l, const std::string&, const std::string&) override {
    result = r;
    locator = l;
    ++info;
  }
  void OnServiceIdAck(xTransportClientNS::eSessionNS*, int32_t,
                      const xBase::eServiceIdResolveResults& results) override {
    answers.clear();
    for (const xBase::eServiceIdResolveResult* r : results) {
      answers.push_back(r->emailLogin + "=" + r->serviceId + "/" + xBase::EnumName(r->result));
    }
    ++ids;
  }
};

class eLocatorRecorder : public xTransportClientLocator::eProcessorLocator {
 public:
  std::atomic<int> connected{0}, checks{0}, addresses{0};
  bool allowed = false;
  xTransportClientLocator::eSWAddressAckResult result{};
  std::string address;
  int32_t slot = -2;
  void OnSessionConnected(xTransportClientLocator::eSessionLocator*) override { ++connected; }
  void OnVersionCheckAck(xTransportClientLocator::eSessionLocator*, bool a, const std::string&,
                         const std::string&) override {
    allowed = a;
    ++checks;
  }
  void OnSWAddressAck(xTransportClientLocator::eSessionLocator*,
                      xTransportClientLocator::eSWAddressAckResult r, const std::string& a,
                      int32_t s) override {
    result = r;
    address = a;
    slot = s;
    ++addresses;
  }
};

class LocalDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.mainService.serviceName = "demo";
    options_.mainService.swSlotId = 3;
    service_ = std::make_unique<eLocalService>(options_);
    ASSERT_TRUE(service_->Start());
    ASSERT_TRUE(service_->GetStore().AddUser("jo@demo.org", "+15550100200"));
    ns_ = std::make_unique<xTransportClientNS::eTransportNS>(&pool_, &breaker_);
    locator_ = std::make_unique<xTransportClientLocator::eTransportLocator>(&pool_, &breaker_);
    ns_rec_ = MakeReferenced<eNsRecorder>();
    locator_rec_ = MakeReferenced<eLocatorRecorder>();
    ns_->ProcessorRegister(ns_rec_.get());
    locator_->ProcessorRegister(locator_rec_.get());
  }
  void TearDown() override {
    ns_->Close();
    locator_->Close();
    ns_->ProcessorUnregister(ns_rec_.get());
    locator_->ProcessorUnregister(locator_rec_.get());
    ns_.reset();
    locator_.reset();
    ns_rec_ = nullptr;
    locator_rec_ = nullptr;
    service_.reset();
    pool_.StopAll();
  }
  bool Pump(const std::function<bool()>& done) {
    return StepUntil(done, [this] {
      ns_->Update();
      locator_->Update();
      breaker_.Sleep();
    });
  }
  // The name server's answer for the service: the locator's address.
  std::string AskNameServer(const std::string& version) {
    ns_->SetPinSha256(service_->GetNameServerPin());
    eStrings addresses;
    addresses.Add(service_->GetNameServerAddress());
    if (!ns_->OpenAddresses(addresses, "", 0, 0)) return "";
    if (!Pump([&] { return ns_rec_->connected > 0; })) return "";
    const auto session = AdoptRef(ns_rec_->GetSessionNS());
    const bool sent = session != nullptr && session->SendInfoReq("demo", kApp, version);
    if (!sent || !Pump([&] { return ns_rec_->info > 0; })) return "";
    return ns_rec_->locator;
  }
  // Version check and address request at the locator.
  void AskLocator(const std::string& address) {
    locator_->SetPinSha256(service_->GetLocatorPin());
    ASSERT_TRUE(locator_->Open(address, "", 0, 0));
    ASSERT_TRUE(Pump([&] { return locator_rec_->connected > 0; }));
    auto session = AdoptRef(locator_rec_->GetSessionLocator());
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->SendVersionCheck(kApp, "1.4.0.0"));
    EXPECT_TRUE(session->SendSWAddressReq("demo"));
    session = nullptr;
    ASSERT_TRUE(Pump([&] { return locator_rec_->addresses > 0; }));
  }

  eLocalServiceOptions options_;
  std::unique_ptr<eLocalService> service_;
  eThreadPool pool_{16};
  eThreadBreaker breaker_{5, 1.0f};
  std::unique_ptr<xTransportClientNS::eTransportNS> ns_;
  std::unique_ptr<xTransportClientLocator::eTransportLocator> locator_;
  eReferencedHolder<eNsRecorder> ns_rec_;
  eReferencedHolder<eLocatorRecorder> locator_rec_;
};

TEST_F(LocalDirectoryTest, FromTheNameServerToTheMainService) {
  const std::string locator = AskNameServer("1.4.0.0");
  EXPECT_EQ(ns_rec_->result, xTransportClientNS::eInfoReqAckResult::SUCCESS);
  ASSERT_EQ(locator, service_->GetLocatorAddress());
  AskLocator(locator);
  EXPECT_TRUE(locator_rec_->allowed);
  EXPECT_EQ(locator_rec_->result, xTransportClientLocator::eSWAddressAckResult::SUCCESS);
  EXPECT_EQ(locator_rec_->address, service_->GetMainServiceAddress());
  EXPECT_EQ(locator_rec_->slot, 3);
  EXPECT_NE(service_->Describe().find("name server on " + service_->GetNameServerAddress()),
            std::string::npos);
  EXPECT_NE(service_->Describe().find("locator on " + locator), std::string::npos);
}

TEST_F(LocalDirectoryTest, TestsSetTheAnswers) {
  eDirectoryBehaviour& directory = service_->GetDirectory();
  directory.SetLocatorAddress("127.0.0.1:1");
  directory.SetVersionAllowed(false);
  directory.SetMainService("10.1.2.3:4002", 9);
  EXPECT_EQ(AskNameServer("1.4.0.0"), "127.0.0.1:1");
  AskLocator(service_->GetLocatorAddress());
  EXPECT_FALSE(locator_rec_->allowed);
  EXPECT_EQ(locator_rec_->address, "10.1.2.3:4002");
  EXPECT_EQ(locator_rec_->slot, 9);

  // Service ids from the store's users.
  auto session = AdoptRef(ns_rec_->GetSessionNS());
  ASSERT_NE(session, nullptr);
  eStrings logins;
  logins.Add("jo@demo.org");
  logins.Add("al@else.org");
  logins.Add("not-an-address");
  EXPECT_TRUE(session->SendServiceIdReq(5, logins));
  session = nullptr;
  ASSERT_TRUE(Pump([&] { return ns_rec_->ids > 0; }));
  EXPECT_EQ(ns_rec_->answers,
            (std::vector<std::string>{"jo@demo.org=demo/SUCCESS", "al@else.org=/SERVICE_NOT_FOUND",
                                      "not-an-address=/EMAIL_NOT_VALID"}));
}

}  // namespace
}  // namespace xLocalService
