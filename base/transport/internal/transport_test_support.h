// Test support for the service transport tests: a small protocol of three
// messages (request, answer, event) with its processor interface, two jobs,
// a service session, a server with its own thread and a stand-alone client,
// and a loop that runs the client's update step on the test's thread.
//
// The jobs overlap on purpose: the request job takes requests and answers,
// the event job would take answers and events, so answers must never reach
// the event job.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zvk_advanced/der.h"
#include "zvk_io/stream_memory.h"
#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_msg_registry.h"
#include "transport/transport_client.h"
#include "transport/transport_processor.h"
#include "transport/transport_server.h"
#include "testing/wait_until.h"
#include "transport/transport_session.h"
#include "zvk_base/format.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace svc_test {

enum eSvcMsgType : int32_t {
  M_SVC_REQUEST = 500,
  M_SVC_ANSWER = 501,
  M_SVC_EVENT = 502,
};

// Field 0: sequence number (valid when not negative), field 1: text.
class eMsgSvc : public xDer::eMsg {
 public:
  explicit eMsgSvc(int32_t type) : xDer::eMsg(type) {}
  template <int32_t T>
  static xDer::eMsg* Create() {
    return new eMsgSvc(T);
  }

  const char* GetName() const override {
    switch (GetType()) {
      case M_SVC_REQUEST: return "M_SVC_REQUEST";
      case M_SVC_ANSWER: return "M_SVC_ANSWER";
      default: return "M_SVC_EVENT";
    }
  }
  bool IsValid() const override { return seq >= 0; }
  void GetLogText(std::string& log) const override {
    xDer::eMsg::GetLogText(log);
    log += (format(", seq/%1%, text/%2%") % seq % text).str();
  }
  using xDer::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override {
    xDer::eInt32(seq, 0).Encode(stream);
    xDer::eString(text, 1).Encode(stream);
  }
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override {
    switch (header.GetTag()) {
      case 0: return xDer::DecodeInto<xDer::eInt32>(seq, data, available, consumed);
      case 1: return xDer::DecodeInto<xDer::eString>(text, data, available, consumed);
    }
    return xDer::kError;
  }

  int32_t seq = 0;
  std::string text;
};

inline xDer::eMsgEntry<eSvcMsgType> s_request(M_SVC_REQUEST, &eMsgSvc::Create<M_SVC_REQUEST>);
inline xDer::eMsgEntry<eSvcMsgType> s_answer(M_SVC_ANSWER, &eMsgSvc::Create<M_SVC_ANSWER>);
inline xDer::eMsgEntry<eSvcMsgType> s_event(M_SVC_EVENT, &eMsgSvc::Create<M_SVC_EVENT>);

class eSvcEncoder : public xDer::eMsgEncoder {
 public:
  xDer::eMsg* CreateProtocolMsg(uint32_t type) override {
    return xDer::eMsgEntry<eSvcMsgType>::Create(type);
  }
};

// Sends a new message of `type` on `session` and releases it.
inline bool SendSvc(xTCP::eSession* session, int32_t type, int32_t seq,
                    const std::string& text = "x") {
  if (session == nullptr) return false;
  const eReferencedHolder<eMsgSvc> msg = MakeReferenced<eMsgSvc>(type);
  msg->seq = seq;
  msg->text = text;
  return session->Send(msg.get());
}

// The protocol's processor interface: every operation gets the session
// first and has an empty default body.
class iSvcProcessor : public xTransport::eProcessorSingle {
 public:
  virtual void OnRequest(xTransport::eSession* session, int32_t seq, const std::string& text) {}
  virtual void OnAnswer(xTransport::eSession* session, int32_t seq, const std::string& text) {}
  virtual void OnEvent(xTransport::eSession* session, int32_t seq, const std::string& text) {}
};

enum eSvcJobType { JOB_REQUESTS = 1, JOB_EVENTS = 2 };

// Counts, per session object, what the jobs did.
struct eJobCounters {
  std::atomic<int> request_job_calls{0};
  std::atomic<int> event_job_answers{0};
  std::atomic<int> event_job_events{0};
};

// Takes requests and answers.
class eRequestJob : public xTransport::eJob {
 public:
  eRequestJob(xTransport::eProcessors* registry, xTransport::eSession* session,
              eJobCounters* counters)
      : xTransport::eJob(JOB_REQUESTS, registry, session), counters_(counters) {}
  bool HandleMessage(xTCP::eMsg* msg) override {
    const int32_t type = msg->GetType();
    if (type != M_SVC_REQUEST && type != M_SVC_ANSWER) return false;
    ++counters_->request_job_calls;
    auto* svc = static_cast<eMsgSvc*>(msg);
    ForEachProcessor<iSvcProcessor>([&](iSvcProcessor* p) {
      if (type == M_SVC_REQUEST) {
        p->OnRequest(GetSession(), svc->seq, svc->text);
      } else {
        p->OnAnswer(GetSession(), svc->seq, svc->text);
      }
    });
    return true;
  }

 private:
  eJobCounters* counters_;
};

// Would take answers and events; answers never reach it.
class eEventJob : public xTransport::eJob {
 public:
  eEventJob(xTransport::eProcessors* registry, xTransport::eSession* session,
            eJobCounters* counters)
      : xTransport::eJob(JOB_EVENTS, registry, session), counters_(counters) {}
  bool HandleMessage(xTCP::eMsg* msg) override {
    const int32_t type = msg->GetType();
    if (type == M_SVC_ANSWER) {
      ++counters_->event_job_answers;
      return true;
    }
    if (type != M_SVC_EVENT) return false;
    ++counters_->event_job_events;
    auto* svc = static_cast<eMsgSvc*>(msg);
    ForEachProcessor<iSvcProcessor>(
        [&](iSvcProcessor* p) { p->OnEvent(GetSession(), svc->seq, svc->text); });
    return true;
  }

 private:
  eJobCounters* counters_;
};

class eSvcSession : public xTransport::eSession {
 public:
  using xTransport::eSession::eSession;
  void CreateJobs() override {
    ++job_creations;
    AddJob(new eRequestJob(GetRegistry(), this, &counters));
    AddJob(new eEventJob(GetRegistry(), this, &counters));
  }
  void OnConnected() override { ++connected; }
  void OnDisconnected() override {
    ++disconnected;
    xTransport::eSession::OnDisconnected();
  }

  std::atomic<int> job_creations{0};
  std::atomic<int> connected{0};
  std::atomic<int> disconnected{0};
  eJobCounters counters;
};

// A processor that records every call in order; an answering one replies to
// each request with an answer and an event of the same sequence number.
class eRecorder : public iSvcProcessor {
 public:
  explicit eRecorder(bool answering = false) : answers_(answering) {}

  void Attach(xTransport::eSession* session) override {
    ++attaches;
    iSvcProcessor::Attach(session);
  }
  void Detach(xTransport::eSession* session) override {
    ++detaches;
    iSvcProcessor::Detach(session);
  }
  void OnRequest(xTransport::eSession* session, int32_t seq, const std::string& text) override {
    Add(requests, seq);
    if (answers_) {
      SendSvc(session, M_SVC_ANSWER, seq, text);
      SendSvc(session, M_SVC_EVENT, seq, text);
    }
  }
  void OnAnswer(xTransport::eSession*, int32_t seq, const std::string&) override {
    Add(answers, seq);
  }
  void OnEvent(xTransport::eSession*, int32_t seq, const std::string&) override {
    Add(events, seq);
  }

  std::vector<int32_t> Copy(const std::vector<int32_t>& list) {
    std::lock_guard<std::mutex> guard(lock_);
    return list;
  }
  size_t Count(const std::vector<int32_t>& list) {
    std::lock_guard<std::mutex> guard(lock_);
    return list.size();
  }
  // True when a session is held.
  bool HasSession() {
    return AdoptRef(GetSession()) != nullptr;
  }

  std::atomic<int> attaches{0};
  std::atomic<int> detaches{0};
  std::vector<int32_t> requests;
  std::vector<int32_t> answers;
  std::vector<int32_t> events;

 private:
  void Add(std::vector<int32_t>& list, int32_t seq) {
    std::lock_guard<std::mutex> guard(lock_);
    list.push_back(seq);
  }
  bool answers_;
  std::mutex lock_;
};

class eSvcServer : public xTransport::eServerWithThread {
 public:
  explicit eSvcServer(eThreadPool* pool, const std::string& name = "SVC_SERVER")
      : xTransport::eServerWithThread(name, -1, 2, 0.75f, 100, 50, 1.0f, pool, 0, false, 0,
                                      2147483647) {}
  ~eSvcServer() override { Close(); }

  xTCP::eMsgEncoder* CreateEncoder() override { return new eSvcEncoder; }
  xTCP::eSession* CreateSession(int connectionId, xTCP::eMsgProcessor* processor) override {
    return new eSvcSession(GetRegistry(), connectionId, processor);
  }
};

class eSvcClient : public xTransport::eClient {
 public:
  eSvcClient(eThreadPool* pool, eThreadBreaker* breaker, float reconnectPeriod, int id = 1)
      : xTransport::eClient("SVC_CLIENT", id, pool, breaker,
                            xTCP::eReconnectPeriod(reconnectPeriod), 0, false) {}
  ~eSvcClient() override { Close(); }

  xTCP::eMsgEncoder* CreateEncoder() override { return new eSvcEncoder; }
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override {
    return new eSvcSession(GetRegistry(), GetId(), processor);
  }
  eSvcSession* Session() const { return static_cast<eSvcSession*>(GetSession()); }
};

// Runs a step until a condition holds; false after the deadline (a broken
// run only).
using zvk_testing::PumpUntil;

}  // namespace svc_test
