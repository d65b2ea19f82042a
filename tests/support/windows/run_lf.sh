#!/usr/bin/env bash
# Runs a command (a test program under Wine) with the carriage returns taken out of its standard
# output: a Windows program ends its lines with CRLF, and ctest's test discovery reads the list of
# tests line by line, taking the CR as part of each name. The command's exit status is kept.
#
# The output goes through a file, not a pipe: Wine's background processes, started by the first
# program of a session, inherit the program's standard output and would hold a pipe open.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" >"$output"
status=$?
tr -d '\r' <"$output"
exit "$status"
