#!/usr/bin/env python3
"""Puts a build on the demo backend's release shelf under its platform key.

    scripts/shelve.py SHELF_DIR VERSION PLATFORM_KEY FILE

The build is copied into SHELF_DIR/VERSION and named in that version's release.json beside the
builds other platforms already put there, so a Linux package and a Windows installer of the same
version are offered together. Files are moved into place whole: the backend reads the shelf on
every request.
"""
import json
import os
import shutil
import sys


def replace(path, write):
    temporary = os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".tmp-copy")
    write(temporary)
    os.replace(temporary, path)


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: shelve.py SHELF_DIR VERSION PLATFORM_KEY FILE")
    shelf, version, key, build = sys.argv[1:]
    folder = os.path.join(shelf, version)
    os.makedirs(folder, exist_ok=True)
    name = os.path.basename(build)
    replace(os.path.join(folder, name), lambda to: shutil.copyfile(build, to))

    info_path = os.path.join(folder, "release.json")
    info = {}
    if os.path.exists(info_path):
        with open(info_path, encoding="utf-8") as f:
            try:
                info = json.load(f)
            except json.JSONDecodeError:
                info = {}
    if not isinstance(info, dict):
        info = {}
    platforms = info.get("platforms")
    if not isinstance(platforms, dict):
        platforms = {}
    platforms[key] = name
    info.setdefault("notes", "Starvane Companion " + version)
    info["platforms"] = platforms

    def write_info(to):
        with open(to, "w", encoding="utf-8") as f:
            json.dump(info, f, indent=2)
            f.write("\n")

    replace(info_path, write_info)
    print("On the demo backend's release shelf: " + os.path.join(folder, name))


if __name__ == "__main__":
    main()
