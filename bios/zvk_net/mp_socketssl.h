// TLS stream socket over OpenSSL.
//
// xNet::eSSLSocket runs a TLS client or server over the non-blocking handle of
// an xNet::eTCPSocket and is driven the same way, step by step. After the TCP
// connection stands it is HANDSHAKING (IsConnected() is already true, Send
// refuses, Recv and UpdateConnect drive the handshake) until the handshake
// completes and the state becomes CONNECTED. The server role is taken for an
// accepted connection (Attach), the client role for Connect.
//
// How the client trusts the server is described in ssl_setup.h: with a host
// name it verifies the chain and the name; without one (the product's own
// service) it enforces a pin or CA file when one is set.
//
// Both roles speak TLS 1.2 or later only, in every mode and whatever the
// system's OpenSSL configuration allows; the strong-cipher mode further
// restricts the TLS 1.2 cipher suites.
//
// All I/O goes through the socket's own BIO, which sends with MSG_NOSIGNAL so
// that a peer that has gone away never raises SIGPIPE.
#pragma once

#include <openssl/types.h>

#include <string>
#include <vector>

#include "zvk_net/mp_sockettcp.h"
#include "zvk_net/ssl_setup.h"

namespace xNet {

class eSSLSocket : public eTCPSocket {
 public:
  // Captures `keyMaterial` (which must not be null) for the socket's life.
  explicit eSSLSocket(eSSLCryptData* keyMaterial);
  ~eSSLSocket() override;

  bool Attach(eSocketHandle newHandle, const eAddress& remote, int sendSize, int recvSize) override;
  bool Connect(const eAddress& remote, const eAddress& local, int sendSize, int recvSize) override;
  void Close() override;
  // Completes the TCP connect, then drives the handshake; CONNECTED when done.
  void UpdateConnect() override;
  // False while HANDSHAKING.
  void UpdateWritable() override;
  // Decrypted bytes wait inside OpenSSL (the handle may not be readable).
  bool HasPendingData() override;
  // Refused (0) unless CONNECTED.
  int Send(const void* data, int length) override;
  // Reads decrypted bytes; during the handshake it drives the handshake on.
  int Recv(void* buffer, int length) override;
  // CONNECTED or HANDSHAKING.
  bool IsConnected() const override;
  void SetState(eSocketState newState) override;

  // Host name of the server for the next Connect (overrides the set-up's):
  // sent as SNI and verified against the server's certificate.
  void SetServerName(const std::string& name) { serverName_ = name; }

  // Builds the context and the connection object for the current role.
  bool SetupContext();
  // True for a result that is success or "try again later"; otherwise
  // records lastSSLError, logs the error queue and sets FAILED.
  bool HandleSSLResult(int result);

  eReferencedHolder<eSSLCryptData> cryptData;
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  int lastSSLError = 0;

 private:
  friend struct eSSLSocketAccess;

  // How the client checks the server's certificate.
  enum class eVerify { kNone, kChain, kHostName };

  bool ConfigureClientTrust();
  void FreeConnection();
  void DriveHandshake();

  std::string serverName_;
  eVerify verify_ = eVerify::kNone;
  std::vector<std::string> pins_;  // SHA-256 of accepted public keys
  int handshakeWant_ = 0;          // SSL_ERROR_WANT_READ / _WRITE of the last step
  bool fatal_ = false;             // a fatal TLS error: no close_notify
};

// Registers (once) the hooks that free OpenSSL's per-thread state when a
// worker thread or the application stops. Runs from a static initialiser.
bool RegisterSSLThreadHooks();

}  // namespace xNet
