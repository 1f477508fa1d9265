#!/usr/bin/env bash
# Starts or stops the loopback Graph stand-in of the Graph service tests:
#   graph_standin.sh start DIR   the certificates of gmail_standin.sh (a CA, a
#                                server certificate for 127.0.0.1/localhost,
#                                one for other.example only, one from a CA
#                                nobody trusts), then graph_standin.py; prints
#                                ca=, pid=, port=, wrong_host_port=, untrusted_port=
#   graph_standin.sh stop DIR    stops it.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ZVK_STANDIN_SERVER=graph_standin.py exec bash "$HERE/gmail_standin.sh" "$@"
