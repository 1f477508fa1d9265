// The C interface of the managed layer from C++, under the sanitizers with
// leak checking: handles are counted and released, the callback table
// reaches the listener of a handler and gives back a listener that a dying
// handler still held, values keep their bytes, and the client is created,
// pumped to INITIALIZED and destroyed through it on a real data folder (a
// destroy from inside a callback refused).
#include "managed_api/managed_abi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace {

// The callbacks take no context argument beyond the listener, so they write into one global
// record. SetUp replaces it with a fresh value, which keeps one test's entries out of the next.
struct eRecorded {
  std::vector<std::pair<int32_t, int32_t>> changes;  // (listener, current) per change
  std::vector<intptr_t> listeners;
  std::vector<intptr_t> freed;
  // Holds the address of the test's client variable, not the client itself, because
  // zvk_client_destroy takes that address and sets the variable to null on success. Null means the
  // callback only records.
  void** destroy_in_callback = nullptr;  // a client the handler tries to destroy
  std::vector<int32_t> destroy_results;
};
eRecorded g_recorded;

// Listeners here are plain numbers, so nothing is freed. Each call adds an entry, so a listener
// given back twice shows up as a second one.
void FreeListener(intptr_t listener) { g_recorded.freed.push_back(listener); }
void StateChange(intptr_t listener, int32_t current, int32_t previous) {
  g_recorded.listeners.push_back(listener);
  // The pair is the new state, then the previous one: a raise with (1, 0) is stored as {1, 0}. The
  // listener goes to the other vector at the same index.
  g_recorded.changes.emplace_back(current, previous);
  if (g_recorded.destroy_in_callback != nullptr) {
    g_recorded.destroy_results.push_back(zvk_client_destroy(g_recorded.destroy_in_callback));
  }
}

class ManagedAbiTest : public ::testing::Test {
 protected:
  // The baseline is taken last, so tests compare differences with it and do not depend on the
  // absolute number of live handles.
  void SetUp() override {
    g_recorded = eRecorded();
    zvk_callbacks table{};
    table.size = sizeof(table);
    table.free_listener = &FreeListener;
    table.client_state_change = &StateChange;
    // A fatal failure here makes gtest skip the test body, so no test runs with callbacks that
    // were not registered.
    ASSERT_EQ(zvk_callbacks_register(&table), 1);
    live_before_ = zvk_live_objects();
  }
  // Every test has to release each handle it made, including emptied, invalid and copied ones, or
  // this comparison fails.
  void TearDown() override { EXPECT_EQ(zvk_live_objects(), live_before_); }

  int64_t live_before_ = 0;
};

TEST_F(ManagedAbiTest, SharedHandlesCountOwnersAndAreAllReleased) {
  zvk_object* handler = zvk_client_state_handler_new();
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(zvk_live_objects(), live_before_ + 1);
  // A copy is a second handle on the same handler, so the owner count goes from 1 to 2 and the
  // live count grows too.
  zvk_object* copy = zvk_shared_copy(handler);
  EXPECT_EQ(zvk_shared_use_count(handler), 2);
  // Reset gives up the ownership but not the handle: it stays alive, empty, and still has to be
  // released.
  zvk_shared_reset(copy);
  EXPECT_EQ(zvk_shared_is_set(copy), 0);
  EXPECT_EQ(zvk_shared_use_count(handler), 1);
  // Copying an empty handle yields another empty handle rather than null. That makes three live
  // handles: handler, copy and empty_copy.
  zvk_object* empty_copy = zvk_shared_copy(copy);
  EXPECT_EQ(zvk_shared_is_set(empty_copy), 0);
  EXPECT_EQ(zvk_live_objects(), live_before_ + 3);
  for (zvk_object* object : {handler, copy, empty_copy}) zvk_object_release(object);
  zvk_object_release(nullptr);

  // Handles of another kind are refused, not misread.
  zvk_object* link = zvk_link_new("x");
  // Each function answers its own failure value, null or 0. The link must survive the refusals, as
  // it is released just below.
  EXPECT_EQ(zvk_shared_copy(link), nullptr);
  EXPECT_EQ(zvk_handler_attach(link, 5), 0);
  EXPECT_EQ(zvk_connection_settings_server(link), nullptr);
  zvk_object_release(link);
}

TEST_F(ManagedAbiTest, HandlerCallsItsListenerAndGivesItBackWhenItDies) {
  zvk_object* handler = zvk_client_state_handler_new();
  zvk_client_state_handler_raise(handler, 1, 0);  // no listener: dropped
  EXPECT_TRUE(g_recorded.changes.empty());

  // Attach returns the listener it displaced, which the caller must then let go of, or 0 if there
  // was none. Attaching the same one again displaces nothing, so it also returns 0.
  EXPECT_EQ(zvk_handler_attach(handler, 11), 0);
  EXPECT_EQ(zvk_handler_attach(handler, 11), 0);   // the same one again
  EXPECT_EQ(zvk_handler_attach(handler, 12), 11);  // the caller owns 11 now
  EXPECT_EQ(zvk_handler_listener(handler), 12);
  zvk_client_state_handler_raise(handler, 1, 0);
  ASSERT_EQ(g_recorded.changes.size(), 1u);
  EXPECT_EQ(g_recorded.listeners[0], 12);
  EXPECT_EQ(g_recorded.changes[0], std::make_pair(1, 0));

  // Detach hands ownership back through its return value, so the raise that follows finds no
  // listener and the count of changes stays at 1.
  EXPECT_EQ(zvk_handler_detach(handler), 12);
  zvk_client_state_handler_raise(handler, 2, 1);
  EXPECT_EQ(g_recorded.changes.size(), 1u);

  // A handler released with its listener hands it back once, when its last
  // owner lets go.
  EXPECT_EQ(zvk_handler_attach(handler, 13), 0);
  zvk_object* copy = zvk_shared_copy(handler);
  zvk_object_release(handler);
  // Still empty for two reasons: the copy keeps the handler alive, and listeners 11 and 12 went
  // back through return values, not through the free callback.
  EXPECT_TRUE(g_recorded.freed.empty());
  zvk_object_release(copy);
  EXPECT_EQ(g_recorded.freed, std::vector<intptr_t>{13});
}

// The table's size says how much of it the caller filled: a table that
// ends before or inside `free_listener` is refused; an entry the size cuts
// through is left unset; a longer table of a newer caller is taken as far
// as this library knows it.
TEST_F(ManagedAbiTest, CallbackTableIsReadOnlyAsFarAsItsSizeSays) {
  // The sizes below are computed from the struct, so the cases follow its layout if entries are
  // moved.
  constexpr size_t kFree = offsetof(zvk_callbacks, free_listener);
  constexpr size_t kState = offsetof(zvk_callbacks, client_state_change);
  constexpr size_t kEntry = sizeof(zvk_free_listener_fn);
  struct eCase {
    size_t size;
    bool accepted;
    bool delivers_state;
  };
  // The rows sit on both sides of each boundary. One byte short of the end of free_listener is
  // refused, the full entry is accepted; three bytes into client_state_change is accepted without
  // delivering changes, the full entry delivers them.
  const eCase cases[] = {
      {0, false, false},
      {kFree, false, false},
      {kFree + kEntry - 1, false, false},
      {kFree + kEntry, true, false},
      {kState + 3, true, false},
      {kState + kEntry, true, true},
      {sizeof(zvk_callbacks), true, true},
      {sizeof(zvk_callbacks) + 64, true, true},
  };
  // Every entry is filled, also past the size: what the size leaves out
  // must not be read.
  struct {
    zvk_callbacks table;
    // Lies directly behind the table, so the largest case, the table's size plus 64, still
    // describes memory that belongs to this object.
    unsigned char newer[64];
  } memory{};
  memory.table.free_listener = &FreeListener;
  memory.table.client_state_change = &StateChange;
  // Non-zero filler, so bytes taken from here by mistake would not pass for an unset entry.
  std::memset(memory.newer, 0xA5, sizeof(memory.newer));
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.size);
    // Registers a minimal table before each case. Otherwise a state callback left from SetUp or an
    // earlier row could still deliver changes and hide that the case's own table did not.
    zvk_callbacks none{};
    none.size = static_cast<uint32_t>(kFree + kEntry);
    none.free_listener = &FreeListener;
    ASSERT_EQ(zvk_callbacks_register(&none), 1);
    g_recorded = eRecorded();
    memory.table.size = static_cast<uint32_t>(c.size);
    EXPECT_EQ(zvk_callbacks_register(&memory.table), c.accepted ? 1 : 0);
    zvk_object* handler = zvk_client_state_handler_new();
    EXPECT_EQ(zvk_handler_attach(handler, 21), 0);
    zvk_client_state_handler_raise(handler, 1, 0);
    EXPECT_EQ(g_recorded.changes.size(), c.delivers_state ? 1u : 0u);
    zvk_object_release(handler);
    // Holds for refused tables as well: the minimal table registered before stays in force, so its
    // free callback still receives listener 21.
    EXPECT_EQ(g_recorded.freed, std::vector<intptr_t>{21});
  }
}

TEST_F(ManagedAbiTest, ValuesKeepTheirBytes) {
  // Twelve bytes of UTF-8 with two-byte and four-byte characters. A hex escape runs on over
  // following hex digits, so a letter from a to f straight after one would change the byte.
  const std::string text = "h\xc3\xa4ll\xc3\xb6 \xf0\x9f\x98\x80";
  zvk_object* settings = zvk_connection_settings_new();
  // The state of fresh settings: no server, port 0, encryption 1, and therefore not valid.
  EXPECT_STREQ(zvk_connection_settings_server(settings), "");
  EXPECT_EQ(zvk_connection_settings_port(settings), 0);
  EXPECT_EQ(zvk_connection_settings_encryption(settings), 1);
  EXPECT_EQ(zvk_connection_settings_is_valid(settings), 0);
  zvk_connection_settings_set_server(settings, text.c_str());
  // 65536 is one above the largest port and -1 one below the smallest; both are refused with 0,
  // while an accepted port answers 1.
  EXPECT_EQ(zvk_connection_settings_set_port(settings, 65536), 0);
  EXPECT_EQ(zvk_connection_settings_set_port(settings, -1), 0);
  EXPECT_EQ(zvk_connection_settings_set_port(settings, 993), 1);
  zvk_connection_settings_set_encryption(settings, 2);
  zvk_object* copy = zvk_connection_settings_copy(settings);
  // Null clears the server. Doing it after the copy shows that the copy has its own text and does
  // not follow the source.
  zvk_connection_settings_set_server(settings, nullptr);
  EXPECT_STREQ(zvk_connection_settings_server(copy), text.c_str());
  EXPECT_EQ(zvk_connection_settings_port(copy), 993);
  EXPECT_EQ(zvk_connection_settings_encryption(copy), 2);
  EXPECT_EQ(zvk_connection_settings_is_valid(copy), 0);  // kept as given, but no host name
  // Only the server changes here; port 993 and encryption 2 stay. So it is the host name that
  // turns the copy valid, while the source without a server remains invalid.
  zvk_connection_settings_set_server(copy, "imap.example.com");
  EXPECT_EQ(zvk_connection_settings_is_valid(copy), 1);
  EXPECT_EQ(zvk_connection_settings_is_valid(settings), 0);
  zvk_object_release(settings);
  zvk_object_release(copy);

  // A zero byte at the front and 0xFF inside would be damaged by code that treats the data as a
  // string.
  const uint8_t bytes[] = {0, 1, 0xFF, 7};
  zvk_object* buffer = zvk_buffer_new(bytes, sizeof(bytes));
  ASSERT_EQ(zvk_buffer_size(buffer), 4);
  EXPECT_EQ(std::memcmp(zvk_buffer_data(buffer), bytes, sizeof(bytes)), 0);
  // Index 4 is one past the four bytes: the buffer keeps a terminating zero that its size does not
  // count. An empty buffer has it too, so its data can be read at index 0.
  EXPECT_EQ(zvk_buffer_data(buffer)[4], 0);
  zvk_object_release(buffer);
  zvk_object* empty = zvk_buffer_new(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(zvk_buffer_data(empty)[0], 0);
  zvk_object_release(empty);
  // Null data is accepted only with size 0. A null with a length, or a negative length, gives null
  // and leaves no handle to release.
  EXPECT_EQ(zvk_buffer_new(nullptr, 3), nullptr);
  EXPECT_EQ(zvk_buffer_new(bytes, -1), nullptr);

  // Text that does not parse still gives a handle, with empty text and validity 0, so the caller
  // must check validity and release it as usual.
  zvk_object* invalid = zvk_link_new("not a link");
  EXPECT_EQ(zvk_link_is_valid(invalid), 0);
  EXPECT_STREQ(zvk_link_text(invalid), "");
  zvk_object_release(invalid);
}

TEST_F(ManagedAbiTest, ClientIsCreatedPumpedAndDestroyed) {
  zvk_testing::TempDir dir;
  zvk_object* handler = zvk_client_state_handler_new();
  EXPECT_EQ(zvk_handler_attach(handler, 21), 0);
  // A value the call is not expected to produce, so reading 0 afterwards shows that the result was
  // written.
  int32_t library_result = 12345;
  void* client = nullptr;
  ASSERT_EQ(zvk_client_create(dir.path().c_str(), 1, "1.0", handler, &library_result, &client), 0);
  EXPECT_EQ(library_result, 0);
  ASSERT_NE(client, nullptr);
  EXPECT_NE(zvk_client_email_accounts(client), nullptr);
  EXPECT_NE(zvk_client_cryptomail(client), nullptr);

  void* second = nullptr;
  // There is one client at a time. A second create fails with -1 but still outputs the existing
  // client, so that pointer is the same client and must not be destroyed separately.
  EXPECT_EQ(zvk_client_create(dir.path().c_str(), 1, "1.0", nullptr, nullptr, &second), -1);
  EXPECT_EQ(second, client);

  // A handler that destroys the client inside Update is refused: the core
  // is still walking the client.
  void* const created = client;
  g_recorded.destroy_in_callback = &client;
  EXPECT_TRUE(zvk_testing::PumpUntil([&] { return zvk_client_state(client) != 0; },
                                     [&] { zvk_client_update(client); }));
  // Must be cleared before the real destroy below, whose state changes run the same callback and
  // would try to destroy the client again from inside it.
  g_recorded.destroy_in_callback = nullptr;
  // Exactly one entry: pumping brought a single state change, and the destroy tried inside it was
  // refused with -1.
  EXPECT_EQ(g_recorded.destroy_results, std::vector<int32_t>{-1});
  EXPECT_EQ(client, created);
  EXPECT_EQ(zvk_client_state(client), 1);
  ASSERT_FALSE(g_recorded.changes.empty());
  EXPECT_EQ(g_recorded.changes.front(), std::make_pair(1, 0));

  zvk_client_setup_settings(client, 1, 3);
  // Both start at -1, which differs from the values set, so the comparison proves they were filled
  // in.
  int32_t use_extra_lock = -1;
  int32_t timeout = -1;
  ASSERT_EQ(zvk_client_settings(client, &use_extra_lock, &timeout), 1);
  EXPECT_EQ(use_extra_lock, 1);
  EXPECT_EQ(timeout, 3);

  // Any address that is not the client will do. Destroy answers 0 and leaves the variable alone,
  // whereas success answers 1 and nulls it.
  void* stranger = &use_extra_lock;
  EXPECT_EQ(zvk_client_destroy(&stranger), 0);
  EXPECT_EQ(stranger, static_cast<void*>(&use_extra_lock));
  // Drops the change to state 1, so that only the changes made by the shutdown are compared below.
  g_recorded.changes.clear();
  EXPECT_EQ(zvk_client_destroy(&client), 1);
  EXPECT_EQ(client, nullptr);
  EXPECT_EQ(zvk_client_destroy(&client), 0);
  // The variable is null by now, and a null client reports 7, the last state of the closing
  // sequence.
  EXPECT_EQ(zvk_client_state(client), 7);
  // Each pair's previous state is the current state of the pair before: 1 to 5, 5 to 6, 6 to 7.
  // All three arrive before destroy returns, as no update runs in between.
  const std::vector<std::pair<int32_t, int32_t>> closing = {{5, 1}, {6, 5}, {7, 6}};
  EXPECT_EQ(g_recorded.changes, closing);

  // The core has let go of its reference: releasing ours gives the listener back.
  EXPECT_EQ(zvk_shared_use_count(handler), 1);
  zvk_object_release(handler);
  EXPECT_EQ(g_recorded.freed, std::vector<intptr_t>{21});
}


// The account functions given a handle of the wrong kind (or none) do nothing
// and answer their failure value; no handle is made for them.
TEST_F(ManagedAbiTest, AccountFunctionsRefuseHandlesOfTheWrongKind) {
  zvk_object* settings = zvk_connection_settings_new();
  zvk_object* state_handler = zvk_client_state_handler_new();
  zvk_object* imap = zvk_connection_handler_new(1);
  zvk_object* add = zvk_add_handler_new();
  zvk_object* executor = settings;  // a start that fails must clear it
  // The variable only borrows the settings handle, so clearing it loses nothing; the handle is
  // released through its own name at the end.
  EXPECT_EQ(zvk_email_accounts_add_simple(nullptr, 0, "a@b.c", "", "p", 0, "", add, &executor),
            -1);
  EXPECT_EQ(executor, nullptr);
  EXPECT_EQ(zvk_email_accounts_find(nullptr, "a@b.c"), nullptr);
  EXPECT_EQ(zvk_email_accounts_count(nullptr), 0);
  EXPECT_EQ(zvk_email_accounts_item_email(nullptr, 0), nullptr);
  // Counted after the handles above exist, so any handle made by the refused calls in the loop
  // would show in the comparison after it.
  const int64_t live = zvk_live_objects();
  for (zvk_object* wrong : {static_cast<zvk_object*>(nullptr), settings, state_handler, imap}) {
    SCOPED_TRACE(wrong == nullptr ? "null" : "another kind");
    EXPECT_EQ(zvk_add_executor_state(wrong), 0);
    EXPECT_EQ(zvk_add_executor_setup_imap_settings(wrong, settings, ""), -1);
    // The connection handlers passed are of the right kind, so the refusal comes from the executor
    // handle alone.
    EXPECT_EQ(zvk_add_executor_setup_connection_handlers(wrong, imap, imap), -1);
    EXPECT_EQ(zvk_add_executor_email_account(wrong), nullptr);
    zvk_add_executor_cancel(wrong);
    EXPECT_EQ(zvk_email_account_email(wrong), nullptr);
    EXPECT_EQ(zvk_email_account_receiver_settings(wrong), nullptr);
    EXPECT_EQ(zvk_email_account_receiver_login(wrong, imap), -3);
    zvk_email_account_sender_logout(wrong);
  }
  // Settings of another kind are an invalid argument before the executor is looked at.
  EXPECT_EQ(zvk_add_executor_setup_smtp_settings(nullptr, imap, 0), -2);
  EXPECT_EQ(zvk_live_objects(), live);
  zvk_object_release(add);
  zvk_object_release(imap);
  zvk_object_release(state_handler);
  zvk_object_release(settings);
}

// The settings-change and service-account functions likewise: a handle of
// the wrong kind (or none) does nothing, answers the failure value and makes
// no handle; a start that fails leaves its output empty.
TEST_F(ManagedAbiTest, ChangeAndServiceAccountFunctionsRefuseHandlesOfTheWrongKind) {
  zvk_object* settings = zvk_connection_settings_new();
  zvk_object* imap = zvk_connection_handler_new(1);
  zvk_object* add = zvk_add_handler_new();
  zvk_object* remove = zvk_remove_handler_new();
  zvk_object* rd_handler = zvk_rd_authorization_handler_new();
  zvk_object* executor = settings;
  EXPECT_EQ(zvk_email_accounts_add_oauth2(nullptr, 1, add, &executor), -1);
  EXPECT_EQ(executor, nullptr);
  EXPECT_EQ(zvk_email_accounts_remove(nullptr, "a@b.c", remove), -1);
  EXPECT_EQ(zvk_rd_accounts_add(nullptr, "svc", nullptr), -1);
  EXPECT_EQ(zvk_rd_accounts_remove(nullptr, "svc", nullptr), -1);
  EXPECT_EQ(zvk_rd_accounts_find(nullptr, "svc"), nullptr);
  EXPECT_EQ(zvk_rd_accounts_count(nullptr), 0);
  EXPECT_EQ(zvk_rd_accounts_item(nullptr, 0), nullptr);
  const int64_t live = zvk_live_objects();
  for (zvk_object* wrong : {static_cast<zvk_object*>(nullptr), settings, imap, rd_handler}) {
    SCOPED_TRACE(wrong == nullptr ? "null" : "another kind");
    // Set again before each start, because the previous one cleared it. Without this the null
    // check would pass even if the function never touched its output.
    executor = settings;
    EXPECT_EQ(zvk_email_account_change_settings_start(wrong, nullptr, &executor), -1);
    EXPECT_EQ(executor, nullptr);
    EXPECT_EQ(zvk_email_account_rd_accounts(wrong), nullptr);
    EXPECT_EQ(zvk_email_account_addresses_cache_count(wrong), 0);
    EXPECT_EQ(zvk_email_account_addresses_cache_item(wrong, 0), nullptr);
    EXPECT_EQ(zvk_change_settings_change_password(wrong, "p"), -1);
    EXPECT_EQ(zvk_change_settings_apply(wrong), -1);
    EXPECT_EQ(zvk_change_settings_state(wrong), 0);
    zvk_change_settings_cancel(wrong);
    EXPECT_EQ(zvk_add_executor_oauth_login_url(wrong), nullptr);
    EXPECT_EQ(zvk_add_executor_setup_login_redirect_url_with_token(wrong, "x"), -1);
    EXPECT_EQ(zvk_rd_account_service(wrong), nullptr);
    // Even a handle compared with itself is not the same account when it is no account at all.
    EXPECT_EQ(zvk_rd_account_same(wrong, wrong), 0);
    EXPECT_EQ(zvk_rd_account_supported_countries(wrong), nullptr);
    executor = settings;
    // The account functions answer -2 for a wrong handle, where the settings-change functions
    // above answer -1; callers cannot test for one common code.
    EXPECT_EQ(zvk_rd_account_authorize(wrong, rd_handler, nullptr, &executor), -2);
    EXPECT_EQ(executor, nullptr);
    EXPECT_EQ(zvk_rd_account_logout(wrong, nullptr), -2);
    executor = settings;
    EXPECT_EQ(zvk_rd_account_change_password(wrong, nullptr, &executor), -2);
    EXPECT_EQ(executor, nullptr);
    EXPECT_EQ(zvk_rd_extra_lock_is_locked(wrong), 0);
    EXPECT_EQ(zvk_rd_extra_lock_unlock_by_password(wrong, "p"), -2);
    zvk_rd_extra_lock_unlock_by_bio_protection(wrong);
    zvk_rd_extra_lock_setup_handler(wrong, nullptr);
    EXPECT_EQ(zvk_rd_auth_setup_approve_code(wrong, "123456"), -1);
    EXPECT_EQ(zvk_rd_auth_fail_result(wrong, 2), 0);
    EXPECT_EQ(zvk_rd_auth_next_try_after(wrong), 0u);
    EXPECT_EQ(zvk_rd_auth_version_required(wrong), nullptr);
    EXPECT_EQ(zvk_rd_password_setup_new(wrong, "p"), -1);
    EXPECT_EQ(zvk_rd_password_state(wrong), 0);
    zvk_rd_password_cancel(wrong);
    EXPECT_EQ(zvk_rd_countries_count(wrong), 0);
  }
  // Here too the argument is checked first: a wrong settings handle gives -2 although the executor
  // is null.
  EXPECT_EQ(zvk_change_settings_change_imap(nullptr, imap), -2);
  EXPECT_EQ(zvk_live_objects(), live);
  // The executor variable is left out: it is null after the last failed start and never owned a
  // handle.
  for (zvk_object* object : {rd_handler, remove, add, imap, settings}) zvk_object_release(object);
}

TEST_F(ManagedAbiTest, CryptomailFunctionsRefuseHandlesOfTheWrongKind) {
  zvk_object* settings = zvk_connection_settings_new();
  zvk_object* send_handler = zvk_cm_send_handler_new();
  zvk_object* load_handler = zvk_cm_load_handler_new();
  zvk_object* link = zvk_link_new("");
  zvk_object* executor = settings;
  // A null facade, and handlers of the other kind, start nothing.
  EXPECT_EQ(zvk_cryptomail_send(nullptr, nullptr, send_handler, &executor), -1);
  EXPECT_EQ(executor, nullptr);
  executor = settings;
  EXPECT_EQ(zvk_cryptomail_load(nullptr, link, nullptr, load_handler, &executor), -1);
  EXPECT_EQ(executor, nullptr);
  const int64_t live = zvk_live_objects();
  for (zvk_object* wrong : {static_cast<zvk_object*>(nullptr), settings, send_handler, link}) {
    SCOPED_TRACE(wrong == nullptr ? "null" : "another kind");
    // Send has its own code, -4, for a wrong handle, while the setup functions below answer -2.
    EXPECT_EQ(zvk_sender_send(wrong), -4);
    EXPECT_EQ(zvk_sender_setup_subject(wrong, "s"), -2);
    EXPECT_EQ(zvk_sender_address_add(wrong, 0, "a@b.c"), -2);
    // The list number is checked before the handle: list 0 with the same wrong handle gives -2,
    // list 3 gives -1.
    EXPECT_EQ(zvk_sender_address_add(wrong, 3, "a@b.c"), -1);  // no such list
    zvk_object* attachment = settings;
    const uint8_t bytes[3] = {1, 2, 3};
    // The bytes are fine, so -2 is about the handle. With null data and size 3 the answer is -1
    // instead, so the data is checked first.
    EXPECT_EQ(zvk_sender_attachment_add_buffer(wrong, "a", bytes, 3, &attachment), -2);
    EXPECT_EQ(attachment, nullptr);
    EXPECT_EQ(zvk_sender_attachment_add_buffer(wrong, "a", nullptr, 3, &attachment), -1);
    EXPECT_EQ(zvk_sender_addresses_count(wrong, 0), 0);
    EXPECT_EQ(zvk_sender_address_item(wrong, 0, 0), nullptr);
    EXPECT_EQ(zvk_sender_attachment_item(wrong, 1, 0), nullptr);
    EXPECT_EQ(zvk_sender_link(wrong), nullptr);
    zvk_sender_cancel(wrong);
    EXPECT_EQ(zvk_cm_address_email(wrong), nullptr);
    EXPECT_EQ(zvk_attachment_upload_id(wrong), -1);
    EXPECT_EQ(zvk_loader_load_attachment(wrong, 0, 0, ""), -2);
    EXPECT_EQ(zvk_loader_set_read(wrong, nullptr), -2);
    EXPECT_EQ(zvk_loader_state(wrong), 0);
    EXPECT_EQ(zvk_loader_email_header(wrong), nullptr);
    EXPECT_EQ(zvk_loader_html_body(wrong), nullptr);
    EXPECT_EQ(zvk_loader_attachment_item(wrong, 0, 0), nullptr);
    zvk_loader_cancel(wrong);
    EXPECT_EQ(zvk_attachment_download_size(wrong), 0u);
    EXPECT_EQ(zvk_attachment_content_buffer(wrong), nullptr);
    EXPECT_EQ(zvk_attachment_content_dst_path(wrong), nullptr);
    EXPECT_EQ(zvk_delivery_info_addressee(wrong), nullptr);
    EXPECT_EQ(zvk_email_header_group_count(wrong, 1), 0);
    EXPECT_EQ(zvk_email_header_box_address(wrong, 0, 0, 0), nullptr);
  }
  // Also covers the getters that return handles: a refused call must not leave an empty one
  // behind.
  EXPECT_EQ(zvk_live_objects(), live);
  for (zvk_object* object : {link, load_handler, send_handler, settings}) zvk_object_release(object);
}

}  // namespace
