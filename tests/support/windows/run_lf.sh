#!/usr/bin/env bash
# Runs a command (a test program under Wine) with the carriage returns taken out of its standard
# output: a Windows program ends its lines with CRLF, and ctest's test discovery reads the list of
# tests line by line, taking the CR as part of each name. The command's exit status is kept.
set -o pipefail
"$@" | tr -d '\r'
