#!/usr/bin/env python3
"""Crawls exported sites as a search engine's crawler would: from each site's
index.html through the links of its pages only (no sitemap), and fails when a
page of the site folder cannot be reached within a number of clicks.

  crawl_sites.py PROJECT MAPPING_FILE... [--clicks N]

PROJECT is a project folder that has been exported; its config.json gives the
storage endpoint and the export folder, and each mapping file (relative to
PROJECT) the sites: a link is followed when it points into the site's bucket
address and names a page of its folder. Prints one line per site; exits 1
when a page is missed or lies deeper than N clicks (default 3).
"""
import argparse
import csv
import json
import os
import sys
import urllib.parse
from collections import deque
from html.parser import HTMLParser


class Links(HTMLParser):
    def __init__(self):
        super().__init__()
        self.hrefs = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            for name, value in attrs:
                if name == "href" and value:
                    self.hrefs.append(value)


def crawl(folder, base, clicks):
    """Pages of `folder` (served at `base`) by their depth from index.html."""
    def file_of(url):
        url = urllib.parse.urldefrag(url)[0].split("?", 1)[0]
        if not url.startswith(base + "/"):
            return None
        rel = urllib.parse.unquote(url[len(base) + 1:])
        path = os.path.normpath(os.path.join(folder, rel))
        if not path.startswith(folder + os.sep) or not path.endswith(".html"):
            return None
        return path if os.path.isfile(path) else None

    start = os.path.join(folder, "index.html")
    depth = {start: 0}
    queue = deque([(start, base + "/index.html")])
    while queue:
        path, url = queue.popleft()
        if depth[path] >= clicks:
            continue
        parser = Links()
        with open(path, encoding="utf-8", errors="replace") as f:
            parser.feed(f.read())
        for href in parser.hrefs:
            target_url = urllib.parse.urljoin(url, href)
            target = file_of(target_url)
            if target is not None and target not in depth:
                depth[target] = depth[path] + 1
                queue.append((target, target_url))
    return depth


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("project")
    ap.add_argument("mappings", nargs="+")
    ap.add_argument("--clicks", type=int, default=3)
    args = ap.parse_args()
    project = os.path.abspath(args.project)
    with open(os.path.join(project, "config.json"), encoding="utf-8") as f:
        config = json.load(f)
    endpoint = (config.get("storage_endpoint") or "").rstrip("/")
    out = os.path.join(project, config.get("export_folder") or ".")
    failed = False
    for mapping in args.mappings:
        with open(os.path.join(project, mapping), encoding="utf-8-sig", newline="") as f:
            rows = list(csv.DictReader(f))
        for row in rows:
            folder = os.path.normpath(os.path.join(out, row["foldering"]))
            base = f"{endpoint}/{row['bucket']}".rstrip("/")
            pages = sorted(
                os.path.join(root, name)
                for root, _, names in os.walk(folder)
                for name in names
                if name.endswith(".html"))
            if not pages:
                continue  # a mapping that got no articles
            depth = crawl(folder, base, args.clicks)
            missed = [p for p in pages if p not in depth]
            deepest = max(depth.values())
            if missed:
                failed = True
                print(f"crawl: {row['foldering']}: {len(missed)} of {len(pages)} pages not reached "
                      f"within {args.clicks} clicks of index.html, e.g. "
                      f"{os.path.relpath(missed[0], folder)}")
            else:
                print(f"crawl: {row['foldering']}: all {len(pages)} pages reached, the deepest "
                      f"{deepest} clicks from index.html")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
