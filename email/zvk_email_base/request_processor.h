// The queue pair behind every control and every authorizer.
//
// A request operation runs on the owner's thread: it takes the next id,
// queues a request object and wakes the service thread. The service thread
// takes the whole request queue out under its lock and works each request
// outside it (ProcessRequests); it queues the answers, and the owner's thread
// takes those out the same way and hands them to the handlers
// (ProcessResponses). No lock is held while a request is worked or a handler
// runs, so a handler may queue the next request from inside its callback.
//
//   request ids: 1, 2, ... per processor (an atomic counter); a refused
//   request takes none; authorizer answers that belong to no request carry -1.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "zvk_email_base/email_requests.h"
#include "zvk_email_base/email_responses.h"
#include "zvk_base/thread_breaker.h"

namespace xEmail {

// A locked queue of shared request or response objects.
template <class T>
class eVectorRequestIdST {
 public:
  void Push(std::shared_ptr<T> item) {
    std::lock_guard<std::mutex> guard(lock_);
    items_.push_back(std::move(item));
  }
  // Takes every item out under the lock, then calls `function` for each, in
  // queue order, outside the lock.
  void ForEach(const std::function<void(const std::shared_ptr<T>&)>& function) {
    std::vector<std::shared_ptr<T>> taken;
    {
      std::lock_guard<std::mutex> guard(lock_);
      taken.swap(items_);
    }
    for (const std::shared_ptr<T>& item : taken) function(item);
  }
  // Drops every item; nothing is called.
  void Clear() {
    std::vector<std::shared_ptr<T>> dropped;
    {
      std::lock_guard<std::mutex> guard(lock_);
      dropped.swap(items_);
    }
  }
  size_t Size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return items_.size();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<T>> items_;
};

class iRequestProcessor {
 public:
  // `service_breaker` (the service thread's) and `owner_breaker` (the owner
  // thread's, may be null) are not owned and outlive the processor.
  iRequestProcessor(eThreadBreaker* service_breaker, eThreadBreaker* owner_breaker)
      : serviceBreaker(service_breaker), ownerBreaker(owner_breaker) {}
  iRequestProcessor(const iRequestProcessor&) = delete;
  iRequestProcessor& operator=(const iRequestProcessor&) = delete;
  virtual ~iRequestProcessor() = default;

  // Drops the queued requests, then the undelivered responses; nothing is
  // answered and no handler is called.
  virtual void Done();
  // Service thread: logs ("Request:%1%") and dispatches every queued request.
  virtual void ProcessRequests();
  virtual void ProcessRequest(const std::shared_ptr<eRequest>& request) = 0;
  virtual void ProcessResponse(const std::shared_ptr<eResponse>& response) = 0;

  // Owner thread: logs ("Response:%1%") and dispatches every queued response.
  void ProcessResponses();
  // Queue an authorizer's answer (request id -1) and wake the owner.
  void PushResponseAuthCompleted(std::shared_ptr<const iAuthCredentials> credentials);
  void PushResponseAuthFailed(eAuthFailReason reason);

  // Service thread: queues one answer and wakes the owner's breaker.
  void PushResponse(std::shared_ptr<eResponse> response);
  // Owner thread: the next request id (the counter plus one).
  int32_t NextRequestId() { return lastRequestId.fetch_add(1) + 1; }
  // Owner thread: queues a request and wakes the service thread.
  void PushRequest(std::shared_ptr<eRequest> request);

  eThreadBreaker* const serviceBreaker;
  eVectorRequestIdST<eRequest> requests;
  // The id of the last accepted request.
  std::atomic<int32_t> lastRequestId{0};
  eVectorRequestIdST<eResponse> responses;
  eThreadBreaker* const ownerBreaker;

 protected:
  // What PushResponse stamps into every answer as its attempt (0 here).
  virtual int32_t AnswerAttempt() const { return 0; }
};

}  // namespace xEmail
