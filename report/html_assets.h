// The style and script every HTML page carries, the same in each.
#pragma once

extern const char kPageStyle[];
extern const char kPageScript[];

// Only the page's own script may run: its hash (SHA-256, base64) goes into
// the page's Content-Security-Policy. After a change to the script,
// scripts/page-script-hash.py puts the new one in (the browser tests fail
// until then).
extern const char kPageScriptHash[];
