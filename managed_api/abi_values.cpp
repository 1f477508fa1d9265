// The plain values of the flat C interface: resource links, the connection
// settings of one mail server and byte buffers, each owned by its handle.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#include "client_api/client_values.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "managed_api/internal/abi_handles.h"
#include "managed_api/managed_abi.h"

using namespace xManagedAPI;  // NOLINT: the C functions below are this file's own

extern "C" {

zvk_object* zvk_link_new(const char* text) {
  return new eValueHandle<xRD::eLink>(xRD::eLink(Text(text)));
}

const char* zvk_link_text(zvk_object* link) {
  const xRD::eLink* value = AsValue<xRD::eLink>(link);
  return value == nullptr ? nullptr : value->Link.c_str();
}

const char* zvk_link_service_name(zvk_object* link) {
  const xRD::eLink* value = AsValue<xRD::eLink>(link);
  return value == nullptr ? nullptr : value->ServiceName.c_str();
}

int32_t zvk_link_is_valid(zvk_object* link) {
  const xRD::eLink* value = AsValue<xRD::eLink>(link);
  return value != nullptr && value->IsValid ? 1 : 0;
}

zvk_object* zvk_connection_settings_new(void) {
  return new eValueHandle<xClientWithEmail::eEmailConnectionSettings>();
}

zvk_object* zvk_connection_settings_copy(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  return value == nullptr ? nullptr
                          : new eValueHandle<xClientWithEmail::eEmailConnectionSettings>(*value);
}

const char* zvk_connection_settings_server(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  return value == nullptr ? nullptr : value->Server.c_str();
}

void zvk_connection_settings_set_server(zvk_object* settings, const char* server) {
  if (auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings)) {
    value->Server = Text(server);
  }
}

int32_t zvk_connection_settings_port(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  return value == nullptr ? 0 : value->Port;
}

int32_t zvk_connection_settings_set_port(zvk_object* settings, int32_t port) {
  auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  if (value == nullptr || port < 0 || port > std::numeric_limits<uint16_t>::max()) return 0;
  value->Port = static_cast<uint16_t>(port);
  return 1;
}

int32_t zvk_connection_settings_encryption(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  return value == nullptr ? 0 : static_cast<int32_t>(value->Encryption);
}

void zvk_connection_settings_set_encryption(zvk_object* settings, int32_t encryption) {
  if (auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings)) {
    value->Encryption = static_cast<xEmail::eEncryption>(encryption);
  }
}

int32_t zvk_connection_settings_is_valid(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  return value != nullptr && value->IsValid() ? 1 : 0;
}

zvk_object* zvk_buffer_new(const uint8_t* bytes, int64_t size) {
  if (size < 0 || (bytes == nullptr && size != 0)) return nullptr;
  try {
    return CopyToBuffer(bytes, static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return nullptr;  // no exception crosses into the caller's frames
  }
}

const uint8_t* zvk_buffer_data(zvk_object* buffer) {
  auto* handle = dynamic_cast<eBufferHandle*>(buffer);
  return handle == nullptr ? nullptr : handle->bytes.get();
}

int64_t zvk_buffer_size(zvk_object* buffer) {
  auto* handle = dynamic_cast<eBufferHandle*>(buffer);
  return handle == nullptr ? 0 : static_cast<int64_t>(handle->size);
}

}  // extern "C"
