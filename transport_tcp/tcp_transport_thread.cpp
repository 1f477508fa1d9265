// Transport threads: poll loops, placement of transports on pooled threads.
#include "transport_tcp/internal/tcp_transport_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "transport_tcp/tcp_settings.h"
#include "zvk_base/format.h"

#include <utility>

namespace xTCP {

// ---------------------------------------------------------------------------
// ePollWaker

ePollWaker::ePollWaker() { fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

ePollWaker::~ePollWaker() {
  if (fd_ >= 0) ::close(fd_);
}

// An eventfd adds each write to a counter and stays readable while it is above zero, so a signal
// sent before the loop enters its poll is kept, and several signals merge into one wake-up.
void ePollWaker::Signal() {
  if (fd_ < 0) return;
  const uint64_t one = 1;
  // A full counter (never in practice) is readable already.
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof(one));
}

void ePollWaker::Drain() {
  if (fd_ < 0) return;
  uint64_t value = 0;
  // One read takes the whole counter and sets it back to zero, so three signals need one drain.
  // The descriptor is non-blocking: with nothing signalled the read fails at once and does not
  // hang the loop.
  [[maybe_unused]] const ssize_t got = ::read(fd_, &value, sizeof(value));
}

// ---------------------------------------------------------------------------
// eTransportThreadBase

eTransportThreadBase::eTransportThreadBase(const std::string& name, eThreadPool* pool,
                                           bool wakeOwnersEachRound)
    : eThreadRunner(name, pool), wake_owners_each_round_(wakeOwnersEachRound) {}

eTransportThreadBase::~eTransportThreadBase() = default;

void eTransportThreadBase::Finish() {
  selector_.WakePoll();
  // Signalled directly, past the waiting_ and signalled_ checks of WakePoll, so that a loop which
  // enters its poll only after this call still finds the waker readable.
  waker_.Signal();
  eThreadRunner::Finish();
}

void eTransportThreadBase::Run() {
  // Stored before looping_ turns true, so that WaitReleased can recognise a call from the loop
  // itself by the time it would start to wait.
  loop_thread_ = std::this_thread::get_id();
  looping_.store(true);
  OnBegin();
  Loop();
  OnEnd();
  // Everything the loop held is let go.
  MarkReleased(changes_.load());
  // This also ends waits for changes numbered after the MarkReleased above: WaitReleased gives up
  // once no loop is running.
  looping_.store(false);
}

// Raises released_ to `change` but never lowers it: with released_ at 7, a call with 5 leaves 7. A
// failed exchange reloads `seen`, so the test is repeated against the value another thread stored
// meanwhile.
void eTransportThreadBase::MarkReleased(uint64_t change) {
  uint64_t seen = released_.load();
  while (seen < change && !released_.compare_exchange_weak(seen, change)) {
  }
}

void eTransportThreadBase::WaitReleased(uint64_t change) {
  // On the loop's own thread the wait could not end, because only progress of that same loop
  // raises released_.
  if (std::this_thread::get_id() == loop_thread_.load()) return;
  // The loop was woken by the change and lets go within one pass.
  while (looping_.load() && released_.load() < change) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

void eTransportThreadBase::OnBegin() { selector_.BeginPoll(); }

void eTransportThreadBase::OnEnd() { selector_.EndPoll(); }

// Keeps no reference itself. The derived classes store the transport first and call this
// afterwards, so the loop it wakes already finds the newcomer. From here on, writes into the send
// buffer reach OnDataWrite.
bool eTransportThreadBase::AddTransport(eTransport* transport) {
  if (transport == nullptr) return false;
  transport->GetOutcome().SetDataWriteHandler(this);
  selector_.WakePoll();
  waker_.Signal();
  return true;
}

void eTransportThreadBase::RemoveTransport(eTransport* transport) {
  if (transport == nullptr) return;
  // The buffer holds a plain pointer to this thread object. It has to be cleared before the thread
  // goes away, or a later write would call into a destroyed handler.
  transport->GetOutcome().SetDataWriteHandler(nullptr);
  selector_.WakePoll();
  waker_.Signal();
}

void eTransportThreadBase::OnDataWrite() { WakePoll(); }

void eTransportThreadBase::WakePoll() {
  selector_.WakePoll();
  // Only a waiting loop needs the signal, and one signal per wait is enough:
  // a loop that is busy builds its next poll set after the write and sees
  // the bytes then.
  if (waiting_.load() && !signalled_.exchange(true)) waker_.Signal();
}

void eTransportThreadBase::EndWait(bool woken) {
  waiting_.store(false);
  if (woken) {
    // The order matters: if signalled_ were cleared first, a signal raised in between would be
    // drained while signalled_ stayed true, and the flag would then claim a wake-up that no longer
    // exists.
    waker_.Drain();
    signalled_.store(false);
  }
}

// The waker takes the slot behind the transports: with a count of 3 they use entries 0 to 2 and
// the waker entry 3. The vector only grows, so it may be longer than what is polled.
int eTransportThreadBase::PollTransports(std::vector<pollfd>& entries, int count, int timeoutMs) {
  if (entries.size() < static_cast<size_t>(count) + 1) entries.resize(static_cast<size_t>(count) + 1);
  pollfd& wake = entries[static_cast<size_t>(count)];
  wake.fd = waker_.Fd();
  wake.events = POLLIN;
  wake.revents = 0;
  int ready = selector_.Poll(entries.data(), count + 1, timeoutMs);
  const bool woken = (wake.revents & POLLIN) != 0;
  EndWait(woken);
  // The result counts transports only. A poll result of 2 for the waker and one transport becomes
  // 1; the waker alone gives 0, and the loop goes on to build a new poll set. A negative result
  // passes through unchanged.
  if (ready > 0 && wake.revents != 0) --ready;
  return ready;
}

void eTransportThreadBase::IdleSleep(int ms) {
  // After a failed poll this opens a new wait, since PollTransports has ended the one the loop
  // began; otherwise WakePoll would take the loop for busy and send no signal.
  BeginWait();
  pollfd wake{waker_.Fd(), POLLIN, 0};
  const int ready = selector_.Poll(&wake, 1, WaitLimit(ms < 0 ? 0 : ms));
  EndWait(ready > 0 && (wake.revents & POLLIN) != 0);
}

// Example: a setting of 50 becomes -1, which poll takes as no time limit, when the waker exists
// and owners are not woken each round; otherwise it stays 50.
int eTransportThreadBase::WaitLimit(int settingMs) const {
  // Every change that gives the loop work (bytes left unsent, a transport
  // added, removed or changing state, the stop) signals the waker, so with
  // one the loop blocks until then. Without one, and for owners that are
  // woken after every pass, the setting bounds the wait.
  return waker_.Fd() >= 0 && !wake_owners_each_round_ ? -1 : settingMs;
}

// Wider than the set MakePollRequest polls: a transport that turned DISCONNECTING during the wait
// still gets the result of that poll served. From the next pass on its entry is idle.
bool eTransportThreadBase::IsServedState(int state) {
  return state == eTransport::CONNECTING || state == eTransport::CONNECTED ||
         state == eTransport::CLOSING || state == eTransport::DISCONNECTING;
}

void eTransportThreadBase::MakePollRequest(eTransport* transport, pollfd& entry, bool& pending) {
  const int state = transport->GetState();
  if (state == eTransport::CONNECTING || state == eTransport::CONNECTED ||
      state == eTransport::CLOSING) {
    transport->GetPollRequest(entry, pending);
    return;
  }
  // poll skips an entry with a negative descriptor. The slot stays in place, so entry i keeps
  // belonging to transport i, and the cleared revents give ServeTransport nothing to act on.
  entry.fd = -1;
  entry.events = 0;
  entry.revents = 0;
  pending = false;
}

void eTransportThreadBase::ServeTransport(eTransport* transport, short revents, bool pending) {
  if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    // A failed connect and a reset connection report an error together with
    // the hang-up; both end the stream.
    transport->Close();
    transport->Wake();
  }
  // Not an alternative to the hang-up branch: POLLIN may be reported together with POLLHUP, and
  // Close drops only unsent output, so the read is still attempted.
  if (pending || (revents & (POLLIN | POLLRDNORM | POLLRDBAND)) != 0) {
    // A transfer wakes the owner by itself. When nothing was read, the owner is woken here so that
    // its update step can look at the state of the socket.
    if (transport->Receive() == 0) transport->Wake();
  }
  if ((revents & (POLLOUT | POLLWRNORM)) != 0) transport->Send();
}

// ---------------------------------------------------------------------------
// eTransportThreadSingle

eTransportThreadSingle::eTransportThreadSingle(const std::string& ownerName, eThreadPool* pool,
                                               bool wakeOwnersEachRound)
    : eTransportThreadBase((format("%1%_THREAD") % ownerName).str(), pool, wakeOwnersEachRound) {}

eTransportThreadSingle::~eTransportThreadSingle() {
  // The loop is stopped before the slot is emptied. The reference is moved out under the lock and
  // released outside it, because the release may run the transport's destructor.
  Stop();
  eReferencedHolder<eTransport> held;
  {
    eCriticalSectionScope lock(lock_);
    held = std::move(transport_);
  }
  if (held != nullptr) eTransportThreadBase::RemoveTransport(held.get());
}

bool eTransportThreadSingle::AddTransport(eTransport* transport) {
  if (transport == nullptr) return false;
  eReferencedHolder<eTransport> old;
  {
    eCriticalSectionScope lock(lock_);
    if (transport_.get() == transport) return true;
    // There is one slot, so a newcomer replaces the transport held before. A pass already running
    // keeps its own reference to the old one from CaptureTransport.
    old = std::exchange(transport_, eReferencedHolder<eTransport>(transport));
  }
  if (old != nullptr) {
    eTransportThreadBase::RemoveTransport(old.get());
    old.reset();
  }
  return eTransportThreadBase::AddTransport(transport);
}

void eTransportThreadSingle::RemoveTransport(eTransport* transport) {
  uint64_t change = 0;
  // Released once the loop has let go of it.
  eReferencedHolder<eTransport> held;
  {
    eCriticalSectionScope lock(lock_);
    if (transport == nullptr || transport_.get() != transport) return;
    held = std::move(transport_);
    // Numbered under the lock with the slot already empty: a pass that reads this number or a
    // later one cannot capture the transport any more, so its MarkReleased proves that the loop
    // let go.
    change = NextChange();
  }
  eTransportThreadBase::RemoveTransport(transport);
  // Waits outside lock_, which the loop needs in CaptureTransport; holding it here would block
  // both threads. The call above has woken the loop, which might otherwise sit in a poll without a
  // time limit.
  WaitReleased(change);
}

// Returns an additional reference, or null when the slot is empty. The caller has to release it,
// as Loop does through AdoptRef.
eTransport* eTransportThreadSingle::CaptureTransport() const {
  eCriticalSectionScope lock(lock_);
  return eReferencedHolder<eTransport>(transport_).release();
}

void eTransportThreadSingle::Loop() {
  std::vector<pollfd> entries(2);
  while (!IsStopped()) {
    CountPass();
    // The wait starts before the transport and its state are read, so a
    // change made from now on wakes the poll below.
    BeginWait();
    // A transport removed before this point is not taken by this pass.
    const uint64_t pass_change = CurrentChange();
    // Let go of before the pass is marked done (MarkReleased).
    eReferencedHolder<eTransport> transport = AdoptRef(CaptureTransport());
    const int state = transport != nullptr ? transport->GetState() : eTransport::OPENED;
    if (transport == nullptr ||
        (state != eTransport::CONNECTING && state != eTransport::CONNECTED &&
         state != eTransport::CLOSING)) {
      // DISCONNECTING comes here as well: nothing is polled for it any more, and the loop sleeps
      // until the next change. The reference must go before the pass is marked, or RemoveTransport
      // could return while it is still held.
      transport.reset();
      MarkReleased(pass_change);
      IdleSleep(settings::g_threadSingleIdleTime.Value());
      continue;
    }
    bool pending = false;
    MakePollRequest(transport.get(), entries[0], pending);
    const int timeout = pending ? settings::g_threadSingleSelectTimeoutShort.Value()
                                : WaitLimit(settings::g_threadSingleSelectTimeout.Value());
    const int ready = PollTransports(entries, 1, timeout);
    if (ready < 0 && !pending) {
      // A failing poll returns at once; wait as a poll would have.
      IdleSleep(settings::g_threadSingleSelectTimeout.Value());
    } else if (IsServedState(transport->GetState()) && (ready > 0 || pending)) {
      // The state was read again after the wait, because the owner may have closed or reset the
      // transport meanwhile.
      ServeTransport(transport.get(), entries[0].revents, pending);
    }
    if (GetWakeOwnersEachRound()) transport->Wake();
    transport.reset();
    MarkReleased(pass_change);
  }
}

// ---------------------------------------------------------------------------
// eTransportThread

eTransportThread::eTransportThread(const std::string& ownerName, int id, int maxTransports,
                                   eThreadPool* pool, bool wakeOwnersEachRound)
    : eTransportThreadBase((format("%1%_THREAD_%2%") % ownerName % id).str(), pool,
                           wakeOwnersEachRound),
      id_(id),
      max_transports_(maxTransports < 0 ? 0 : maxTransports) {
  if (max_transports_ > 0) transports_.reserve(static_cast<size_t>(max_transports_));
}

eTransportThread::~eTransportThread() {
  Stop();
  transports_.Clear();
}

bool eTransportThread::AddTransport(eTransport* transport) {
  if (transport == nullptr) return false;
  {
    eCriticalSectionScope lock(transports_.GetLock());
    // Checked under the same lock as the insertion, so two callers cannot both take the last
    // place. A limit of 0 means no limit.
    if (max_transports_ != 0 && transports_.size() >= static_cast<size_t>(max_transports_)) {
      return false;
    }
    transports_.Add(transport);
    NextChange();
    changed_.store(true);
  }
  return eTransportThreadBase::AddTransport(transport);
}

// Tells whether this thread held the transport, which the manager needs to decide about ending the
// thread. When it returns true, the loop no longer uses the transport, unless the call came from
// the loop itself.
bool eTransportThread::RemoveHeldTransport(eTransport* transport) {
  if (transport == nullptr) return false;
  bool removed = false;
  uint64_t change = 0;
  // Keeps the transport alive past its release from the vector.
  const eReferencedHolder<eTransport> keep(transport);
  {
    eCriticalSectionScope lock(transports_.GetLock());
    removed = transports_.Remove(transport);
    if (removed) {
      change = NextChange();
      changed_.store(true);
    }
  }
  if (removed) {
    eTransportThreadBase::RemoveTransport(transport);
    // Must stay outside the vector's lock: the loop takes that lock to renew its copy, and only a
    // renewed copy marks the change as released.
    WaitReleased(change);
  }
  return removed;
}

void eTransportThread::RemoveTransport(eTransport* transport) { RemoveHeldTransport(transport); }

void eTransportThread::Stop() {
  eTransportThreadBase::Stop();
  eTransports_t copy;
  {
    eCriticalSectionScope lock(transports_.GetLock());
    transports_.CopyTo(copy);
  }
  for (eTransport* transport : copy) eTransportThreadBase::RemoveTransport(transport);
  copy.Clear();
  transports_.Clear();
  changed_.store(false);
}

int eTransportThread::GetTransportCount() const {
  eCriticalSectionScope lock(transports_.GetLock());
  return static_cast<int>(transports_.size());
}

// The filled share of the limit: 25 of 100 gives 0.25. A thread without a limit reports 0, so the
// manager sees it as idle however many transports it serves.
float eTransportThread::GetLoad() const {
  if (max_transports_ == 0) return 0.0f;
  return static_cast<float>(GetTransportCount()) / static_cast<float>(max_transports_);
}

bool eTransportThread::IsFull() const {
  return max_transports_ != 0 && GetTransportCount() >= max_transports_;
}

void eTransportThread::Loop() {
  eTransports_t copy;
  std::vector<pollfd> entries;
  std::vector<char> pendings;
  const size_t initial = static_cast<size_t>(max_transports_);
  copy.reserve(initial);
  entries.reserve(initial + 1);
  pendings.reserve(initial);
  while (!IsStopped()) {
    CountPass();
    // The wait starts before the vector and the states are read, so a
    // change made from now on wakes the poll below.
    BeginWait();
    if (changed_.exchange(false)) {
      // The flag was cleared before copying, so a change that comes during or after the copy sets
      // it again and causes another copy in the next pass. Passes without a change take no lock on
      // the vector.
      copy.Clear();
      uint64_t change = 0;
      {
        eCriticalSectionScope lock(transports_.GetLock());
        // Read under the lock that also covers removal and numbering, so the number matches
        // exactly what the copy contains.
        change = CurrentChange();
        transports_.CopyTo(copy);
      }
      MarkReleased(change);
      if (entries.size() < copy.size() + 1) entries.resize(copy.size() + 1);
      pendings.resize(copy.size());
    }
    const int count = static_cast<int>(copy.size());
    if (count == 0) {
      IdleSleep(settings::g_threadIdleTime.Value());
      continue;
    }
    bool pending = false;
    // Rebuilt in each pass, since the wanted events follow the state and the unsent bytes. A
    // single transport with pending TLS bytes shortens the wait for the whole thread.
    for (int i = count - 1; i >= 0; --i) {
      bool one = false;
      MakePollRequest(copy[static_cast<size_t>(i)], entries[static_cast<size_t>(i)], one);
      pendings[static_cast<size_t>(i)] = one ? 1 : 0;
      pending = pending || one;
    }
    const int timeout = pending ? settings::g_threadSelectTimeoutShort.Value()
                                : WaitLimit(settings::g_threadSelectTimeout.Value());
    const int ready = PollTransports(entries, count, timeout);
    if (ready > 0 || pending) {
      for (int i = 0; i < count && !IsStopped(); ++i) {
        eTransport* transport = copy[static_cast<size_t>(i)];
        pollfd& entry = entries[static_cast<size_t>(i)];
        if (IsServedState(transport->GetState())) {
          ServeTransport(transport, entry.revents, pendings[static_cast<size_t>(i)] != 0);
        }
        entry.revents = 0;
        if (GetWakeOwnersEachRound()) transport->Wake();
      }
    } else {
      if (ready < 0) IdleSleep(settings::g_threadSelectTimeout.Value());
      if (GetWakeOwnersEachRound()) {
        for (int i = 0; i < count && !IsStopped(); ++i) copy[static_cast<size_t>(i)]->Wake();
      }
    }
  }
  // Run marks the newest change as released after the loop returns, so the copied references have
  // to be gone by then.
  copy.Clear();
}

// ---------------------------------------------------------------------------
// eTransportThreads

void eTransportThreads::ReleaseItem(eTransportThread** slot) {
  // Stopped explicitly, because someone who got the thread from FindThread may hold it longer than
  // the list, and its destructor would then run only later.
  if (*slot != nullptr) (*slot)->Stop();
  eRefVector_t<eTransportThread, int>::ReleaseItem(slot);
}

// ---------------------------------------------------------------------------
// eTransportThreadsManager

eTransportThreadsManager::eTransportThreadsManager(const std::string& name, unsigned int maxThreads,
                                                   float loadToStartNew, int maxTransportsPerThread,
                                                   eThreadPool* pool, bool wakeOwnersEachRound)
    : name_(name),
      max_threads_(maxThreads),
      load_to_start_new_(loadToStartNew),
      max_transports_per_thread_(maxTransportsPerThread < 0 ? 0 : maxTransportsPerThread),
      pool_(pool),
      wake_owners_each_round_(wakeOwnersEachRound) {
  threads_.reserve(maxThreads);
}

eTransportThreadsManager::~eTransportThreadsManager() { StopAll(); }

// Goes once round the ids from 0 to kIdBound - 1, starting behind the last one given, and tests
// that one last. The result is -1 when all are in use. The caller holds lock_.
int eTransportThreadsManager::NextThreadId() {
  const int start = id_counter_;
  do {
    ++id_counter_;
    if (id_counter_ == kIdBound) id_counter_ = 0;
    if (!threads_.HasKey(id_counter_)) return id_counter_;
  } while (id_counter_ != start);
  return -1;
}

eTransportThread* eTransportThreadsManager::CreateThread() {
  // AddTransport calls this with lock_ already held, so the lock must be one that its owner can
  // enter again.
  eCriticalSectionScope lock(lock_);
  if (threads_.size() >= max_threads_) return nullptr;
  const int id = NextThreadId();
  if (id < 0) return nullptr;
  eReferencedHolder<eTransportThread> thread = MakeReferenced<eTransportThread>(
      name_, id, max_transports_per_thread_, pool_, wake_owners_each_round_);
  if (!thread->Start()) return nullptr;
  threads_.Add(thread.get());
  return thread.release();  // the caller's reference
}

bool eTransportThreadsManager::AddTransport(eTransport* transport) {
  if (transport == nullptr) return false;
  eCriticalSectionScope lock(lock_);
  eTransportThread* best = nullptr;
  float best_load = 0.0f;
  for (eTransportThread* thread : threads_) {
    if (thread->IsFull()) continue;
    const float load = thread->GetLoad();
    // The strict comparison keeps the earliest thread among equals. Threads without a limit all
    // report 0, so the first of them gets every transport.
    if (best == nullptr || load < best_load) {
      best = thread;
      best_load = load;
    }
  }
  if (best != nullptr && best->AddTransport(transport)) {
    transport->SetTransportThreadId(best->GetId());
    float total = 0.0f;
    for (eTransportThread* thread : threads_) total += thread->GetLoad();
    const float average = threads_.empty() ? 0.0f : total / static_cast<float>(threads_.size());
    // Starts a spare thread ahead of need. With a threshold of 0.7 and loads of 0.9 and 0.6 the
    // average is 0.75, so one is created. Failing to get one, as at max_threads_, does not matter
    // here: the transport is already placed.
    if (average >= load_to_start_new_) {
      // Kept by the list; the caller's reference is not needed.
      const eReferencedHolder<eTransportThread> spare = AdoptRef(CreateThread());
    }
    return true;
  }
  // Reached when no thread had room. The transport is refused if a further thread cannot be
  // created or started.
  const eReferencedHolder<eTransportThread> fresh = AdoptRef(CreateThread());
  if (fresh == nullptr) return false;
  const bool placed = fresh->AddTransport(transport);
  if (placed) transport->SetTransportThreadId(fresh->GetId());
  return placed;
}

void eTransportThreadsManager::RemoveTransport(eTransport* transport) {
  if (transport == nullptr) return;
  const int id = transport->GetTransportThreadId();
  if (id == -1) return;
  eCriticalSectionScope lock(lock_);
  transport->SetTransportThreadId(-1);
  eTransportThread* thread = threads_.Find(id);
  if (thread == nullptr) return;
  if (!thread->RemoveHeldTransport(transport)) return;
  // A thread ends with its last transport, while a spare that has not served one yet stays.
  // RemoveHeldTransport has already waited for the loop to let go.
  if (thread->IsEmpty()) threads_.RemoveByKey(id);
}

void eTransportThreadsManager::StopAll() {
  eCriticalSectionScope lock(lock_);
  threads_.Clear();
}

std::vector<eTransportThreadsManager::eThreadInfo> eTransportThreadsManager::GetThreadInfos() const {
  eCriticalSectionScope lock(lock_);
  std::vector<eThreadInfo> infos;
  infos.reserve(threads_.size());
  // GetTransportCount takes the thread's vector lock inside lock_. The add and remove paths nest
  // the two in the same order, which has to stay so to avoid a deadlock.
  for (eTransportThread* thread : threads_) infos.push_back({thread->GetId(), thread->GetTransportCount()});
  return infos;
}

size_t eTransportThreadsManager::GetThreadCount() const {
  eCriticalSectionScope lock(lock_);
  return threads_.size();
}

eTransportThread* eTransportThreadsManager::FindThread(int id) const {
  eCriticalSectionScope lock(lock_);
  // Hands out a captured reference, so the thread object outlives its removal from the list until
  // the caller releases it.
  return threads_.FindCaptured(id);
}

}  // namespace xTCP
