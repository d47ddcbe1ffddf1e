"""Loads property-list files with Python's plistlib and prints them as one JSON array,
dictionary keys in the order the files hold them."""
import json
import plistlib
import sys

loaded = []
for path in sys.argv[1:]:
    with open(path, "rb") as handle:
        loaded.append(plistlib.load(handle))
print(json.dumps(loaded, ensure_ascii=False))
