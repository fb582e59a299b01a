#!/usr/bin/env bash
# Runs a Windows program under Wine with the settings every test uses:
# a private prefix (WINEPREFIX, which the caller sets), no debug chatter,
# no prompts for extra components, UTF-8 arguments kept intact.
set -eu
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
exec wine "$@"
