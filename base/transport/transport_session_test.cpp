#include "transport/transport_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport_tcp/tcp_msg.h"

namespace xTransport {
namespace {

// A message with only a type.
class TypedMsg : public xTCP::eMsg {
 public:
  explicit TypedMsg(int32_t type) : xTCP::eMsg(type) {}
  void GetLogText(std::string& text) const override { text += "typed"; }
  const char* GetName() const override { return "M_TYPED"; }
};

// Takes the types in [first, last] and records what it saw.
class RangeJob : public eJob {
 public:
  RangeJob(int typeId, eProcessors* registry, eSession* session, int first, int last,
           std::vector<std::string>* log)
      : eJob(typeId, registry, session), first_(first), last_(last), log_(log) {}
  bool HandleMessage(xTCP::eMsg* msg) override {
    log_->push_back(std::to_string(GetTypeId()) + ":" + std::to_string(msg->GetType()));
    return msg->GetType() >= first_ && msg->GetType() <= last_;
  }

 private:
  int first_;
  int last_;
  std::vector<std::string>* log_;
};

// Two jobs with overlapping ranges: job 1 takes 100..199, job 2 150..299.
class TwoJobSession : public eSession {
 public:
  TwoJobSession(eProcessors* registry, int id) : eSession(registry, id, nullptr) {}
  void CreateJobs() override {
    ++creations;
    AddJob(new RangeJob(1, GetRegistry(), this, 100, 199, &log));
    AddJob(new RangeJob(2, GetRegistry(), this, 150, 299, &log));
  }
  int creations = 0;
  std::vector<std::string> log;
};

class Recorder : public eProcessorSingle {
 public:
  void Attach(eSession* session) override {
    ++attaches;
    eProcessorSingle::Attach(session);
  }
  void Detach(eSession* session) override {
    ++detaches;
    eProcessorSingle::Detach(session);
  }
  int attaches = 0;
  int detaches = 0;
};

TEST(SessionTest, DispatchWalksTheJobsInOrderAndTheFirstTakerWins) {
  const auto registry = MakeReferenced<eProcessors>();
  const auto session = MakeReferenced<TwoJobSession>(registry.get(), 1);
  session->Attach();
  ASSERT_EQ(session->GetJobCount(), 2u);

  struct Case {
    int type;
    bool taken;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {120, true, {"1:120"}},           // only the first job takes it
      {160, true, {"1:160"}},           // both would: the first added wins
      {250, true, {"1:250", "2:250"}},  // the second takes it
      {400, false, {"1:400", "2:400"}}, // nobody: dropped
  };
  for (const Case& c : cases) {
    session->log.clear();
    EXPECT_EQ(session->DispatchToJobs(MakeReferenced<TypedMsg>(c.type).get()), c.taken) << c.type;
    EXPECT_EQ(session->log, c.seen) << c.type;
  }
  session->Detach();
}

TEST(SessionTest, JobsExistOnlyWhileAttachedAndAreMadeAgainOnEveryAttach) {
  const auto registry = MakeReferenced<eProcessors>();
  const auto session = MakeReferenced<TwoJobSession>(registry.get(), 1);
  const auto msg = MakeReferenced<TypedMsg>(120);
  // Before the first attach: no job, every message dropped.
  EXPECT_FALSE(session->DispatchToJobs(msg.get()));
  EXPECT_EQ(session->log.size(), 0u);

  for (int round = 1; round <= 3; ++round) {
    session->Attach();
    EXPECT_EQ(session->creations, round);
    EXPECT_EQ(session->GetJobCount(), 2u);
    EXPECT_TRUE(session->DispatchToJobs(msg.get()));
    session->Detach();
    EXPECT_EQ(session->GetJobCount(), 0u);
    EXPECT_FALSE(session->DispatchToJobs(msg.get()));
  }
  // A second attach without a detach replaces the jobs instead of adding.
  session->Attach();
  session->Attach();
  EXPECT_EQ(session->GetJobCount(), 2u);

  // Lookups capture the job they return.
  {
    const auto job = AdoptRef(session->FindJob<RangeJob>());
    ASSERT_NE(job.get(), nullptr);
    EXPECT_EQ(job->GetTypeId(), 1);
    EXPECT_EQ(job->GetRefCount(), 2);
  }
  EXPECT_NE(AdoptRef(session->FindJobByTypeId(2)).get(), nullptr);
  EXPECT_EQ(AdoptRef(session->FindJobByTypeId(9)).get(), nullptr);

  // Detach breaks the session -> job -> session cycle.
  const int held = session->GetRefCount();
  session->Detach();
  EXPECT_EQ(session->GetRefCount(), held - 2);
}

TEST(SessionTest, JobsHoldTheirSessionAndRegistryAndSendThroughTheSession) {
  const auto registry = MakeReferenced<eProcessors>();
  const auto session = MakeReferenced<TwoJobSession>(registry.get(), 1);
  const int registry_refs = registry->GetRefCount();
  auto job = MakeReferenced<RangeJob>(5, registry.get(), session.get(), 0, 0, &session->log);
  EXPECT_EQ(registry->GetRefCount(), registry_refs + 1);
  EXPECT_EQ(job->GetSession(), session.get());
  // No connection behind the session: the send fails as on a closed one.
  EXPECT_FALSE(job->Send(MakeReferenced<TypedMsg>(1).get()));
  job.reset();
  EXPECT_EQ(registry->GetRefCount(), registry_refs);
}

TEST(SessionTest, OnlyAConnectionThatGotUpOpensAndItsEndClosesInTheRegistry) {
  const auto registry = MakeReferenced<eProcessors>();
  auto recorder = MakeReferenced<Recorder>();
  registry->Register(recorder.get());
  const auto session = MakeReferenced<TwoJobSession>(registry.get(), 3);
  // Connecting is not enough: the connection must get up.
  session->OnConnecting();
  EXPECT_EQ(recorder->attaches, 0);
  EXPECT_EQ(registry->GetSessionCount(), 0u);
  session->OnConnectionUp();
  session->OnConnected();
  EXPECT_EQ(recorder->attaches, 1);
  EXPECT_EQ(registry->GetSessionCount(), 1u);
  session->OnDisconnected();
  EXPECT_EQ(recorder->detaches, 1);
  EXPECT_EQ(registry->GetSessionCount(), 0u);
  // A connection that never got up ends without a word to the processors.
  session->OnConnecting();
  session->OnDisconnected();
  EXPECT_EQ(recorder->attaches, 1);
  EXPECT_EQ(recorder->detaches, 1);
  registry->Unregister(recorder.get());
  recorder.reset();
}

class CryptoSession : public eSessionCrypto {
 public:
  using eSessionCrypto::eSessionCrypto;
  void OnCryptoChannelOpened() override { ++opened; }
  void OnCryptoChannelClosed() override { ++closed; }
  int opened = 0;
  int closed = 0;
};

TEST(SessionCryptoTest, ProcessorsSeeTheSessionOnlyWhileTheChannelIsUp) {
  const auto registry = MakeReferenced<eProcessors>();
  auto recorder = MakeReferenced<Recorder>();
  registry->Register(recorder.get());
  const auto session = MakeReferenced<CryptoSession>(registry.get(), 4, nullptr, "key material", true);
  EXPECT_EQ(session->GetKeyText(), "key material");
  EXPECT_TRUE(session->IsInitiator());

  session->OnConnecting();
  session->OnConnectionUp();
  session->OnConnected();
  EXPECT_EQ(recorder->attaches, 0);
  session->OnChannelUp();
  EXPECT_TRUE(session->IsChannelUp());
  EXPECT_EQ(recorder->attaches, 1);
  EXPECT_EQ(session->opened, 1);
  session->OnDisconnected();
  EXPECT_FALSE(session->IsChannelUp());
  EXPECT_EQ(session->closed, 1);
  EXPECT_EQ(recorder->detaches, 1);

  // A connection whose channel never came up: no closed hook, but the
  // registry still hears of the close (which changes nothing there).
  session->OnConnecting();
  session->OnDisconnected();
  EXPECT_EQ(session->closed, 1);
  EXPECT_EQ(recorder->detaches, 1);

  registry->Unregister(recorder.get());
  recorder.reset();
}

}  // namespace
}  // namespace xTransport
