// Multi-step work of the service client library: controls, actions and
// operations.
//
// A client's work is done by its controls (`eControl`: lobby, resources,
// service, and the init control through an adapter). A piece of work that a
// request or a pushed notification starts is an action
// (`eControlActionBase`): a state machine with numbered states, 0 created,
// 1 running, 2 completed, 3 failed (final), 4 and up its own steps. A client
// action (`eControlActionClient`) runs at most one operation
// (`eControlOperation`: one exchange, 0 created, 1 finished, 2 and up its
// steps) at a time; when the operation finishes, the action's next step hands
// it to `OnOperationFinished`, which usually moves the action on and starts
// the next operation. One later operation may start ahead of its turn, when
// its first steps need nothing of the running one (a transfer's connection
// beside the key derivation); it becomes the running one when its turn
// comes. Every state change goes through `SetState`, so
// `OnStateChanged` sees each transition exactly once, nested when a handler
// changes the state again.
//
// `eControlActions` is the list of running actions of one owner thread; it
// takes no locks:
//
//   actions.FindOrStart(MakeReferenced<eMyAction>(client, link),
//                       [](eControlActionBase* a) { return dynamic_cast<eMyAction*>(a); });
//   ... every step of the owner thread:
//   actions.Update();     // steps running actions, removes final ones in order
//   ... when closing:
//   actions.StopAll();
//
// Everything here runs on the thread that owns the action (CLIENT or CORE).
#pragma once

#include <cstdint>
#include <functional>

#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"

class eThreadBreaker;

namespace xClientAPI {

class eClientImpl;
class eCore;

// A deadline on the high-resolution counter `seconds` from now; 0 for a
// time-out of 0 or less (no deadline).
int64_t DeadlineAfter(double seconds);
// True when `deadline` is set and has passed.
bool DeadlineReached(int64_t deadline);

// The base of a client's controls.
class eControl : public virtual eReferenced {
 public:
  explicit eControl(eClientImpl& client) : client_(client) {}
  eControl(const eControl&) = delete;
  eControl& operator=(const eControl&) = delete;
  ~eControl() override = default;

  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Update() = 0;
  // True while the control has work that needs steps without being woken
  // (deadlines, polling); an idle client thread blocks until woken.
  virtual bool IsBusy() const { return false; }

  eClientImpl& GetClient() const { return client_; }

 private:
  eClientImpl& client_;
};

class eControlActionBase : public virtual eReferenced {
 public:
  enum eState : int { CREATED = 0, RUNNING = 1, COMPLETED = 2, FAILED = 3 };

  // `breaker` (not owned, may be null) is woken when the action gets final.
  explicit eControlActionBase(eThreadBreaker* breaker) : breaker_(breaker) {}
  eControlActionBase(const eControlActionBase&) = delete;
  eControlActionBase& operator=(const eControlActionBase&) = delete;
  ~eControlActionBase() override = default;

  // Ends the work at once; the base does nothing.
  virtual void Stop() {}
  // State 1 unless running already.
  virtual void Start();
  // One step while not final; the base does nothing.
  virtual void Update() {}
  // True when `other` asks for the same work; the base answers false.
  virtual bool IsEqual(const eControlActionBase& other) const;
  // Called on a new action when `running` already does its work; the base
  // stops this action.
  virtual void OnDuplicate(eControlActionBase& running);
  // After every state change; the base wakes the breaker on 2 and 3.
  virtual void OnStateChanged(int previous_state);

  // Stores a different state and calls OnStateChanged; the same state does
  // nothing.
  void SetState(int state);
  int GetState() const { return state_; }
  bool IsFinal() const { return state_ == COMPLETED || state_ == FAILED; }
  eThreadBreaker* GetBreaker() const { return breaker_; }

 private:
  eThreadBreaker* const breaker_;
  int state_ = CREATED;
};

// An action of the core; it runs on the CORE thread.
class eControlActionCore : public eControlActionBase {
 public:
  explicit eControlActionCore(eCore& core);
  eCore& GetCore() const { return core_; }

 private:
  eCore& core_;
};

class eControlOperation : public virtual eReferenced {
 public:
  enum eState : int { CREATED = 0, FINISHED = 1, STARTED = 2 };
  // The common failure: not sent, or the connection was lost.
  static constexpr int kResultNotSent = 1;

  explicit eControlOperation(eClientImpl& client) : client_(client) {}
  eControlOperation(const eControlOperation&) = delete;
  eControlOperation& operator=(const eControlOperation&) = delete;
  ~eControlOperation() override = default;

  // The operation's kind number.
  virtual int GetType() const = 0;
  // Lets go of what it holds; the base does nothing.
  virtual void Stop() {}
  // Begins the work; subclasses end it with SetState(2) (or finish at once).
  virtual void Start() {}
  // One step; the base does nothing.
  virtual void Update() {}
  // The state Finish moves to; the base answers 1.
  virtual int FinalState() const { return FINISHED; }
  virtual bool IsFinished() const { return state_ == FINISHED; }
  // After every state change; the base wakes the client's thread once
  // finished. Subclasses call the base first.
  virtual void OnStateChanged(int previous_state);

  void SetState(int state);
  // Stores `result`, then moves to FinalState().
  void Finish(int result);
  int GetState() const { return state_; }
  int GetResult() const { return result_; }
  eClientImpl& GetClient() const { return client_; }

 private:
  eClientImpl& client_;
  int state_ = CREATED;
  int result_ = 0;
};

// An action of a client; its breaker is the client's CLIENT thread breaker.
class eControlActionClient : public eControlActionBase {
 public:
  explicit eControlActionClient(eClientImpl& client);

  // Stops and releases the running operation.
  void Stop() override;
  // Steps the running operation, or hands a finished one to
  // OnOperationFinished, then stops and releases it.
  void Update() override;
  // Once for every operation of this action, when it has finished.
  virtual void OnOperationFinished(eControlOperation& operation);

  // Makes `operation` the running one and starts it.
  void OperationStart(eReferencedHolder<eControlOperation> operation);
  // Starts `operation` ahead, beside the running one: it is stepped with it
  // (its result waits) until OperationAdoptAhead makes it the running one;
  // Stop stops it too. One replaces an earlier one, which is stopped.
  void OperationStartAhead(eReferencedHolder<eControlOperation> operation);
  // Makes the operation started ahead the running one, without starting it
  // again; null (and nothing changed) when there is none.
  eControlOperation* OperationAdoptAhead();
  eControlOperation* GetOperation() const { return operation_.get(); }
  eControlOperation* GetOperationAhead() const { return ahead_.get(); }
  eClientImpl& GetClient() const { return client_; }

 private:
  eClientImpl& client_;
  eReferencedHolder<eControlOperation> operation_;
  eReferencedHolder<eControlOperation> ahead_;
};

// The running actions of one owner; no lock (owner thread only).
class eControlActions : public eRefVectorGeneric<eControlActionBase> {
 public:
  using eMatcher = std::function<bool(eControlActionBase*)>;

  ~eControlActions() override { Clear(); }

  // Steps every action that is not final; stops and removes the final ones,
  // keeping the order of the rest.
  void Update();
  // Stop of every action.
  void StopAll();
  // The first action (in list order) that is not final, that `is_same_class`
  // accepts and whose IsEqual with `candidate` is true; null when none.
  eControlActionBase* Find(const eControlActionBase& candidate,
                           const eMatcher& is_same_class) const;
  // Joins `candidate` to an equal running action (its OnDuplicate, then it is
  // dropped) or adds and starts it. Returns the action that does the work.
  eControlActionBase* FindOrStart(const eReferencedHolder<eControlActionBase>& candidate,
                                  const eMatcher& is_same_class);
};

}  // namespace xClientAPI
