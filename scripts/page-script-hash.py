#!/usr/bin/env python3
"""Puts the SHA-256 of the HTML page's script (kPageScript in
report/html_assets.cpp) into kPageScriptHash there, as the page's
Content-Security-Policy needs it. Run after a change to the script."""
import base64
import hashlib
import pathlib
import re

path = pathlib.Path(__file__).resolve().parent.parent / "report" / "html_assets.cpp"
source = path.read_text()
script = re.search(r'kPageScript\[\] = R"\((.*?)\)";', source, re.S).group(1)
digest = base64.b64encode(hashlib.sha256(script.encode()).digest()).decode()
updated = re.sub(r'(kPageScriptHash\[\] = ")sha256-[^"]*"', r'\g<1>sha256-' + digest + '"', source)
if updated != source:
    path.write_text(updated)
print("sha256-" + digest)
