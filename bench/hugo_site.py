#!/usr/bin/env python3
# Copyright 2026 The bucketpress Authors.
#
# Writes a Hugo site of the articles a bucketpress project exports, for
# bench/run_hugo_compare.sh: one section per mapping, holding the articles
# of its chunk (split_size rows in id order), each an HTML content file with
# its title, date, slug, description and images in its front matter. The
# layouts make what the project's pages hold: the style's head and CSS, the
# article's body and images, ten related articles, the previous and next
# article, and a section page listing the first 20; Hugo adds its sitemap.
#
#   bench/hugo_site.py PROJECT_DIR OUT_DIR

import csv
import json
import os
import re
import sqlite3
import sys

project, out = sys.argv[1], sys.argv[2]
config = json.load(open(os.path.join(project, "config.json")))
split = config["split_size"]
with open(os.path.join(project, "CREATE.csv"), newline="") as f:
    mappings = list(csv.DictReader(f))

# The style's CSS, so that both tools write pages of the same size.
style = open(os.path.join(project, "templates", config.get("template", "modern") + ".gohtml")).read()
css = re.search(r"<style>(.*?)</style>", style, re.S).group(1)

db = sqlite3.connect("file:" + os.path.join(project, "data", "posts.db") + "?mode=ro", uri=True)
rows = db.execute(
    "SELECT keyword, slug, images, ai_title, ai_content, created_at FROM posts "
    "WHERE trim(ai_content) != '' ORDER BY id LIMIT ?", (split * len(mappings),))


def quoted(s):
    return json.dumps(s, ensure_ascii=False)


for i, (keyword, slug, images, title, content, created) in enumerate(rows):
    section = mappings[i // split]["foldering"]
    folder = os.path.join(out, "content", section)
    if i % split == 0:
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "_index.md"), "w") as f:
            f.write("---\ntitle: %s\n---\n" % quoted(mappings[i // split]["name"] + " Ideas"))
    title = title or " ".join(w[:1].upper() + w[1:] for w in keyword.split(" "))
    imgs = json.loads(images or "[]")
    description = re.sub(r"<[^>]*>", "", content.split("</p>", 1)[0])[:160]
    with open(os.path.join(folder, slug + ".html"), "w") as f:
        f.write("---\n")
        f.write("title: %s\n" % quoted(title))
        f.write("slug: %s\n" % quoted(slug))
        f.write("date: %s\n" % quoted(created.replace(" ", "T") + "Z"))
        f.write("description: %s\n" % quoted(description))
        f.write("keywords: [%s]\n" % ", ".join(quoted(w) for w in keyword.split(" ")))
        f.write("images:\n")
        for img in imgs:
            f.write("  - url: %s\n    title: %s\n" % (quoted(img.get("image_url", "")),
                                                     quoted(img.get("title", ""))))
        f.write("---\n")
        f.write(content)

os.makedirs(os.path.join(out, "layouts", "_default"), exist_ok=True)
with open(os.path.join(out, "config.toml"), "w") as f:
    f.write('baseURL = "https://s3.example.com/"\n'
            'disableKinds = ["taxonomy", "term", "RSS"]\n'
            'uglyURLs = true\n'
            '[related]\n  includeNewer = true\n  threshold = 80\n  toLower = false\n'
            '  [[related.indices]]\n    name = "keywords"\n    weight = 100\n')

HEAD = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{ .Title }} | {{ .Site.Title }}</title>
<meta name="description" content="{{ .Description }}">
<link rel="canonical" href="{{ .Permalink }}">
<style>
%s
</style>
</head>
""" % css.replace("{{", "{{ `{{` }}")

with open(os.path.join(out, "layouts", "_default", "single.html"), "w") as f:
    f.write(HEAD + """<body>
<main class="wrap"><article>
<h1 class="title">{{ .Title }}</h1>
<p class="meta"><time datetime="{{ .Date.Format "2006-01-02T15:04:05Z07:00" }}">{{ .Date.Format "January 2, 2006" }}</time></p>
{{ with index .Params.images 0 }}<figure class="hero"><img src="{{ .url }}" alt="{{ .title }}"></figure>{{ end }}
<div class="content">{{ .Content }}
{{ range after 1 .Params.images }}<figure><img src="{{ .url }}" alt="{{ .title }}"><figcaption>{{ .title }}</figcaption></figure>{{ end }}
</div></article>
{{ with .Site.RegularPages.Related . | first 10 }}<section class="related"><h2>You may also like</h2><ul>
{{ range . }}<li><a href="{{ .RelPermalink }}">{{ .Title }}</a></li>{{ end }}</ul></section>{{ end }}
<nav>{{ with .PrevInSection }}<a href="{{ .RelPermalink }}">{{ .Title }}</a>{{ end }}
{{ with .NextInSection }}<a href="{{ .RelPermalink }}">{{ .Title }}</a>{{ end }}</nav>
</main></body></html>
""")
with open(os.path.join(out, "layouts", "_default", "list.html"), "w") as f:
    f.write(HEAD + """<body><main class="wrap"><h1>{{ .Title }}</h1><ul>
{{ range first 20 .Pages }}<li><a href="{{ .RelPermalink }}">{{ .Title }}</a></li>{{ end }}
</ul></main></body></html>
""")
