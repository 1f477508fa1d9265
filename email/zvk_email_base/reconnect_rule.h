// When an HTTP-based mail transport (Gmail, Graph) connects again after its
// connection ended.
//
// Servers close working connections as a matter of course: at the end of
// their keep-alive time on an idle connection, or with a reset or a close in
// the middle of an answer. A request that then waits for a connection
// connects at once instead of waiting out the transport's reconnect period;
// the period (and its growth) stays for attempts that never connected. A
// server that takes connections and closes them while requests wait for
// their answers is given kQuickUnanswered quick attempts in a row; after
// that the period applies until an answer comes, so such a server cannot
// keep the transport connecting in a loop. Whether a request that was lost
// with its connection goes out again is its action's decision (a send never
// does); this rule only says when the next connection may be made.
//
// The session reports its connection's events; the transport asks the rule
// before it starts an attempt of its own for a waiting request:
//
//   rule.OnConnecting();  rule.OnConnected();  rule.OnAnswer();
//   rule.OnEnded(waiting_requests > 0);
//   ...
//   if (rule.MayConnectNow() && an action waits for a connection) {
//     rule.OnQuickAttempt();
//     TryConnect();
//   }
//
// Everything runs on the thread that updates the transport.
#pragma once

namespace xEmail {

class eReconnectRule {
 public:
  // Closes in a row of connections that ended with requests unanswered
  // after which a quick attempt is still made.
  static constexpr int kQuickUnanswered = 2;

  // A connection attempt starts.
  void OnConnecting() {
    up_ = false;
    answered_ = false;
  }
  // The attempt connected.
  void OnConnected() { up_ = true; }
  // An answer (of any result) came on the connection.
  void OnAnswer() { answered_ = true; }
  // The connection or the attempt ended; `waiting` when requests sent on it
  // had no answer.
  void OnEnded(bool waiting) {
    if (!up_) {
      // An attempt that never connected: the period and its growth.
      quick_ = false;
      return;
    }
    up_ = false;
    if (answered_) {
      unanswered_ = 0;
    } else if (waiting) {
      ++unanswered_;
    }
    quick_ = unanswered_ <= kQuickUnanswered;
  }
  // Whether a request waiting for a connection may have one made now.
  bool MayConnectNow() const { return quick_; }
  // The transport starts that attempt; the next one waits for another close.
  void OnQuickAttempt() { quick_ = false; }

 private:
  bool up_ = false;
  bool answered_ = false;
  bool quick_ = false;
  int unanswered_ = 0;
};

}  // namespace xEmail
