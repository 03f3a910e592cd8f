#!/usr/bin/env python3
"""Lets groff break a Japanese manual page's lines between any two characters.

groff breaks lines at spaces only, and Japanese has none: each Japanese character gets a
zero-width break point (\\:) after it, and a line that ends in Japanese runs on into the next
without the space a line end would make.
  breakable.py IN OUT
"""
import re
import sys

JAPANESE = "[\u3000-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uff00-\uffef]"

lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
out = []
for i, line in enumerate(lines):
    text = re.sub(f"({JAPANESE})", r"\1\\:", line)
    following = lines[i + 1] if i + 1 < len(lines) else ""
    if (not line.startswith(".") and re.search(f"{JAPANESE}$", line) and following
            and not following.startswith(".") and re.match(JAPANESE, following)):
        text += "\\c"
    out.append(text)
# Left-aligned: a line without spaces cannot be stretched to the margin.
out.insert(1, ".ad l")
open(sys.argv[2], "w", encoding="utf-8").write("\n".join(out))
