#!/usr/bin/env python3
"""Exits 0 when a models folder holds every Engine 1.0 file of an engine manifest under its digest
(<folder>/<sha256>/<name>), as a regular file with the manifest's size and SHA-256; otherwise names the first
file that is missing or wrong.
    models_hold_the_set.py <engine.json> <models folder>"""
import hashlib
import json
import os
import sys


def main(manifest_path, folder):
    with open(manifest_path, encoding="utf-8") as stream:
        manifest = json.load(stream)
    for entry in manifest["singleModels"]:
        digest = entry["sha256"].lower()
        file = os.path.join(folder, digest, entry["path"].split("/")[-1])
        if os.path.islink(file) or not os.path.isfile(file):
            return f"{file} is missing"
        with open(file, "rb") as stream:
            if os.path.getsize(file) != entry["size"] or hashlib.sha256(stream.read()).hexdigest() != digest:
                return f"{file} is not the model it is named after"
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
