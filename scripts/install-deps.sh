#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the demo and the tests need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git
  # libraries the code links
  libcrypto++-dev libssl-dev openssl libsqlite3-dev sqlite3
  zlib1g-dev libbz2-dev liblzma-dev libzip-dev
  nlohmann-json3-dev librapidxml-dev
  # the second XML reader of the EWS tests, fuzz target and benchmark
  libxml2-dev
  libmariadb-dev unixodbc-dev
  # internationalised host names (their A-label form)
  libidn2-dev
  libcpprest-dev
  # HTTP over libcurl (HTTP/2); MIME parsing of received mail (libetpan-dev
  # needs the GnuTLS build of libcurl)
  libcurl4-gnutls-dev libnghttp2-dev libetpan-dev
  # database servers and ODBC drivers the database tests run against
  mariadb-server mariadb-client unixodbc libsqliteodbc odbc-mariadb
  # mail servers the mail tests run against (testing/mail_servers.sh), curl to fill mailboxes
  dovecot-imapd dovecot-lmtpd postfix curl
  # the HTTP/2 peer of the HTTP client tests (testing/http_peers.sh)
  nginx
  # Node.js for the storage emulator (Azurite, npm packages of testing/azurite/)
  nodejs
  # tests, fuzzing and benchmarks; stress-ng for the CPU load of scripts/stress.sh
  googletest libgtest-dev libgmock-dev libbenchmark-dev python3 stress-ng
  # the HTTP parser the HTTP decoding benchmark compares with
  python3-h11
  zip unzip 7zip
  clang-19 libclang-rt-19-dev llvm-19
  # the managed layer (C# under Mono) and its tests
  mono-mcs mono-runtime
)
# Debian's npm, unless the machine's Node.js brought its own (a Node.js built
# elsewhere conflicts with Debian's npm package).
command -v npm >/dev/null 2>&1 || packages+=(npm)
export DEBIAN_FRONTEND=noninteractive
# Postfix without a system configuration: it writes no /etc/postfix/main.cf and starts nothing.
echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${packages[@]}"
# The storage emulator and the storage SDK of the storage tests, exactly as
# pinned in testing/azurite/package-lock.json.
(cd "$(dirname "$0")/../testing/azurite" && npm ci --no-audit --no-fund)
