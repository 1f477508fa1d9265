// links: zvk_net
// Feeds arbitrary bytes to the SDL reader of the TLS set-up, with a console
// sink that takes every warning. Errors must arrive as raised errors (a
// false SDLTryRead), never as a crash or an endless loop. Whatever set-up
// was read is written again (through a cipher when it holds key data or a
// pass phrase, as the writer demands) and must read back equal.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zvk_crypto/cryptopp_cipher.h"
#include "fuzz_support.h"
#include "zvk_io/sdl_cipher.h"
#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_net/ssl_setup.h"
#include "zvk_io/stream_memory.h"

namespace {

fuzz_support::QuietConsole g_sink;

std::shared_ptr<eSDLCipher> AesCipher(bool encrypt) {
  const std::string key(32, '\x11');
  const std::string iv(16, '\x22');
  return eSDLCoderCipher::Make(
      std::make_shared<xCrypt::eCipherCoder>(encrypt, xCrypt::kAES, xCrypt::kCBC, key, iv, 0));
}

bool Same(const xNet::eSSLSetupInfo& a, const xNet::eSSLSetupInfo& b) {
  return a.on == b.on && a.method == b.method && a.strong_ciphers_only == b.strong_ciphers_only &&
         a.settings.key_source == b.settings.key_source &&
         a.settings.key_data.Get() == b.settings.key_data.Get() &&
         a.settings.need_certificate == b.settings.need_certificate &&
         a.settings.password.Get() == b.settings.password.Get() && a.server_name == b.server_name &&
         a.ca_file == b.ca_file && a.pin_sha256 == b.pin_sha256;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xConsole::SetOutputInterface(&g_sink);
  const std::string text(reinterpret_cast<const char*>(data), size);

  // A set-up on its own, and one inside a file with a signature.
  xNet::eSSLSetupInfo setup;
  const bool read = SDLTryRead([&] {
    IO::eBufferStream in(text);
    eSDLReader reader(in);
    setup.ReadSDL(reader);
  });
  SDLTryRead([&] {
    IO::eBufferStream in(text);
    eSDLReader reader(in);
    reader.CheckSignature("ssl");
    xNet::eSSLSetupInfo inner;
    inner.ReadSDL(reader);
    reader.Close();
  });

  if (read) {
    // Strings cut at a NUL do not survive the lexer; leave those out.
    const bool has_nul = setup.settings.key_data.Get().find('\0') != std::string::npos ||
                         setup.settings.password.Get().find('\0') != std::string::npos ||
                         setup.server_name.find('\0') != std::string::npos ||
                         setup.ca_file.find('\0') != std::string::npos ||
                         setup.pin_sha256.find('\0') != std::string::npos;
    if (!has_nul) {
      const bool secrets = setup.settings.HoldsSecrets();
      IO::eMemoryStream out(256);
      {
        eSDLWriter writer(out, secrets ? AesCipher(true) : nullptr);
        FUZZ_CHECK(setup.WriteSDL(writer));
        writer.Close();
      }
      const std::string written = out.ToStdString();
      xNet::eSSLSetupInfo back;
      const bool again = SDLTryRead([&] {
        IO::eBufferStream in(written);
        eSDLReader reader(in, secrets ? AesCipher(false) : nullptr);
        back.ReadSDL(reader);
        FUZZ_CHECK(reader.NextToken() == LEX_END);
      });
      FUZZ_CHECK(again);
      FUZZ_CHECK(Same(setup, back));
    }
  }

  xConsole::SetOutputInterface(nullptr);
  return 0;
}
