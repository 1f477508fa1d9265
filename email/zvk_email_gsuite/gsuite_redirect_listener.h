// The end of a browser sign-in: a one-shot HTTP listener on the loopback
// redirect address of the Google application ("client_with_email_redirectUri",
// "http://127.0.0.1:13758/"), which takes the browser's return with the
// sign-in code and hands the whole address on, for
// xEmail::eAuthorizer::RequestAuthWithCode to read.
//
//   eRedirectListener listener;
//   if (listener.Open(redirect_uri)) {
//     ... the user's browser opens the AUTH_REQUESTED_URL address ...
//     std::string back;
//     if (listener.Receive(120000, back)) authorizer->RequestAuthWithCode(back);
//   }
//
// It binds 127.0.0.1 only (an address with another host is refused), takes
// the first GET of the registered path and answers it with a fixed page that
// shows nothing of the request; other requests get an error and the wait
// goes on. A request larger than "zvk_email_gsuite_redirectRequestMaxSize"
// bytes, or whose target holds a control character, is refused. Every
// connection is served beside the others (up to 32 at a time, the oldest
// closed for a new one) and must send its request head within 10 s, so that
// a local process that connects and stays silent cannot keep the browser
// out. The wait ends at the caller's time limit. Nothing of the request
// (code, state) is logged.
//
// Stop, from any thread, ends a waiting Receive and a request in progress
// (an eventfd polled beside the sockets), so that the thread running Receive
// can be joined at once; the listener stays stopped until the next Open.
#pragma once

#include <cstdint>
#include <string>

#include "zvk_net/mp_sockettcp.h"
#include "zvk_base/set.h"

namespace xEmailGSuite {

// "zvk_email_gsuite_redirectRequestMaxSize" (8192): the largest request
// head the listener reads.
extern eSet<int> g_redirectRequestMaxSize;

class eRedirectListener {
 public:
  eRedirectListener();
  ~eRedirectListener();
  eRedirectListener(const eRedirectListener&) = delete;
  eRedirectListener& operator=(const eRedirectListener&) = delete;

  // Listens on the port of `redirect_uri`, which must be "http://" with the
  // host 127.0.0.1 or localhost, an optional port (port 0: an ephemeral one,
  // see Port) and an optional path ("/" without one). False, with a
  // warning, for any other address or when the port cannot be bound.
  [[nodiscard]] bool Open(const std::string& redirect_uri);
  // Waits up to `timeout_ms` for the browser's GET of the registered path.
  // True with `redirect_address` set to the redirect address as the browser
  // reached it: "http://127.0.0.1:<port>" followed by the request target.
  [[nodiscard]] bool Receive(int timeout_ms, std::string& redirect_address);
  // Not while a Receive runs on another thread: Stop it and join first.
  void Close();
  // Wakes a Receive waiting on another thread, which then returns false, as
  // do later ones until the next Open. Safe from any thread.
  void Stop();

  // The port really bound; 0 when not open.
  uint16_t Port() const;

 private:
  struct eClient;
  // Reads what came of one client's request head; once it is whole, answers
  // it. True when it was the GET of the path, with its target; a refused
  // request is answered and its client drained, a closed one closed.
  bool Serve(eClient& client, std::string& target);
  // Answers with `status`, then drains the client until it closes.
  void Refuse(eClient& client, const char* status) const;
  // Reads and drops what a refused client still sends; closes it at its end.
  void Drain(eClient& client) const;
  // Waits for `events` on `handle` until the deadline: 1 ready, 0 time out,
  // -1 stopped or failed.
  int Wait(xNet::eSocketHandle handle, short events, int64_t deadline_ms) const;
  bool SendAll(xNet::eSocketHandle handle, const std::string& data, int64_t deadline_ms) const;

  xNet::eTCPListenSocket socket_;
  std::string path_;
  int stopFd_ = -1;  // an eventfd, readable once Stop was called
};

}  // namespace xEmailGSuite
