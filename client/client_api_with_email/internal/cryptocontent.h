// The content of an attachment as the host reads it: the bytes in memory,
// or the file that holds them.
//
// A downloaded attachment offers its decrypted content here once it is
// extracted; an attachment being sent offers what it uploads (the host's
// file by its path, or the copy of the host's bytes) for as long as it keeps
// it. Both sit over a shared content holder:
//
//   eCryptocontent content;
//   content.HolderSet(eCryptocontentHolder::File(path));   // StorageType() FILE
//   content.DstPath();                                      // path
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "client_api_with_email/internal/service_account_actions.h"

namespace xClientWithEmail {

// What an attachment holds: bytes in memory or a file by its path.
class iCryptocontent {
 public:
  enum eStorageType : int { MEMORY = 0, FILE = 1 };
  // Null and 0 without content, and for content written to a file.
  virtual const uint8_t* Buffer() const = 0;
  virtual size_t BufferSize() const = 0;
  // Empty without content and for content in memory.
  virtual std::string DstPath() const = 0;
  virtual eStorageType StorageType() const = 0;
  virtual ~iCryptocontent() = default;
};

class eCryptocontent : public iCryptocontent {
 public:
  const uint8_t* Buffer() const override { return holder_ ? holder_->Data() : nullptr; }
  size_t BufferSize() const override { return holder_ ? holder_->Size() : 0; }
  std::string DstPath() const override { return holder_ ? holder_->FilePath() : std::string(); }
  eStorageType StorageType() const override { return storage_; }
  // FILE when the holder names a path, else MEMORY.
  void HolderSet(std::shared_ptr<eCryptocontentHolder> holder);
  const std::shared_ptr<eCryptocontentHolder>& Holder() const { return holder_; }

 private:
  std::shared_ptr<eCryptocontentHolder> holder_;
  eStorageType storage_ = MEMORY;
};

}  // namespace xClientWithEmail
