// Events, their batches and queues, and the value types they carry.
#include "client_api/internal/client_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api/internal/client_event_queue.h"
#include "base/resource_link.h"
#include "testing/setting_scope.h"

namespace xClientAPI {
namespace {

using namespace xRD;  // NOLINT: the event classes, in a test only

// A complete link text, built by the link type itself.
std::string MakeLinkText() {
  // The three numbers differ so that a mixed-up field shows: the link test below expects Number to
  // equal number2, here 22, and neither 11 nor 33 would pass for it.
  xBase::eLink link;
  link.serviceName = "svc";
  link.number1 = 11;
  link.number2 = 22;
  link.number3 = 33;
  link.SetDateTime(1700000000);
  return link.ToString();
}
// Built during static initialization, before the tests start, and only read afterwards, so the
// order in which the tests run does not matter.
const std::string kLinkText = MakeLinkText();

// A maker's place in the list is the type number its event must answer. The nineteen start results
// fill 0 to 18, so eEventUpdateServiceMode, next in the list, must answer 19. Inserting a maker in
// the middle shifts the expected number of those after it.
TEST(ClientEventsTest, EveryClassAnswersItsTypeNumber) {
  const eResource resource(7, eLink(kLinkText));
  const eLink link(kLinkText);
  const eDeliveryInfo info("bob@x", "dev", 1, "here", 100, 2);
  using eMake = std::function<eClientEvent*()>;
  const std::vector<eMake> makers = {
      [] { return new eEventRequestStartResultRegister(1, 0); },
      [] { return new eEventRequestStartResultLogin(1, 0); },
      [] { return new eEventRequestStartResultLogout(1, 0); },
      [] { return new eEventRequestStartResultApproveCode(1, 0); },
      [] { return new eEventRequestStartResultAuthSet(1, 0); },
      [] { return new eEventRequestStartResultAuthCheck(1, 0); },
      [] { return new eEventRequestStartResultAuthCheckByHash(1, 0); },
      [] { return new eEventRequestStartResultAuthChangeStart(1, 0); },
      [] { return new eEventRequestStartResultAuthRestoreStart(1, 0); },
      [] { return new eEventRequestStartResultUserCheck(1, 0); },
      [] { return new eEventRequestStartResultUserPhoneSet(1, 0); },
      [] { return new eEventRequestStartResultResourceUploadStart(1, 0); },
      [] { return new eEventRequestStartResultResourceDownloadStart(1, 0); },
      [] { return new eEventRequestStartResultResourcesCreateAliases(1, 0); },
      [] { return new eEventRequestStartResultResourceSetRead(1, 0); },
      [] { return new eEventRequestStartResultResourceInfosGet(1, 0); },
      [] { return new eEventRequestStartResultResourceRecall(1, 0); },
      [] { return new eEventRequestStartResultResourceGetState(1, 0); },
      [] { return new eEventRequestStartResultResourceDeleteCache(1, 0); },
      [] { return new eEventUpdateServiceMode(1, 2); },
      [] { return new eEventUpdateClientState(1); },
      [&] { return new eEventUpdateResourceStatus(resource); },
      [&] { return new eEventUpdateResourceStateUploading(resource); },
      [&] { return new eEventUpdateResourceStateDownloading(resource); },
      [] { return new eEventResultRegisterStart(0, true, "+1***", "1.0", "1.1"); },
      [] { return new eEventResultLoginStart(0, "1.0", "1.1"); },
      [] { return new eEventResultApproveCode(0, 0, 5); },
      [] { return new eEventResultAuthSet(0); },
      [] { return new eEventResultAuthCheck(0, 0, 5); },
      [] { return new eEventResultAuthChangeStart(3, 0, 0, 5); },
      [] { return new eEventResultAuthRestoreStart(0, 0, 5, 6, "+1***"); },
      [] { return new eEventResultUserCheck(3, 0); },
      [] { return new eEventResultUserPhoneNumberSet(3, 0); },
      [&] { return new eEventResultResourceUploadStart(3, 0, link); },
      [&] { return new eEventResultResourceUpload(3, link); },
      [] { return new eEventResultResourceDownloadStart(3, 0, 0); },
      [&] { return new eEventResultResourceDownload(resource, nullptr, 0, L"/tmp/x"); },
      [&] { return new eEventResultResourcesCreateAliases(3, 0, {link}); },
      [&] { return new eEventResultResourceInfosGet(link, 0, {info}); },
      [&] { return new eEventResultResourceGetState(resource, link, 0); },
      [&] { return new eEventResultResourceSetRead(link, 0); },
      [&] { return new eEventResultResourceRecall(link, 0, 9); },
      [] { return new eEventResultResourceDeleteCache(3, 0, 2, 1); },
      [&] { return new eEventNtfResourceDestroy(resource); },
      [&] { return new eEventNtfResourceDeliveryUpdate(link, info); },
      [] { return new eEventNtfAuthWillExpire(99); },
      [&] { return new eEventNtfResourceRecalled(link, 98); },
      [] { return new eEventRequestStartResultServiceIds(4, 0); },
      [] { return new eEventResultServiceIds(4, 0, {}); },
  };
  // A type counted in kEventTypeCount but given no maker stops the test here, before the loop
  // compares numbers against a list of the wrong length.
  ASSERT_EQ(static_cast<int>(makers.size()), kEventTypeCount);
  for (size_t type = 0; type < makers.size(); ++type) {
    // The maker hands over a raw pointer; the holder deletes the event through its base class at
    // the end of the turn.
    std::unique_ptr<eClientEvent> event(makers[type]());
    EXPECT_EQ(event->GetType(), static_cast<int>(type));
  }
}

// The sources are changed after the events are built, so an event that kept a reference or a
// pointer instead of a copy would show the new contents.
TEST(ClientEventsTest, EventsCarryTheirOwnCopies) {
  eResource resource(7, eLink(kLinkText), RESOURCE_STATUS_COMPLETED);
  resource.Addressees.push_back("bob@x");
  std::string bytes = "content";
  // The length travels apart from the pointer: 7 bytes here, without the terminating zero.
  eEventResultResourceDownload download(resource, bytes.data(), static_cast<int>(bytes.size()),
                                        L"");
  // A shared resource would now show no addressees, and shared bytes would read "changed"; the
  // checks below still expect one addressee and "content".
  resource.Addressees.clear();
  bytes.assign("changed");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(download.GetData()), download.GetDataSize()),
            "content");
  ASSERT_EQ(download.GetResource().Addressees.size(), 1u);
  EXPECT_EQ(download.GetResource().Status, RESOURCE_STATUS_COMPLETED);

  // A size of 5 without data: the constructor copies and records the size only when the pointer is
  // set and the size is positive, so the event reports 0 bytes, not 5.
  const eEventResultResourceDownload to_file(resource, nullptr, 5, L"/data/x.bin");
  EXPECT_EQ(to_file.GetData(), nullptr);
  EXPECT_EQ(to_file.GetDataSize(), 0);
  EXPECT_EQ(to_file.GetFilePath(), L"/data/x.bin");

  std::vector<xBase::eServiceIdResolveResult> answers = {
      xBase::eServiceIdResolveResult("a@x", "id-1", xBase::eServiceIdResult(0))};
  const eEventResultServiceIds ids(5, 0, answers);
  answers.clear();
  // Stops the test on a wrong count, since the next line indexes element 0.
  ASSERT_EQ(ids.GetResults().size(), 1u);
  EXPECT_EQ(ids.GetResults()[0].serviceId, "id-1");
  EXPECT_EQ(ids.GetRequestId(), 5);
}

// The sizes 100, 100 and 50 rest on the cut setting being 100 while the first half runs; a
// different default changes the expected list.
TEST(ClientEventsTest, QueueHandsOutTheOldestInBatchesOfTheCut) {
  eEventsQueue queue;
  // The state of an event is its position in the queue, which lets the loop below check the order.
  for (int i = 0; i < 250; ++i) queue.Add(new eEventUpdateClientState(i));
  queue.Add(nullptr);  // ignored
  EXPECT_EQ(queue.GetCount(), 250);

  eEventsImpl batch;
  std::vector<int> sizes;
  // Counts on across batches, so an event lost, repeated or swapped at the border between two
  // batches, say between 99 and 100, shows as well.
  int next = 0;
  while (!queue.IsEmpty()) {
    queue.MoveTo(batch);
    sizes.push_back(batch.GetCount());
    for (int i = 0; i < batch.GetCount(); ++i) {
      EXPECT_EQ(static_cast<const eEventUpdateClientState*>(batch.GetAt(i))->GetState(), next++);
    }
    // The count itself is the first index past the end; GetAt answers null there, as it does for a
    // negative index, instead of reading outside the list.
    EXPECT_EQ(batch.GetAt(batch.GetCount()), nullptr);
    EXPECT_EQ(batch.GetAt(-1), nullptr);
    // Emptied before the next move, so that GetCount stands for one batch.
    batch.Clear();
  }
  EXPECT_EQ(sizes, (std::vector<int>{100, 100, 50}));

  // The cut is a setting; a cut below one still hands out one event.
  const std::vector<std::pair<int, int>> cuts = {{7, 7}, {0, 1}, {-5, 1}};
  for (const auto& [cut, expected] : cuts) {
    // MoveTo reads the setting on each call, so an override takes effect on a queue that already
    // exists.
    zvk_testing::SettingScope<int> scope(g_eventControlCutToCount, cut);
    for (int i = 0; i < 10; ++i) queue.Add(new eEventUpdateClientState(i));
    queue.MoveTo(batch);
    EXPECT_EQ(batch.GetCount(), expected) << cut;
    batch.Clear();
    // With a cut of 7, three of the ten events are still queued; they must go before the next case
    // counts its own.
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
  }
}

TEST(ClientValuesTest, LinkKeepsAValidTextAndNothingOfAnInvalidOne) {
  // The base link type parses the same text independently and supplies the values expected of the
  // client's link.
  const xBase::eLink parsed(kLinkText);
  ASSERT_TRUE(parsed.IsValid()) << "the test's link text must be complete";
  const eLink link(kLinkText);
  EXPECT_TRUE(link.IsValid);
  EXPECT_EQ(link.Link, kLinkText);
  EXPECT_EQ(link.ServiceName, parsed.serviceName);
  EXPECT_EQ(link.Number, parsed.number2);

  // An empty text, a scheme with nothing behind it, a foreign scheme, and a valid text cut off
  // after ten characters.
  const std::vector<std::string> bad_texts = {"", "swc://", "http://example.com/x",
                                              kLinkText.substr(0, 10)};
  for (const std::string& text : bad_texts) {
    const eLink bad(text);
    EXPECT_FALSE(bad.IsValid) << text;
    // A rejected text leaves no trace: the text itself and the parsed parts stay empty or zero, so
    // a caller cannot pick up half a link.
    EXPECT_EQ(bad.Link, "") << text;
    EXPECT_EQ(bad.ServiceName, "") << text;
    EXPECT_EQ(bad.Number, 0u) << text;
  }
  EXPECT_TRUE(eLink(kLinkText).IsEqual(link));
  EXPECT_FALSE(eLink("").IsEqual(link));
}

TEST(ClientValuesTest, DeliveryInfoMapsUnknownWireValuesToMinusOne) {
  struct eCase {
    int app_type, status, expected_app, expected_status;
  };
  // The rows sit on the edges: 4 is the highest app type kept and 3 the highest status, while one
  // more, -1 and the largest int turn into -1.
  const eCase cases[] = {
      {0, 0, 0, 0},
      {4, 3, 4, 3},
      {5, 4, -1, -1},
      {-1, -1, -1, -1},
      {0x7fffffff, 0x7fffffff, -1, -1},
  };
  for (const eCase& c : cases) {
    const eDeliveryInfo info("bob@x", "dev", c.app_type, "loc", 7, c.status);
    EXPECT_EQ(info.AppType(), c.expected_app) << c.app_type;
    EXPECT_EQ(info.Status(), c.expected_status) << c.status;
    EXPECT_EQ(info.Addressee(), "bob@x");
    EXPECT_EQ(info.DateTime(), 7u);
  }
  eRestrictions restrictions;
  // Set adds to what is already there: 1 and then 4 gives 5, where a plain assignment would leave
  // 4.
  restrictions.Set(1);
  restrictions.Set(4);
  EXPECT_EQ(restrictions.Restrictions(), 5);
}

}  // namespace
}  // namespace xClientAPI
