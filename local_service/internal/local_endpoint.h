// One listening endpoint of the local service: a peer transport of one
// service protocol with the processor that gives it the service's
// behaviour. The service opens and closes its endpoints together and
// reports each one's address and certificate pin.
//
// An endpoint may be closed and opened again: it listens again on the
// address it had (a port chosen at the first open is kept) with the same
// certificate, so clients that pinned it find the same service.
#pragma once

#include <string>

namespace xLocalService {

// One listening endpoint of the local service.
class eLocalEndpoint {
 public:
  virtual ~eLocalEndpoint() = default;
  // Its name in the start report ("main service").
  virtual std::string GetName() const = 0;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  // "host:port" actually listened on; empty when closed.
  virtual std::string GetAddress() const = 0;
  // "host:port" it opens on: the configured address until the first open,
  // the bound one from then on.
  virtual std::string GetListenAddress() const = 0;
  // SHA-256 of its certificate's public key, hex.
  virtual std::string GetPin() const = 0;
};

}  // namespace xLocalService
