#!/usr/bin/env python3
"""Writes a landing page, index.html, at the top of the demo's export folder.

The page links to every site the demo exported, grouped by style, so that one
address opens the whole demo in a browser. It is not part of any site: each
site folder holds its own index.html, written by the tool.

Usage: make_landing.py PROJECT_FOLDER STYLE=MAPPING_FILE...
"""

import csv
import html
import json
import os
import re
import sys

DESCRIPTIONS = {
    "modern": "The default style: one clean reading column with generous type.",
    "bento": "The page as a grid of rounded tiles for the title, the facts and the links.",
    "gallery": "Pictures first: a full-width lead picture and a contact sheet at the end.",
    "cyberpunk": "Neon on near-black with monospace labels; pictures light up on hover.",
    "pinterest": "A pinned card with the first picture beside the title, and a wall of cards.",
    "monochrome": "Black ink on white paper, set like a weekend magazine.",
    "glassmorphism": "Frosted panels floating over a deep, colourful background.",
    "high-contrast": "Large type, strong contrast and a clear focus ring for every reader.",
}

PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>bucketpress demo</title>
<link rel="icon" href="data:,">
<style>
*{{box-sizing:border-box}}
body{{margin:0;background:#f5f5f4;color:#1c1917;font:400 1rem/1.6 Inter,system-ui,-apple-system,"Segoe UI",Roboto,Arial,"Liberation Sans",sans-serif}}
header{{background:#1c1917;color:#fafaf9}}
.inner{{max-width:1040px;margin:0 auto;padding:2.5rem 1.25rem}}
h1{{margin:0 0 .5rem;font-size:2.4rem;letter-spacing:-.02em}}
header p{{margin:0;color:#d6d3d1;max-width:44rem}}
code{{background:rgba(0,0,0,.08);padding:.1rem .35rem;border-radius:.3rem;font-size:.9em}}
header code{{background:rgba(255,255,255,.12)}}
.styles{{display:grid;grid-template-columns:repeat(auto-fill,minmax(300px,1fr));gap:1rem}}
.style{{background:#fff;border:1px solid #e7e5e4;border-radius:1rem;padding:1.3rem 1.4rem}}
.style h2{{margin:0;font-size:1.2rem}}
.style p{{margin:.3rem 0 1rem;color:#57534e;font-size:.95rem}}
.style ul{{list-style:none;margin:0;padding:0;display:flex;flex-wrap:wrap;gap:.5rem}}
.style a{{display:inline-block;padding:.4rem .8rem;border-radius:999px;background:#f5f5f4;border:1px solid #e7e5e4;color:#1c1917;text-decoration:none;font-size:.9rem}}
.style a:hover{{background:#1c1917;color:#fff}}
.style a small{{color:#78716c;margin-left:.3rem}}
.style a:hover small{{color:#d6d3d1}}
.style h2 em{{font-style:normal;font-weight:400;color:#78716c;font-size:.9rem;margin-left:.4rem}}
</style>
</head>
<body>
<header><div class="inner">
<h1>bucketpress demo</h1>
<p>{count} sites exported from <code>examples/demo</code>: the same {articles} sample articles in every
style the tool knows, one site per row of each mapping file. Each site is a folder of static pages,
as it would be served from its storage bucket.</p>
</div></header>
<main class="inner">
<div class="styles">
{sections}
</div>
</main>
</body>
</html>
"""


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    project = argv[1]
    with open(os.path.join(project, "config.json"), encoding="utf-8") as f:
        config = json.load(f)
    export = os.path.join(project, config.get("export_folder") or ".")
    sections = []
    count = 0
    articles = 0
    default = config.get("template") or "modern"
    # The configured style first, then the others in the order given.
    args = sorted(argv[2:], key=lambda a: a.split("=", 1)[0] != default)
    for arg in args:
        style, mapping = arg.split("=", 1)
        with open(os.path.join(project, mapping), encoding="utf-8", newline="") as f:
            rows = list(csv.DictReader(f))
        links = []
        for row in rows:
            row = {k.strip().lower(): (v or "").strip() for k, v in row.items()}
            folder = row["foldering"]
            if not os.path.exists(os.path.join(export, folder, "index.html")):
                continue
            count += 1
            if not sections:
                # Article pages only: not the index page, nor the listing
                # pages after it (page-2.html, ...).
                articles += sum(1 for name in os.listdir(os.path.join(export, folder))
                                if name.endswith(".html") and name != "index.html"
                                and not re.fullmatch(r"page-\d+\.html", name))
            links.append(f'<li><a href="{html.escape(folder)}/index.html">'
                         f'{html.escape(row["name"])} Ideas<small>{html.escape(folder)}</small>'
                         f'</a></li>')
        note = "<em>the default</em>" if style == default else ""
        sections.append(f'<section class="style"><h2>{html.escape(style)}{note}</h2>'
                        f'<p>{html.escape(DESCRIPTIONS.get(style, ""))}</p>'
                        f'<ul>{"".join(links)}</ul></section>')
    page = PAGE.format(count=count, articles=articles, sections="\n".join(sections))
    with open(os.path.join(export, "index.html"), "w", encoding="utf-8") as f:
        f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
