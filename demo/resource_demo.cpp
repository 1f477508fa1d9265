// Demo step: upload as one client, download by the link as another, recall.
#include "resource_demo.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client_api/client_api_entry.h"
#include "client_api/client_api_settings.h"
#include "client_api/client_core.h"
#include "client_api/client_impl.h"
#include "client_api/lobby_walkthrough.h"
#include "local_service/local_service.h"
#include "zvk_base/set.h"
#include "zvk_base/to_string.h"

namespace zvk_demo {
namespace {

// Registers two clients on one core against a local service and passes a file from one to the
// other by link. Requests return at once with an id, and their outcomes arrive as events; Fetch
// copies what matters from these into each side's list, and Wait keeps fetching for both sides
// until a search of the lists succeeds. Exchange builds on this: upload, download and byte
// comparison, recall, destroy notice, and a last download that must be refused. Each stage needs
// the link or the state left by the one before, so the first failure ends the exchange.
constexpr const char* kService = "svc";
constexpr const char* kOwner = "demo-owner@example.org";
constexpr const char* kReader = "demo-reader@example.org";
constexpr const char* kPassword = "demo password";
constexpr double kWaitSeconds = 60;
// 3 MiB and 4321 bytes, 3150049 in all. The number is odd, so a transfer in blocks of any even
// size ends with a partial block.
constexpr size_t kPayloadSize = 3 * 1024 * 1024 + 4321;

using eClock = std::chrono::steady_clock;

// What the step looks at of one event of a client.
struct eSeen {
  int type = 0;
  // Stays -1 for the event types from which Fetch takes no request id.
  int request_id = -1;
  int result = 0;
  std::string link;
  uint64_t date_time = 0;
  // The meaning depends on the type: the resource's Status for a download, its StateRecall for a
  // destroy notice.
  int status = 0;
  std::wstring path;
};

// One client and the events fetched from it.
struct eSide {
  // Null until RegisterNew creates the client; Fetch needs it set. ResourceStep gives it back to
  // the core.
  xRD::eClient* client = nullptr;
  std::string login;
  // Entries are only added, so a search covers all events since the start. Adding may move the
  // elements, so a pointer from Find is good only until the next Fetch.
  std::vector<eSeen> events;

  // Takes one batch and copies the needed fields out of it, because the batch is given back at the
  // end and its events must not be used after that. Without a batch there is nothing to release.
  void Fetch() {
    xRD::eEvents* batch = client->EventsGet();
    if (batch == nullptr) return;
    for (int i = 0; i < batch->GetCount(); ++i) {
      const xRD::eClientEvent& e = *batch->GetAt(i);
      eSeen seen;
      seen.type = e.GetType();
      // The type decides which class the event is cast to, so each case must name the class that
      // belongs to its constant.
      switch (e.GetType()) {
        case xRD::EVENT_RESULT_RESOURCE_UPLOAD: {
          const auto& r = static_cast<const xRD::eEventResultResourceUpload&>(e);
          seen.request_id = r.GetRequestId();
          seen.link = r.GetLink().Link;
          break;
        }
        case xRD::EVENT_RESULT_RESOURCE_DOWNLOAD_START: {
          const auto& r = static_cast<const xRD::eEventResultResourceDownloadStart&>(e);
          seen.request_id = r.GetRequestId();
          seen.result = r.GetResult();
          seen.date_time = r.GetRecalledDateTime();
          break;
        }
        case xRD::EVENT_RESULT_RESOURCE_DOWNLOAD: {
          const auto& r = static_cast<const xRD::eEventResultResourceDownload&>(e);
          seen.link = r.GetResource().Link.Link;
          seen.status = r.GetResource().Status;
          seen.path = r.GetFilePath();
          break;
        }
        case xRD::EVENT_RESULT_RESOURCE_RECALL: {
          const auto& r = static_cast<const xRD::eEventResultResourceRecall&>(e);
          seen.link = r.GetLink().Link;
          seen.result = r.GetResult();
          seen.date_time = r.GetRecalledDT();
          break;
        }
        case xRD::EVENT_NTF_RESOURCE_DESTROY: {
          const auto& r = static_cast<const xRD::eEventNtfResourceDestroy&>(e);
          seen.link = r.GetResource().Link.Link;
          seen.status = r.GetResource().StateRecall;
          break;
        }
        default:
          // Continues the for loop, so an event of another type is not stored.
          continue;
      }
      events.push_back(seen);
    }
    client->EventsRelease();
  }
  // Returns the oldest match or null. An empty link and a request id of -1 each match everything:
  // with type T, "" and 7 it finds the first T event of request 7, whatever its link.
  const eSeen* Find(int type, const std::string& of_link, int request_id = -1) const {
    for (const eSeen& e : events) {
      if (e.type == type && (of_link.empty() || e.link == of_link) &&
          (request_id == -1 || e.request_id == request_id)) {
        return &e;
      }
    }
    return nullptr;
  }
};

// Fetches both clients' events until `done` holds (true) or the wait ends.
bool Wait(eSide& a, eSide& b, const std::function<bool()>& done) {
  // A steady clock keeps the limit unaffected by changes of the system time. The condition is
  // tested before the deadline, so one that already holds succeeds without a fetch, and events
  // from the last fetch still count.
  const auto deadline = eClock::now() + std::chrono::seconds(static_cast<int>(kWaitSeconds));
  while (!done()) {
    if (eClock::now() > deadline) return false;
    // Both sides are fetched even when only one is awaited, so events of the other are already in
    // its list when a later stage looks for them.
    a.Fetch();
    b.Fetch();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool WaitState(xRD::eClient& client, int state) {
  if (xClientAPI::WaitForClientState(client, state, kWaitSeconds)) return true;
  std::printf("  client: no %s within %.0f s\n", xClientAPI::ClientStateName(state).c_str(),
              kWaitSeconds);
  return false;
}

// A new client of `login`, registered with the approval code the service
// hands out and entered.
bool RegisterNew(xRD::iCore& core, xLocalService::eLocalService& service, eSide& side) {
  // The client is stored in the side and not released here, even when the registration fails
  // later; ResourceStep releases whatever was created.
  if (core.ClientCreate(kService, side.login, side.client) != 0) return false;
  int id = -1;
  bool ok = WaitState(*side.client, xRD::READY_TO_ENTER) && side.client->RegisterStart(id) == 0 &&
            WaitState(*side.client, xRD::WAIT_APPROVE_CODE);
  // The id that RegisterStart filled in ties the approval and the password to the same
  // registration.
  ok = ok &&
       side.client->ApproveCode(id, service.GetStore().GetApprovalCode(side.login)) == 0 &&
       WaitState(*side.client, xRD::WAIT_AUTH_SET) &&
       side.client->AuthSet(id, kPassword) == 0 && WaitState(*side.client, xRD::ENTERED);
  std::printf("  %s: %s\n", side.login.c_str(),
              ok ? "registered with the approval code and entered" : "the entry FAILED");
  return ok;
}

// A file that cannot be opened gives an empty string, which the callers notice by the size or by
// the comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts in units of 1024 * 1024 bytes: 3150049 bytes in 0.5 s give about 6.0. A duration of zero
// gives 0 instead of a division by zero.
double MegabytesPerSecond(size_t bytes, eClock::duration took) {
  const double seconds = std::chrono::duration<double>(took).count();
  return seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0;
}

// Codes without a text of their own share the default; the caller prints the number next to it.
const char* DownloadStartText(int result) {
  switch (result) {
    case 0: return "started";
    case -3: return "refused: the resource's status forbids it";
    case -4: return "refused: recalled by its owner";
    case -5: return "refused: no rights";
    case -8: return "refused: not found at the service";
    case -10: return "refused: the cache is being deleted";
    default: return "refused";
  }
}

// The upload, download, comparison and recall, both clients entered.
bool Exchange(const std::string& folder, eSide& owner, eSide& reader) {
  const std::string source = folder + "/resource_upload.bin";
  {
    // The fixed seed gives the same bytes on each run.
    std::mt19937 generator(35);
    std::string bytes(kPayloadSize, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    // The temporary stream is closed at the end of this statement, so the whole file can be read
    // back right after.
    std::ofstream(source, std::ios::binary) << bytes;
  }
  const std::string original = ReadFile(source);
  if (original.size() != kPayloadSize) {
    std::printf("  the source file could not be written\n");
    return false;
  }

  int upload = -1;
  auto started = eClock::now();
  // The wait looks for the event with this upload's request id; the link is not known before that
  // event.
  if (owner.client->ResourceUploadStartFilePath(upload, eFileNameW(ToStringW(source)),
                                                {reader.login}, 0) != 0 ||
      !Wait(owner, reader, [&] {
        return owner.Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, "", upload) != nullptr;
      })) {
    std::printf("  %s: the upload did not finish\n", owner.login.c_str());
    return false;
  }
  // A copy, since the fetches that follow may move the stored events.
  const std::string link = owner.Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, "", upload)->link;
  std::printf("  %s: uploaded %zu bytes for %s at %.1f MB/s\n    link %s\n", owner.login.c_str(),
              original.size(), reader.login.c_str(),
              MegabytesPerSecond(original.size(), eClock::now() - started), link.c_str());
  // An empty link would also match every event in the searches below.
  if (link.empty()) return false;

  const std::string target = folder + "/resource_download.bin";
  int download = -1;
  started = eClock::now();
  // The search goes by type alone because no request id is stored for this event. That is enough
  // here, as it is the reader's first download.
  if (reader.client->ResourceDownloadStart(download, owner.login, xRD::eLink(link),
                                           eFileNameW(ToStringW(target))) != 0 ||
      !Wait(owner, reader,
            [&] { return reader.Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD, "") != nullptr; })) {
    std::printf("  %s: the download did not finish\n", reader.login.c_str());
    return false;
  }
  // Taken before the file is read back, so that reading does not count as transfer time.
  const double rate = MegabytesPerSecond(original.size(), eClock::now() - started);
  const std::string downloaded = ReadFile(target);
  const bool equal = downloaded == original;
  std::printf("  %s: downloaded %zu bytes by the link at %.1f MB/s into %s: %s\n",
              reader.login.c_str(), downloaded.size(), rate, target.c_str(),
              equal ? "equal to the uploaded bytes" : "NOT equal to the uploaded bytes");
  if (!equal) return false;

  int recall = -1;
  if (owner.client->ResourceRecall(recall, xRD::eLink(link), 0) != 0 ||
      !Wait(owner, reader,
            [&] { return owner.Find(xRD::EVENT_RESULT_RESOURCE_RECALL, link) != nullptr; })) {
    std::printf("  %s: the recall did not finish\n", owner.login.c_str());
    return false;
  }
  // Refers into the owner's list, so its last use must come before the next Wait, which may add
  // events and move them.
  const eSeen& recalled = *owner.Find(xRD::EVENT_RESULT_RESOURCE_RECALL, link);
  std::printf("  %s: recall result %d, recalled at %llu\n", owner.login.c_str(), recalled.result,
              static_cast<unsigned long long>(recalled.date_time));
  if (recalled.result != 0) return false;
  // The recall result tells the owner's side only; the reader learns of it through a separate
  // notice, found by the link.
  if (!Wait(owner, reader,
            [&] { return reader.Find(xRD::EVENT_NTF_RESOURCE_DESTROY, link) != nullptr; })) {
    std::printf("  %s: no destroy notice\n", reader.login.c_str());
    return false;
  }
  std::printf("  %s: destroy notice from the service\n", reader.login.c_str());
  int again = -1;
  // The new request id keeps the search from finding the start event of the first download, which
  // is still in the list.
  if (reader.client->ResourceDownloadStart(again, owner.login, xRD::eLink(link),
                                           eFileNameW()) != 0 ||
      !Wait(owner, reader, [&] {
        return reader.Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD_START, "", again) != nullptr;
      })) {
    std::printf("  %s: no answer to the new download\n", reader.login.c_str());
    return false;
  }
  const int refused = reader.Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD_START, "", again)->result;
  std::printf("  %s: a new download by the link: %s (%d)\n", reader.login.c_str(),
              DownloadStartText(refused), refused);
  // Any code but 0 counts as a refusal; -4, for example, is printed as recalled by its owner.
  return refused != 0;
}

}  // namespace

bool ResourceStep(const std::string& folder) {
  std::printf("\n== resource: upload as one client, download by the link as another, recall\n");
  xLocalService::eLocalServiceOptions options;
  options.mainService.serviceName = kService;
  xLocalService::eLocalService service(options);
  if (!service.Start() || !service.GetStore().AddUser(kOwner, "+15550100301") ||
      !service.GetStore().AddUser(kReader, "+15550100302")) {
    std::printf("  local service did not start\n");
    return false;
  }
  std::printf("  local service: name server %s, data gateway in this process\n",
              service.GetNameServerAddress().c_str());
  SetupSetValue("client_api_lobby_operation_obtain_address_locator_addressNS",
                service.GetNameServerAddress(), false);
  // Done after the setting has the new address, as this step's service is not the one an earlier
  // step set there.
  xClientAPI::g_addressesNS.Reset();

  const std::string data = folder + "/resource_clients";
  std::error_code ignored;
  std::filesystem::create_directories(data, ignored);
  xRD::iCore* core = nullptr;
  // The library gets the folder with a closing slash, while Exchange gets it without one and adds
  // its own.
  const int init = xRD::LibraryInit(data + "/", 1, "1.0.0", core);
  if (init != 0) std::printf("  library: LibraryInit gave %d\n", init);
  bool ok = init == 0;
  // Waits up to about 60 s in pauses of 100 ms; after a failed LibraryInit the loop is skipped and
  // core is not touched.
  for (int i = 0; ok && !core->IsInitialized() && i < 600; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  eSide owner;
  owner.login = kOwner;
  eSide reader;
  reader.login = kReader;
  // Both clients must have entered before the exchange, as the upload names the reader's login and
  // the waits fetch from both.
  ok = ok && core->IsInitialized() && RegisterNew(*core, service, owner) &&
       RegisterNew(*core, service, reader) && Exchange(data, owner, reader);
  if (core != nullptr) {
    // Each client is tested by itself, since the step may have stopped after creating only the
    // owner. Both go back to the core before LibraryDone ends it.
    if (owner.client != nullptr) core->ClientRelease(owner.client);
    if (reader.client != nullptr) core->ClientRelease(reader.client);
    xRD::LibraryDone(core);
  }
  service.Stop();
  std::printf("  %s\n", ok ? "uploaded, downloaded equal, recalled and refused"
                           : "the resource step FAILED");
  return ok;
}

}  // namespace zvk_demo
