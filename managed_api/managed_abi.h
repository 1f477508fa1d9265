// The flat C interface of the product library, through which the managed
// layer (C# under Mono, assembly xClientWithEmailAPI) reaches the e-mail
// core. Only C types cross it: integers, UTF-8 texts, byte pointers and
// opaque handles.
//
// Handles. Every object that this interface makes for its caller is a
// `zvk_object`, released exactly once with `zvk_object_release`. A handle of
// a shared object holds one std::shared_ptr: `zvk_shared_copy` makes a second
// handle to the same object (the count goes up), `zvk_shared_reset` drops the
// reference and leaves an empty handle. `zvk_live_objects` counts the handles
// that exist, so a test can see that the managed side released everything it
// was given. A function that is given a handle of the wrong kind (or null)
// does nothing and answers 0, null or false.
//
// Callbacks. The managed side registers one table of function pointers
// (`zvk_callbacks`, static C# trampolines kept alive for the life of the
// process) before it makes any handler. A native handler holds a listener:
// an opaque value (a weak GC handle of the managed wrapper) that it passes
// to every callback. A handler without a listener drops its callbacks; a
// handler that is destroyed with a listener still attached gives it back
// through `free_listener`.
//
//   zvk_callbacks table = {sizeof(table), &FreeListener, &ClientStateChange};
//   zvk_callbacks_register(&table);
//   zvk_object* handler = zvk_client_state_handler_new();
//   zvk_handler_attach(handler, listener);
//   void* client = NULL;
//   int32_t library_result = 0;
//   if (zvk_client_create("/data", 1, "1.0", handler, &library_result, &client) == 0) {
//     zvk_client_update(client);              // state changes reach the table
//     zvk_client_destroy(&client);            // client is null afterwards
//   }
//   zvk_handler_detach(handler);              // the caller owns what it returns
//   zvk_object_release(handler);
//
// Every function runs on the caller's thread; the core's callbacks arrive on
// that thread, inside the call that caused them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zvk_object zvk_object;

// --- Handles -------------------------------------------------------------

// Releases the handle (null is ignored). A shared object goes when its last
// owner lets go.
void zvk_object_release(zvk_object* object);
// How many handles of this interface exist in the process.
int64_t zvk_live_objects(void);
// A new handle to the object that `shared` holds (an empty one for an empty
// handle); null when `shared` is not a shared handle.
zvk_object* zvk_shared_copy(zvk_object* shared);
// Drops the held reference; the handle stays and is empty.
void zvk_shared_reset(zvk_object* shared);
// 1 when the handle holds an object.
int32_t zvk_shared_is_set(zvk_object* shared);
// The number of owners of the held object (0 for an empty handle).
int64_t zvk_shared_use_count(zvk_object* shared);

// --- Callbacks and handlers ------------------------------------------------

typedef void (*zvk_free_listener_fn)(intptr_t listener);
typedef void (*zvk_client_state_change_fn)(intptr_t listener, int32_t current, int32_t previous);
typedef void (*zvk_add_state_change_fn)(intptr_t listener, int32_t current, int32_t previous,
                                        int32_t error, const char* email);
typedef void (*zvk_connection_state_change_fn)(intptr_t listener, int32_t service_type,
                                               int32_t current, int32_t previous,
                                               int32_t fail_reason, int32_t connection_type);
typedef void (*zvk_remove_complete_fn)(intptr_t listener, const char* email);
typedef void (*zvk_change_settings_state_change_fn)(intptr_t listener, int32_t current,
                                                    int32_t previous, int32_t error);
typedef void (*zvk_address_cache_change_fn)(intptr_t listener);
typedef void (*zvk_rd_service_fn)(intptr_t listener, const char* service);
typedef void (*zvk_rd_states_fn)(intptr_t listener, int32_t current, int32_t previous);
typedef void (*zvk_rd_event_fn)(intptr_t listener);
typedef void (*zvk_rd_service_mode_fn)(intptr_t listener, int32_t service_mode,
                                       int32_t read_only_reason);
typedef void (*zvk_rd_extra_lock_change_fn)(intptr_t listener, const char* service,
                                            const char* email);
typedef void (*zvk_cm_link_id_fn)(intptr_t listener, int32_t id, const char* link);
typedef void (*zvk_cm_object_fn)(intptr_t listener, int32_t kind, zvk_object* object);
typedef void (*zvk_cm_address_fn)(intptr_t listener, zvk_object* address, int32_t previous);
typedef void (*zvk_cm_link_time_fn)(intptr_t listener, const char* link, uint64_t time);
typedef void (*zvk_cm_delivery_info_fn)(intptr_t listener, const char* link, zvk_object* attachment,
                                        zvk_object* info);
typedef void (*zvk_cm_recall_complete_fn)(intptr_t listener, const char* link, uint64_t time,
                                          int32_t result);
typedef void (*zvk_cm_link_result_fn)(intptr_t listener, const char* link, int32_t result);

typedef struct zvk_callbacks {
  // sizeof(zvk_callbacks) as the caller knows it: a shorter table leaves the
  // later entries unset.
  uint32_t size;
  zvk_free_listener_fn free_listener;
  zvk_client_state_change_fn client_state_change;
  // An addition's state change (iEAHandler_Add); `email` is UTF-8.
  zvk_add_state_change_fn add_state_change;
  // A connection state change of one side of an account
  // (iEAHandler_ConnectionState); `service_type` is the handler's own
  // (1 IMAP, 0 SMTP).
  zvk_connection_state_change_fn connection_state_change;
  // A removal of an account completed (iEAHandler_Remove); `email` is UTF-8.
  zvk_remove_complete_fn remove_complete;
  // A settings change's state change (iEAHandler_ChangeSettings).
  zvk_change_settings_state_change_fn change_settings_state_change;
  // An address was added to an account's address cache
  // (iEAHandler_AddressesCacheChange).
  zvk_address_cache_change_fn address_cache_change;
  // A service account's addition and removal completed (iRDAHandler_Add,
  // iRDAHandler_Remove); `service` is UTF-8.
  zvk_rd_service_fn rd_add_complete;
  zvk_rd_service_fn rd_remove_complete;
  // A service account's state handler (iRDAHandler_State): its state, its
  // password obsolete, its service mode.
  zvk_rd_states_fn rd_state_change;
  zvk_rd_event_fn rd_password_obsolete;
  zvk_rd_service_mode_fn rd_service_mode_change;
  // A logout completed (iRDAHandler_Logout).
  zvk_rd_event_fn rd_logout_complete;
  // An authorization's and a password change's state changes
  // (iRDAHandler_Authorization, iRDAHandler_ChangePassword).
  zvk_rd_states_fn rd_authorization_state_change;
  zvk_rd_states_fn rd_change_password_state_change;
  // A service account's extra lock opened or closed; the account's service
  // name and e-mail, UTF-8.
  zvk_rd_extra_lock_change_fn rd_extra_lock_change;
  // A cryptomail sender (iCryptomailHandler_Sender): its state as the sender
  // reads it after the change; its body's link, once per handler, after the
  // first state change that finds it valid; an attachment (`kind` 0 a new
  // embedded image, 1 an update, 2 an upload rate change; the handle is
  // lent for the call, copy it to keep it); its total upload rate; an
  // address's state change (the address handle lent for the call).
  zvk_rd_states_fn cm_send_state_change;
  zvk_cm_link_id_fn cm_send_link_obtained;
  zvk_cm_object_fn cm_send_attachment;
  zvk_rd_event_fn cm_send_upload_rate;
  zvk_cm_address_fn cm_send_address_state_change;
  // A cryptomail loader (iCryptomailHandler_Loader): its state as the loader
  // reads it; an attachment's update (kind 0, handle lent for the call); its
  // download rate; the cryptomail recalled (the loader's link, the time);
  // a delivery info changed (attachment null for the cryptomail's own; both
  // handles lent for the call).
  zvk_rd_states_fn cm_load_state_change;
  zvk_cm_object_fn cm_load_attachment_update;
  zvk_rd_event_fn cm_load_download_rate;
  zvk_cm_link_time_fn cm_load_recalled;
  zvk_cm_delivery_info_fn cm_load_delivery_infos_changed;
  // The loader's recall, delivery-infos fetch and an attachment's
  // delivery-infos fetch completed.
  zvk_cm_recall_complete_fn cm_load_recall_complete;
  zvk_cm_link_result_fn cm_load_delivery_infos_complete;
  zvk_cm_link_result_fn cm_load_attachment_delivery_infos_complete;
} zvk_callbacks;

// Copies the table. 0 when `table` is null or too short to hold its first
// entry.
int32_t zvk_callbacks_register(const zvk_callbacks* table);

// Stores `listener` in the handler. Answers the listener stored before,
// which the caller owns from then on (0 when there was none, or when it is
// `listener` itself).
intptr_t zvk_handler_attach(zvk_object* handler, intptr_t listener);
// Clears the listener and answers it (0 when there was none); the caller owns it.
intptr_t zvk_handler_detach(zvk_object* handler);
// The listener now stored (0 when none); still owned by the handler.
intptr_t zvk_handler_listener(zvk_object* handler);

// A shared handle of a new state handler of the client
// (xClientWithEmail::iClienHandler_State), without a listener.
zvk_object* zvk_client_state_handler_new(void);
// Calls the handler's OnStateChange as the core would (for tests of the bridge).
void zvk_client_state_handler_raise(zvk_object* handler, int32_t current, int32_t previous);

// --- The client ------------------------------------------------------------

// xClientWithEmail::ClientCreate: `folder` and `version` are UTF-8 texts,
// `state_handler` a handle from zvk_client_state_handler_new (or null for no
// handler). Answers 0, -1, -2 or -3; `*client` is the core's client on 0 and
// -1. `library_init_result` and `client` may be null.
int32_t zvk_client_create(const char* folder, int32_t app_type, const char* version,
                          zvk_object* state_handler, int32_t* library_init_result, void** client);
// xClientWithEmail::ClientDestroy: 1 (and `*client` null) when `*client` was
// the core's client, 0 otherwise; -1 (nothing done) when called from inside
// a callback of the core, which is still walking what the destroy frees:
// destroy once that call has returned.
int32_t zvk_client_destroy(void** client);

// The client's operations; `client` is what zvk_client_create gave. A null
// client does nothing (and answers 0, null or false).
void zvk_client_update(void* client);
void zvk_client_resume(void* client);
void zvk_client_suspend(void* client);
void zvk_client_update_ui_active(void* client);
void zvk_client_setup_settings(void* client, int32_t use_extra_lock,
                               int32_t drop_authorization_timeout);
void zvk_client_setup_crash_report_settings(void* client, int32_t enabled,
                                            int32_t only_with_wifi, int32_t send_automatically);
// 1 with the two values filled when the client has settings.
int32_t zvk_client_settings(void* client, int32_t* use_extra_lock,
                            int32_t* drop_authorization_timeout);
int32_t zvk_client_crash_report_settings(void* client, int32_t* enabled, int32_t* only_with_wifi,
                                         int32_t* send_automatically);
// The client's state; 7 (CLOSED) for a null client.
int32_t zvk_client_state(void* client);
int32_t zvk_client_report_crash(void* client, const char* report_file);
// The client's e-mail account list and cryptomail facade (owned by the core).
void* zvk_client_email_accounts(void* client);
void* zvk_client_cryptomail(void* client);

// --- E-mail accounts -------------------------------------------------------

// Shared handles of new handlers without a listener: of an addition
// (iEAHandler_Add) and of one side's connection state
// (iEAHandler_ConnectionState, reporting `service_type`).
zvk_object* zvk_add_handler_new(void);
zvk_object* zvk_connection_handler_new(int32_t service_type);

// iEmailAccounts::AddSimple on the list that zvk_client_email_accounts gave.
// Texts are UTF-8. On 0, `*executor` is a new shared handle of the
// addition's executor; otherwise it stays null. A null list answers -1.
int32_t zvk_email_accounts_add_simple(void* accounts, int32_t service_type, const char* email,
                                      const char* login, const char* password,
                                      int32_t send_without_authorize, const char* ews_url,
                                      zvk_object* add_handler, zvk_object** executor);
// A new shared handle of the listed account whose address is exactly
// `email`; null when there is none.
zvk_object* zvk_email_accounts_find(void* accounts, const char* email);
// The number of listed accounts, and the address of the one at `index`
// (null outside the list; valid while the account is listed).
int32_t zvk_email_accounts_count(void* accounts);
const char* zvk_email_accounts_item_email(void* accounts, int32_t index);

// The add executor (a handle from zvk_email_accounts_add_simple).
int32_t zvk_add_executor_id(zvk_object* executor);
int32_t zvk_add_executor_state(zvk_object* executor);
void zvk_add_executor_cancel(zvk_object* executor);
int32_t zvk_add_executor_setup_requisites(zvk_object* executor, const char* email,
                                          const char* password, const char* login);
int32_t zvk_add_executor_setup_imap_settings(zvk_object* executor, zvk_object* settings,
                                             const char* login);
int32_t zvk_add_executor_setup_smtp_settings(zvk_object* executor, zvk_object* settings,
                                             int32_t smtp_anonymous_auth);
int32_t zvk_add_executor_setup_connection_handlers(zvk_object* executor, zvk_object* imap_handler,
                                                   zvk_object* smtp_handler);
int32_t zvk_add_executor_connection_fail_reason(zvk_object* executor);
// A new shared handle of the account being added (empty when none).
zvk_object* zvk_add_executor_email_account(zvk_object* executor);

// One account (a handle from zvk_email_accounts_find or
// zvk_add_executor_email_account). Texts stay valid while the account lives
// and its value is unchanged.
const char* zvk_email_account_email(zvk_object* account);
const char* zvk_email_account_login(zvk_object* account);
int32_t zvk_email_account_service_type(zvk_object* account);
int32_t zvk_email_account_status(zvk_object* account);
int32_t zvk_email_account_receiver_state(zvk_object* account);
int32_t zvk_email_account_sender_state(zvk_object* account);
int32_t zvk_email_account_receiver_fail_reason(zvk_object* account);
int32_t zvk_email_account_sender_fail_reason(zvk_object* account);
// New connection settings handles holding a copy.
zvk_object* zvk_email_account_receiver_settings(zvk_object* account);
zvk_object* zvk_email_account_sender_settings(zvk_object* account);
int32_t zvk_email_account_sender_anonymous_auth(zvk_object* account);
// Login with a handler from zvk_connection_handler_new (answers -3, wrong
// state, for a handle of another kind).
int32_t zvk_email_account_receiver_login(zvk_object* account, zvk_object* handler);
void zvk_email_account_receiver_logout(zvk_object* account);
int32_t zvk_email_account_sender_login(zvk_object* account, zvk_object* handler);
void zvk_email_account_sender_logout(zvk_object* account);

// Shared handles of new handlers without a listener: of a removal
// (iEAHandler_Remove), of a settings change (iEAHandler_ChangeSettings) and
// of an account's address cache (iEAHandler_AddressesCacheChange).
zvk_object* zvk_remove_handler_new(void);
zvk_object* zvk_change_settings_handler_new(void);
zvk_object* zvk_address_cache_handler_new(void);

// iEmailAccounts::AccountAddOAuth2: as zvk_email_accounts_add_simple.
int32_t zvk_email_accounts_add_oauth2(void* accounts, int32_t service_type,
                                      zvk_object* add_handler, zvk_object** executor);
// iEmailAccounts::Remove with a handler from zvk_remove_handler_new. A null
// list answers -1.
int32_t zvk_email_accounts_remove(void* accounts, const char* email, zvk_object* remove_handler);

// More of the add executor. Texts answered stay valid while the executor
// lives and its value is unchanged.
int32_t zvk_add_executor_setup_ews_url(zvk_object* executor, const char* ews_url,
                                       const char* login);
int32_t zvk_add_executor_setup_login_redirect_url_with_token(zvk_object* executor,
                                                             const char* url_with_token);
const char* zvk_add_executor_oauth_login_url(zvk_object* executor);
int32_t zvk_add_executor_connection_sender_login_fail_reason(zvk_object* executor);
int32_t zvk_add_executor_connection_receiver_login_fail_reason(zvk_object* executor);
int32_t zvk_add_executor_sender_login_fail_reason(zvk_object* executor);
int32_t zvk_add_executor_receiver_login_fail_reason(zvk_object* executor);

// More of one account.
const char* zvk_email_account_password(zvk_object* account);
const char* zvk_email_account_ews_url(zvk_object* account);
const char* zvk_email_account_receiver_login_url(zvk_object* account);
const char* zvk_email_account_sender_login_url(zvk_object* account);
int32_t zvk_email_account_receiver_fail_login_reason(zvk_object* account);
int32_t zvk_email_account_sender_fail_login_reason(zvk_object* account);
void zvk_email_account_receiver_login_process_redirect_url(zvk_object* account,
                                                           const char* url_with_token);
void zvk_email_account_sender_login_process_redirect_url(zvk_object* account,
                                                         const char* url_with_token);
// The cached addresses: their number and the one at `index` (null outside).
int32_t zvk_email_account_addresses_cache_count(zvk_object* account);
const char* zvk_email_account_addresses_cache_item(zvk_object* account, int32_t index);
// Registers a handler from zvk_address_cache_handler_new (null clears).
void zvk_email_account_setup_addresses_cache_handler(zvk_object* account, zvk_object* handler);
// iEmailAccount::ChangeSettingsStart with a handler from
// zvk_change_settings_handler_new. On 0, `*executor` is a new shared handle
// of the change's executor; otherwise it stays null.
int32_t zvk_email_account_change_settings_start(zvk_object* account, zvk_object* handler,
                                                zvk_object** executor);

// The settings change executor (a handle from
// zvk_email_account_change_settings_start). Edits answer
// eEAExecutorSettingsChange (-1, wrong state, for a handle of another kind).
int32_t zvk_change_settings_change_login(zvk_object* executor, const char* login);
int32_t zvk_change_settings_change_password(zvk_object* executor, const char* password);
int32_t zvk_change_settings_change_imap(zvk_object* executor, zvk_object* settings);
int32_t zvk_change_settings_change_smtp(zvk_object* executor, zvk_object* settings);
int32_t zvk_change_settings_change_ews_url(zvk_object* executor, const char* ews_url);
int32_t zvk_change_settings_change_anonymous_auth_smtp(zvk_object* executor, int32_t flag);
int32_t zvk_change_settings_apply(zvk_object* executor);
void zvk_change_settings_cancel(zvk_object* executor);
int32_t zvk_change_settings_state(zvk_object* executor);
int32_t zvk_change_settings_fail_reason(zvk_object* executor);
int32_t zvk_change_settings_fail_reason_sender(zvk_object* executor);
int32_t zvk_change_settings_fail_reason_receiver(zvk_object* executor);

// --- Service accounts ----------------------------------------------------

// Shared handles of new handlers without a listener.
zvk_object* zvk_rd_add_handler_new(void);
zvk_object* zvk_rd_remove_handler_new(void);
zvk_object* zvk_rd_state_handler_new(void);
zvk_object* zvk_rd_logout_handler_new(void);
zvk_object* zvk_rd_authorization_handler_new(void);
zvk_object* zvk_rd_change_password_handler_new(void);

// The service-account list of an account (owned by the account; null for
// an empty handle).
void* zvk_email_account_rd_accounts(zvk_object* account);
// iRDAccounts::AccountAdd and AccountRemove with handlers from
// zvk_rd_add_handler_new and zvk_rd_remove_handler_new; -1 for a null list.
int32_t zvk_rd_accounts_add(void* accounts, const char* service, zvk_object* handler);
int32_t zvk_rd_accounts_remove(void* accounts, const char* service, zvk_object* handler);
// A new shared handle of the account of that service name; null when none.
zvk_object* zvk_rd_accounts_find(void* accounts, const char* service);
// The accounts of UpdateItems: their number and a new shared handle of the
// one at `index` (null outside the list).
int32_t zvk_rd_accounts_count(void* accounts);
zvk_object* zvk_rd_accounts_item(void* accounts, int32_t index);

// One service account (a handle from zvk_rd_accounts_find or _item).
// 1 when both handles hold the same account.
int32_t zvk_rd_account_same(zvk_object* account, zvk_object* other);
const char* zvk_rd_account_service(zvk_object* account);
const char* zvk_rd_account_email(zvk_object* account);
int32_t zvk_rd_account_type(zvk_object* account);
int32_t zvk_rd_account_state(zvk_object* account);
int32_t zvk_rd_account_registration_status(zvk_object* account);
int32_t zvk_rd_account_service_mode(zvk_object* account);
// The supported countries: a new value handle holding a copy of the list,
// its size and the two texts of one entry (valid while the handle lives).
zvk_object* zvk_rd_account_supported_countries(zvk_object* account);
int32_t zvk_rd_countries_count(zvk_object* countries);
const char* zvk_rd_countries_calling_code(zvk_object* countries, int32_t index);
const char* zvk_rd_countries_country_code(zvk_object* countries, int32_t index);
// Authorize with an authorization and a state handler; on 0 `*executor` is
// a new shared handle of the authorization. -2 (FAIL_PARAMETERS) for
// handles of another kind.
int32_t zvk_rd_account_authorize(zvk_object* account, zvk_object* auth_handler,
                                 zvk_object* state_handler, zvk_object** executor);
int32_t zvk_rd_account_logout(zvk_object* account, zvk_object* handler);
// ChangePassword; on 0 `*executor` is a new shared handle of the change.
int32_t zvk_rd_account_change_password(zvk_object* account, zvk_object* handler,
                                       zvk_object** executor);

// The account's extra lock (iRDAExtraLock): its state, the two ways to
// open it (UnlockByPassword answers -3 to 0, -2 NOT_LOCKED also for a
// handle of another kind), and the registration of a handler from
// zvk_rd_extra_lock_handler_new as its change handler (null clears). The
// registered callback keeps the handler alive.
zvk_object* zvk_rd_extra_lock_handler_new(void);
// Calls the handler as the lock would for an account of that service name
// and e-mail (for tests of the bridge).
void zvk_rd_extra_lock_handler_raise(zvk_object* handler, const char* service, const char* email);
int32_t zvk_rd_extra_lock_is_locked(zvk_object* account);
void zvk_rd_extra_lock_unlock_by_bio_protection(zvk_object* account);
int32_t zvk_rd_extra_lock_unlock_by_password(zvk_object* account, const char* password);
void zvk_rd_extra_lock_setup_handler(zvk_object* account, zvk_object* handler);

// The authorization executor. The calls answer 0, -1 (wrong state, also for
// a handle of another kind) or -2.
int32_t zvk_rd_auth_setup_approve_code(zvk_object* executor, const char* code);
int32_t zvk_rd_auth_setup_password(zvk_object* executor, const char* password);
int32_t zvk_rd_auth_check_password(zvk_object* executor, const char* password);
int32_t zvk_rd_auth_restore_start(zvk_object* executor);
void zvk_rd_auth_cancel(zvk_object* executor);
int32_t zvk_rd_auth_state(zvk_object* executor);
// The native failure results, by `which`: 0 entering start, 1 anti brute
// force, 2 approve code, 3 auth set, 4 auth check, 5 auth change start,
// 6 auth restore start.
int32_t zvk_rd_auth_fail_result(zvk_object* executor, int32_t which);
uint64_t zvk_rd_auth_next_try_after(zvk_object* executor);
const char* zvk_rd_auth_phone_number_hint(zvk_object* executor);
const char* zvk_rd_auth_version_required(zvk_object* executor);
const char* zvk_rd_auth_version_recommended(zvk_object* executor);

// The password change executor; results as above. `which`: 1 anti brute
// force, 3 auth set, 5 auth change start.
int32_t zvk_rd_password_check_current(zvk_object* executor, const char* password);
int32_t zvk_rd_password_setup_new(zvk_object* executor, const char* password);
void zvk_rd_password_cancel(zvk_object* executor);
int32_t zvk_rd_password_state(zvk_object* executor);
int32_t zvk_rd_password_fail_result(zvk_object* executor, int32_t which);
uint64_t zvk_rd_password_next_try_after(zvk_object* executor);

// --- Values ----------------------------------------------------------------

// A resource link (xRD::eLink) built from a UTF-8 link text (null reads as
// empty). The texts answered stay valid while the link lives.
zvk_object* zvk_link_new(const char* text);
const char* zvk_link_text(zvk_object* link);
const char* zvk_link_service_name(zvk_object* link);
int32_t zvk_link_is_valid(zvk_object* link);

// The connection settings of one mail server
// (xClientWithEmail::eEmailConnectionSettings): new ones are empty (server
// empty, port 0, encryption 1); a copy has its own storage.
zvk_object* zvk_connection_settings_new(void);
zvk_object* zvk_connection_settings_copy(zvk_object* settings);
const char* zvk_connection_settings_server(zvk_object* settings);
void zvk_connection_settings_set_server(zvk_object* settings, const char* server);
int32_t zvk_connection_settings_port(zvk_object* settings);
// Ports outside 0 to 65535 are refused (answer 0).
int32_t zvk_connection_settings_set_port(zvk_object* settings, int32_t port);
int32_t zvk_connection_settings_encryption(zvk_object* settings);
void zvk_connection_settings_set_encryption(zvk_object* settings, int32_t encryption);
int32_t zvk_connection_settings_is_valid(zvk_object* settings);

// A native byte buffer: a copy of `size` bytes followed by one zero byte.
// Null for a negative size, or a null `bytes` with a non-zero size.
zvk_object* zvk_buffer_new(const uint8_t* bytes, int64_t size);
const uint8_t* zvk_buffer_data(zvk_object* buffer);
int64_t zvk_buffer_size(zvk_object* buffer);

// --- Cryptomail ------------------------------------------------------------

// Shared handles of new handlers: of a sender (iCryptomailHandler_Sender),
// a loader (iCryptomailHandler_Loader), a loader's recall, delivery-infos
// fetch, an attachment's delivery-infos fetch (one handler serves all
// attachments of a loader) and a set-read (no listener; its completion
// raises nothing).
zvk_object* zvk_cm_send_handler_new(void);
zvk_object* zvk_cm_load_handler_new(void);
zvk_object* zvk_cm_recall_handler_new(void);
zvk_object* zvk_cm_delivery_infos_handler_new(void);
zvk_object* zvk_cm_attachment_delivery_infos_handler_new(void);
zvk_object* zvk_cm_set_read_handler_new(void);

// The facade (zvk_client_cryptomail). CryptomailSend: on 0 `*executor` is a
// new shared handle of the sender, otherwise it stays null; -1 for a null
// facade or a handle of another kind. CryptomailLoad likewise with a link
// handle (zvk_link_new).
int32_t zvk_cryptomail_send(void* cryptomail, zvk_object* rd_account, zvk_object* handler,
                            zvk_object** executor);
int32_t zvk_cryptomail_load(void* cryptomail, zvk_object* link, zvk_object* rd_account,
                            zvk_object* handler, zvk_object** executor);

// The sender. Setup and start calls answer the core's result (-2, wrong
// state, or -4 for Send, for a handle of another kind); texts are UTF-8.
int32_t zvk_sender_send(zvk_object* sender);
void zvk_sender_refresh_send_rate(zvk_object* sender);
void zvk_sender_cancel(zvk_object* sender);
int32_t zvk_sender_setup_subject(zvk_object* sender, const char* subject);
int32_t zvk_sender_setup_content(zvk_object* sender, const char* html);
int32_t zvk_sender_setup_restrictions(zvk_object* sender, uint32_t restrictions);
int32_t zvk_sender_setup_recall_delayed(zvk_object* sender, uint64_t date);
int32_t zvk_sender_address_add(zvk_object* sender, int32_t type, const char* email);
int32_t zvk_sender_address_delete(zvk_object* sender, int32_t type, const char* email);
int32_t zvk_sender_address_phone_setup(zvk_object* sender, const char* email, const char* phone);
// On 0 `*attachment` is a new shared handle of the attachment. The bytes
// are copied; `size` of the file form is its size in bytes.
int32_t zvk_sender_attachment_add_buffer(zvk_object* sender, const char* name,
                                         const uint8_t* bytes, uint32_t count,
                                         zvk_object** attachment);
int32_t zvk_sender_attachment_add_file(zvk_object* sender, const char* name, const char* path,
                                       uint32_t size, zvk_object** attachment);
int32_t zvk_sender_id(zvk_object* sender);
int32_t zvk_sender_state(zvk_object* sender);
int32_t zvk_sender_fail_reason(zvk_object* sender);
int32_t zvk_sender_fail_reason_service(zvk_object* sender);
int32_t zvk_sender_fail_reason_delay_recall(zvk_object* sender);
const char* zvk_sender_subject(zvk_object* sender);
const char* zvk_sender_link(zvk_object* sender);
float zvk_sender_upload_rate(zvk_object* sender);
// Why an uploading send does not move (xClientWithEmail::eTransferWaitReason).
int32_t zvk_sender_wait_reason(zvk_object* sender);
uint64_t zvk_sender_recall_delayed_date(zvk_object* sender);
uint32_t zvk_sender_restrictions(zvk_object* sender);
// The address lists (`which`: 0 To, 1 CC, 2 BCC, 3 unique) and attachment
// lists (0 embedded, 1 attachments): their sizes and a new shared handle of
// the item at `index` (null outside).
int32_t zvk_sender_addresses_count(zvk_object* sender, int32_t which);
zvk_object* zvk_sender_address_item(zvk_object* sender, int32_t which, int32_t index);
int32_t zvk_sender_attachments_count(zvk_object* sender, int32_t which);
zvk_object* zvk_sender_attachment_item(zvk_object* sender, int32_t which, int32_t index);

// An address of a sender.
const char* zvk_cm_address_email(zvk_object* address);
int32_t zvk_cm_address_state(zvk_object* address);
int32_t zvk_cm_address_check_result(zvk_object* address);
int32_t zvk_cm_address_set_phone_number_result(zvk_object* address);
int32_t zvk_cm_address_user_type(zvk_object* address);

// An attachment being uploaded.
int32_t zvk_attachment_upload_id(zvk_object* attachment);
const char* zvk_attachment_upload_name(zvk_object* attachment);
int32_t zvk_attachment_upload_type(zvk_object* attachment);
uint32_t zvk_attachment_upload_size(zvk_object* attachment);
float zvk_attachment_upload_rate(zvk_object* attachment);
int32_t zvk_attachment_upload_state(zvk_object* attachment);
int32_t zvk_attachment_upload_fail_reason(zvk_object* attachment);
int32_t zvk_attachment_upload_wait_reason(zvk_object* attachment);

// The loader. Calls answer the core's result (-2, parameters, for a handle
// of another kind); the handlers are handles from the _new functions above.
int32_t zvk_loader_load_attachment(zvk_object* loader, int32_t type, int32_t id, const char* path);
int32_t zvk_loader_set_read(zvk_object* loader, zvk_object* handler);
int32_t zvk_loader_recall(zvk_object* loader, uint64_t delayed_date, zvk_object* handler);
int32_t zvk_loader_delivery_infos_get(zvk_object* loader, zvk_object* handler);
void zvk_loader_cancel(zvk_object* loader);
int32_t zvk_loader_state(zvk_object* loader);
int32_t zvk_loader_fail_reason(zvk_object* loader);
int32_t zvk_loader_fail_reason_service(zvk_object* loader);
float zvk_loader_download_rate(zvk_object* loader);
const char* zvk_loader_link(zvk_object* loader);
// New value handles: the header (a copy) and, for `which` 0 embedded and 1
// attachments, a new shared handle of the attachment at `index`.
zvk_object* zvk_loader_email_header(zvk_object* loader);
// The decoded HTML body: a new buffer handle (zvk_buffer_data/_size), null
// without a loader.
zvk_object* zvk_loader_html_body(zvk_object* loader);
int32_t zvk_loader_attachments_count(zvk_object* loader, int32_t which);
zvk_object* zvk_loader_attachment_item(zvk_object* loader, int32_t which, int32_t index);
uint32_t zvk_loader_restrictions(zvk_object* loader);
int32_t zvk_loader_state_recall(zvk_object* loader);
uint64_t zvk_loader_recall_delayed_date(zvk_object* loader);
uint64_t zvk_loader_recalled_date(zvk_object* loader);
// The delivery infos of a loader or an attachment: their number and a new
// value handle of a copy of the one at `index`.
int32_t zvk_loader_delivery_infos_count(zvk_object* loader);
zvk_object* zvk_loader_delivery_info_item(zvk_object* loader, int32_t index);

// An attachment being downloaded, and its decrypted content.
int32_t zvk_attachment_download_id(zvk_object* attachment);
int32_t zvk_attachment_download_type(zvk_object* attachment);
const char* zvk_attachment_download_name(zvk_object* attachment);
uint32_t zvk_attachment_download_size(zvk_object* attachment);
float zvk_attachment_download_rate(zvk_object* attachment);
int32_t zvk_attachment_download_state(zvk_object* attachment);
int32_t zvk_attachment_download_fail_reason(zvk_object* attachment);
int32_t zvk_attachment_download_wait_reason(zvk_object* attachment);
const char* zvk_attachment_download_link(zvk_object* attachment);
int32_t zvk_attachment_download_set_read(zvk_object* attachment, zvk_object* handler);
int32_t zvk_attachment_download_delivery_infos_get(zvk_object* attachment, zvk_object* handler);
int32_t zvk_attachment_download_delivery_infos_count(zvk_object* attachment);
zvk_object* zvk_attachment_download_delivery_info_item(zvk_object* attachment, int32_t index);
int32_t zvk_attachment_content_storage_type(zvk_object* attachment);
const uint8_t* zvk_attachment_content_buffer(zvk_object* attachment);
int64_t zvk_attachment_content_buffer_size(zvk_object* attachment);
// A new buffer handle holding the content's destination path (UTF-8).
zvk_object* zvk_attachment_content_dst_path(zvk_object* attachment);

// A delivery info (a value handle).
const char* zvk_delivery_info_addressee(zvk_object* info);
const char* zvk_delivery_info_device_info(zvk_object* info);
int32_t zvk_delivery_info_app_type(zvk_object* info);
const char* zvk_delivery_info_location(zvk_object* info);
uint64_t zvk_delivery_info_date(zvk_object* info);
int32_t zvk_delivery_info_status(zvk_object* info);

// A received e-mail's header (a value handle). `which` names the list:
// 0 From (one group without a name), 1 To, 2 Cc, 3 Bcc.
const char* zvk_email_header_subject(zvk_object* header);
int64_t zvk_email_header_date(zvk_object* header);
int32_t zvk_email_header_group_count(zvk_object* header, int32_t which);
const char* zvk_email_header_group_name(zvk_object* header, int32_t which, int32_t group);
int32_t zvk_email_header_box_count(zvk_object* header, int32_t which, int32_t group);
const char* zvk_email_header_box_name(zvk_object* header, int32_t which, int32_t group,
                                      int32_t index);
const char* zvk_email_header_box_address(zvk_object* header, int32_t which, int32_t group,
                                         int32_t index);

#ifdef __cplusplus
}
#endif
