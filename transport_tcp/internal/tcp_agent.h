// Owners of connections: clients and servers.
//
// An xTCP::eAgent is whatever owns connections: a client (eAgentClient,
// which connects to one address of a list at a time) or a server
// (eAgentServer, which listens and accepts). It keeps what all its
// connections share: its name and id for the log lines, the thread breaker of
// the thread that runs its update steps, the TLS key material and the socket
// buffer sizes. The concrete clients and servers build their connections and
// run them.
//
//   client.Open("10.0.0.1:3001", "", tls, 0, 0);   // SetupTLS, address list
//   ...
//   if (client.NextAddress()) { /* a full pass over the list is done */ }
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "zvk_net/ssl_setup.h"
#include "zvk_base/strings.h"

class eThreadBreaker;

namespace xTCP {

class eSession;

class eAgent {
 public:
  enum eKind : int { CLIENT = 0, SERVER = 1 };

  // `breaker` belongs to the thread that serves the agent (not owned).
  eAgent(int kind, const std::string& name, int id, eThreadBreaker* breaker);
  virtual ~eAgent();
  eAgent(const eAgent&) = delete;
  eAgent& operator=(const eAgent&) = delete;

  // Keeps the two buffer sizes (0 = the socket's defaults) and builds the
  // TLS key material of `setup` (none when TLS is off or loading fails).
  // True when TLS is off, or when key material was built and either this is
  // a client or the material holds a certificate: a server cannot run TLS
  // without one, a client can.
  virtual bool SetupTLS(const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize);
  // Ends every connection at once / in order.
  virtual void Close() = 0;
  virtual void Disconnect() = 0;
  // True when no connection is active.
  virtual bool IsIdle() = 0;
  // A connection was built / is being released (its session).
  virtual void OnConnectionCreated(eSession* session) {}
  virtual void OnConnectionReleased(eSession* session) {}

  int GetKind() const { return kind_; }
  const std::string& GetName() const { return name_; }
  int GetId() const { return id_; }
  eThreadBreaker* GetBreaker() const { return breaker_; }
  // The key material (not captured for the caller), or null.
  xNet::eSSLCryptData* GetSSLCryptData() const { return ssl_data_.get(); }
  int GetSendSize() const { return send_size_; }
  int GetRecvSize() const { return recv_size_; }
  // The counter tick at which the connections updated by the last update
  // step next need a step by themselves (ping, handshake deadline,
  // reconnect); 0 for none. An owner may sleep until then.
  int64_t GetNextDue() const { return next_due_.load(); }

 protected:
  // Releases the key material.
  void DropSSLCryptData();

  int kind_;
  std::string name_;
  int id_;
  eThreadBreaker* breaker_;
  eReferencedHolder<xNet::eSSLCryptData> ssl_data_;
  int send_size_ = 0;
  int recv_size_ = 0;
  std::atomic<int64_t> next_due_{0};
};

class eAgentClient : public eAgent {
 public:
  eAgentClient(const std::string& name, int id, eThreadBreaker* breaker)
      : eAgent(CLIENT, name, id, breaker) {}

  // False for an empty list or when SetupTLS fails; otherwise keeps the
  // list, makes its first entry current, keeps the local address, true. The
  // concrete client then connects.
  virtual bool OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                             const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize);
  // OpenAddresses with the one address (through the virtual table).
  virtual bool Open(const std::string& address, const std::string& localAddress,
                    const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize);

  // Makes the entry after the current one current, wrapping after the last;
  // true when the first entry became current (a full pass is complete, or
  // the current address was not in the list).
  bool NextAddress();
  // Replaces the list and makes its first entry current.
  void SetAddressList(const eStrings& addresses);
  // Drops the key material, the list, the local and the current address.
  void ClearAddresses();

  const eStrings& GetAddresses() const { return addresses_; }
  const std::string& GetCurrentAddress() const { return current_address_; }
  const std::string& GetLocalAddress() const { return local_address_; }

 protected:
  eStrings addresses_;
  std::string local_address_;
  std::string current_address_;
  size_t current_index_ = 0;  // position of the current address in the list
};

class eAgentServer : public eAgent {
 public:
  eAgentServer(const std::string& name, int id, eThreadBreaker* breaker)
      : eAgent(SERVER, name, id, breaker) {}

  // SetupTLS (false when it fails), then keeps the listening address; the
  // concrete server then listens.
  virtual bool Open(const std::string& address, const xNet::eSSLSetupInfo& setup, int sendSize,
                    int recvSize);

  const std::string& GetListenAddress() const { return listen_address_; }

 protected:
  std::string listen_address_;
};

}  // namespace xTCP
