// Why a running attachment transfer (or a send's uploads) waits instead of
// moving. The transfer's state stays DOWNLOADING / UPLOADING while it waits,
// so hosts that follow the states keep working; the reason tells a waiting
// transfer from a slow one, and goes back to TRANSFER_WAIT_NONE once the
// transfer moves again. Each change reaches the host through the
// transfer's usual update event.
//
//   if (download->WaitReason() == TRANSFER_WAIT_STORAGE_FULL) ShowDiskFull();
#pragma once

namespace xClientWithEmail {

enum eTransferWaitReason : int {
  TRANSFER_WAIT_NONE = 0,
  // The client's folder does not take the content (a full disk): the
  // download goes on from the bytes written once there is room.
  TRANSFER_WAIT_STORAGE_FULL = 1,
  // The data gateway refused the upload's start or a chunk: it is tried
  // again after a pause, and fails once refusals come without progress.
  TRANSFER_WAIT_GATEWAY_REFUSED = 2,
};

}  // namespace xClientWithEmail
