// Value types of the service client library's interface that events carry:
// the resource link, the restrictions of a resource, the resource record and
// one delivery record.
//
// They are plain values: an event copies them whole when it is posted, so the
// caller can read an event whatever the library does afterwards.
//
//   xRD::eLink link(text);
//   if (link.IsValid()) Show(link.ServiceName, link.Link);
#pragma once

#include <cstdint>
#include <string>

#include "zvk_base/strings.h"

namespace xRD {

// The link of a resource at the service. Built from a link text: a complete
// link keeps the text in `Link` and takes the service name and its number
// from it; any other text leaves every field empty, 0 and false.
class eLink {
 public:
  eLink() = default;
  explicit eLink(const std::string& text);
  eLink(const eLink&) = default;
  eLink& operator=(const eLink&) = default;
  virtual ~eLink() = default;

  // True when both link texts are byte-for-byte equal.
  bool IsEqual(const eLink& other) const { return Link == other.Link; }

  bool IsValid = false;
  std::string ServiceName;
  // The resource's number at the service (the link's second number).
  uint64_t Number = 0;
  std::string Link;
};

// The application kinds of the interface: -1 unknown, 0 to 4 the wire kinds.
enum eAppType : int {
  APP_TYPE_UNKNOWN = -1,
  APP_TYPE_OUTLOOK_ADDIN = 0,
  APP_TYPE_DESKTOP_WINDOWS = 1,
  APP_TYPE_DESKTOP_MACOSX = 2,
  APP_TYPE_MOBILE_IOS = 3,
  APP_TYPE_MOBILE_ANDROID = 4,
};

enum eResourceStatus : int {
  RESOURCE_STATUS_UNKNOWN = -1,
  RESOURCE_STATUS_UPLOADING = 0,
  RESOURCE_STATUS_DOWNLOADING = 1,
  RESOURCE_STATUS_COMPLETED = 2,
  RESOURCE_STATUS_FAILED = 3,
};

enum eResourceStateRecall : int {
  RESOURCE_STATE_RECALL_NONE = 0,
  RESOURCE_STATE_RECALL_RECALLING = 1,
  RESOURCE_STATE_RECALL_RECALLED = 2,
};

enum eResourceDeliveryStatus : int {
  RESOURCE_DELIVERY_STATUS_UNKNOWN = -1,
  RESOURCE_DELIVERY_STATUS_DOWNLOAD_REQUEST_DENIED = 0,
  RESOURCE_DELIVERY_STATUS_DOWNLOADING = 1,
  RESOURCE_DELIVERY_STATUS_DOWNLOAD_COMPLETE = 2,
  RESOURCE_DELIVERY_STATUS_READ = 3,
};

// The restriction bits of a resource: 1 canCopy, 2 canForward, 4 canReply.
class eRestrictions {
 public:
  eRestrictions() = default;
  explicit eRestrictions(int bits) : bits_(bits) {}
  virtual ~eRestrictions() = default;
  eRestrictions(const eRestrictions&) = default;
  eRestrictions& operator=(const eRestrictions&) = default;

  // Adds bits (bitwise or).
  void Set(int bits) { bits_ |= bits; }
  int Restrictions() const { return bits_; }

 private:
  int bits_ = 0;
};

// A resource record as the caller sees it. The upload and download states
// are numbers set by the transfer that runs (0 when none runs); a download
// state of 5 tells that the download waits because the client's folder did
// not take the content (it goes on once there is room); an upload state of
// 5 tells that the upload waits because the data gateway refused its start
// or a chunk (it is tried again, and fails once the refusals come without
// progress between them).
inline constexpr int kResourceStateDownloadStorageWait = 5;
inline constexpr int kResourceStateUploadRefusedWait = 5;

class eResource {
 public:
  static constexpr uint64_t kNoId = ~uint64_t{0};

  eResource() = default;
  eResource(uint64_t id, const eLink& link, int status = RESOURCE_STATUS_UNKNOWN,
            int state_upload = 0, int state_download = 0, bool is_read = false)
      : Id(id), Link(link), Status(status), StateUpload(state_upload),
        StateDownload(state_download), IsRead(is_read) {}
  eResource(const eResource&) = default;
  eResource& operator=(const eResource&) = default;
  virtual ~eResource() = default;

  uint64_t Id = kNoId;
  eLink Link;
  int Status = RESOURCE_STATUS_UNKNOWN;
  int StateUpload = 0;
  int StateDownload = 0;
  float Progress = 0.0f;
  bool IsCached = false;
  bool IsRead = false;
  int StateRecall = RESOURCE_STATE_RECALL_NONE;
  uint64_t RecalledDateTime = 0;
  uint64_t RecallDelayedDateTime = 0;
  eRestrictions Restrictions;
  std::string SenderLogin;
  eStrings Addressees;
};

// One delivery record: one addressee on one device.
class eDeliveryInfo {
 public:
  eDeliveryInfo() = default;
  // `app_type` and `status` are wire values: kinds 0 to 4 and states 0 to 3
  // stay, every other value becomes -1.
  eDeliveryInfo(const std::string& addressee, const std::string& device_info, int app_type,
                const std::string& location, uint64_t date_time, int status);
  eDeliveryInfo(const eDeliveryInfo&) = default;
  eDeliveryInfo& operator=(const eDeliveryInfo&) = default;
  virtual ~eDeliveryInfo() = default;

  const std::string& Addressee() const { return addressee_; }
  const std::string& DeviceInfo() const { return device_info_; }
  int AppType() const { return app_type_; }
  const std::string& Location() const { return location_; }
  uint64_t DateTime() const { return date_time_; }
  int Status() const { return status_; }

 private:
  std::string addressee_;
  std::string device_info_;
  int app_type_ = APP_TYPE_UNKNOWN;
  std::string location_;
  uint64_t date_time_ = 0;
  int status_ = RESOURCE_DELIVERY_STATUS_UNKNOWN;
};

}  // namespace xRD
