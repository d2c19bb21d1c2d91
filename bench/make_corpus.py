#!/usr/bin/env python3
# Copyright 2026 The bucketpress Authors.
#
# Writes a ready project folder for timing whole export runs: config.json,
# CREATE.csv with one row per site, data/posts.db with generated articles,
# templates/ with a page, fallback and index template of realistic size, and
# inject/ with the snippets and scripts. The same seed gives the same corpus.
#
#   bench/make_corpus.py OUT_DIR [--articles 20000] [--sites 4] [--seed 1]
#
# Articles carry 4 to 12 KB of HTML (paragraphs, headings, lists, links),
# 1 to 8 images, and a generated title in 70% of cases.

import argparse
import json
import os
import random
import sqlite3

WORDS = (
    "kitchen modern cabinet island marble light oak brass pendant tile backsplash open shelf "
    "pantry layout warm neutral palette texture linen stone counter sink faucet window garden "
    "bright cozy minimal rustic farmhouse industrial accent wall paint color floor wood herringbone "
    "storage drawer hardware matte black white green navy terracotta ceramic vase plant corner "
    "budget weekend project simple idea design inspiration space small large family dining nook "
    "bench chair stool rug lamp mirror frame gallery art print curtain blind shade café déjà naïve"
).split()

STYLE_TEMPLATE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{htmlEscape .Title}} | {{htmlEscape .SiteName}}</title>
<meta name="description" content="{{htmlEscape .Description}}">
<meta name="author" content="{{htmlEscape .AuthorName}}">
<link rel="canonical" href="{{.Canonical}}">
<meta property="og:title" content="{{htmlEscape .Title}}">
<meta property="og:description" content="{{htmlEscape .Description}}">
<meta property="og:url" content="{{.Canonical}}">
{{if .MainImage}}<meta property="og:image" content="{{.MainImage.ImageURL}}">{{end}}
<script type="application/ld+json">{{.Schema}}</script>
{{.InjectHeader}}
<style>
%(css)s
</style>
</head>
<body class="bg-white text-gray-900">
<header class="site-header"><div class="wrap"><a href="index.html" class="brand">{{.SiteName}}</a>
<nav><a href="index.html">Home</a> <a href="index.html#latest">Latest</a> <a href="index.html#about">About</a></nav></div></header>
<main class="wrap">
<article>
<h1 class="title">{{.Title}}</h1>
<p class="meta">By {{.AuthorName}} &middot; <time datetime="{{.CreatedAt}}">{{.Date}}</time></p>
{{if .MainImage}}<figure class="hero"><img src="{{.MainImage.ImageURL}}" alt="{{htmlEscape .MainImage.Title}}"></figure>{{end}}
<div class="content">
{{if .HasAIBlocks}}{{renderCompleteArticle .AIBlocks (slice .Images 1) .InjectAds "modern"}}{{end}}
</div>
</article>
{{if .HasRelated}}<section class="related"><h2>You may also like</h2><ul>
{{range .RelatedArticles}}<li><a href="{{.Slug}}.html">{{htmlEscape .Title}}</a> <span>{{.Keyword}}</span></li>
{{end}}</ul></section>{{end}}
</main>
<footer class="site-footer"><div class="wrap">{{.InjectFooter}}<p>&copy; {{.SiteName}}</p></div></footer>
</body>
</html>
"""

FALLBACK_TEMPLATE = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{{htmlEscape .Title}}</title>
<link rel="canonical" href="{{.Canonical}}">{{.InjectHeader}}</head>
<body><h1>{{.Title}}</h1>{{.ContentBody}}{{.InjectFooter}}</body></html>
"""

INDEX_TEMPLATE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{{htmlEscape .SiteName}}</title>
<meta name="description" content="{{htmlEscape .Description}}">
<link rel="canonical" href="{{.Canonical}}">
<script type="application/ld+json">{{.Schema}}</script>
{{.InjectHeader}}
<style>
%(css)s
</style>
</head>
<body>
<header class="site-header"><div class="wrap"><a href="index.html" class="brand">{{.SiteName}}</a></div></header>
<main class="wrap"><h1>{{.SiteName}}</h1><p>{{.Description}}</p>
<ul class="grid" id="latest">
{{range .Articles}}<li class="card"><a href="{{.Slug}}.html"><h2>{{htmlEscape .Title}}</h2><p>{{.Keyword}}</p></a></li>
{{end}}</ul></main>
<footer class="site-footer"><div class="wrap">{{.InjectFooter}}</div></footer>
</body>
</html>
"""


def css(rng):
    rules = []
    for i in range(60):
        rules.append(
            ".c%d{margin:%dpx %dpx;padding:%dpx;color:#%06x;font-size:%.2frem;line-height:%.2f}"
            % (i, rng.randint(0, 40), rng.randint(0, 40), rng.randint(0, 24),
               rng.randint(0, 0xFFFFFF), rng.uniform(0.8, 2.2), rng.uniform(1.2, 1.8)))
    return "\n".join(rules)


def sentence(rng, lo=8, hi=22):
    words = [rng.choice(WORDS) for _ in range(rng.randint(lo, hi))]
    words[0] = words[0].capitalize()
    if rng.random() < 0.3:
        i = rng.randrange(len(words))
        words[i] = "<strong>%s</strong>" % words[i]
    if rng.random() < 0.2:
        i = rng.randrange(len(words))
        words[i] = '<a href="https://example.com/%s?ref=1&amp;x=2">%s</a>' % (words[i], words[i])
    return " ".join(words) + "."


def content(rng):
    # Blocks are added until the target is passed; the last one adds at most
    # about 1 KB.
    target = rng.randint(4 * 1024, 11 * 1024)
    parts = []
    size = 0
    while size < target:
        r = rng.random()
        if r < 0.12:
            block = "<h2>%s</h2>\n" % sentence(rng, 3, 7).rstrip(".")
        elif r < 0.2:
            items = "".join("<li>%s</li>" % sentence(rng, 4, 10) for _ in range(rng.randint(3, 6)))
            block = "<ul>%s</ul>\n" % items
        else:
            block = "<p>%s</p>\n" % " ".join(sentence(rng) for _ in range(rng.randint(2, 5)))
        parts.append(block)
        size += len(block.encode())
    return "".join(parts)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--articles", type=int, default=20000)
    ap.add_argument("--sites", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--workers", type=int, default=1)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    out = args.out
    for sub in ("data", "templates", "inject"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)

    split = -(-args.articles // args.sites)
    with open(os.path.join(out, "config.json"), "w") as f:
        json.dump({
            "split_size": split,
            "worker_count": args.workers,
            "template": "modern",
            "export_folder": "export",
            "data_folder": "data",
            "inject_folder": "inject",
            # Seeded related lists: the same corpus gives the same pages on
            # every run, as a re-publish needs.
            "export": {"generate_sitemap": True, "generate_index": True, "related_seed": 1},
            "memory": {"batch_size": 500},
        }, f, indent=2)
    with open(os.path.join(out, "CREATE.csv"), "w") as f:
        f.write("bucket,foldering,name\n")
        for i in range(args.sites):
            f.write("bucket-%d,site%d,Author %d\n" % (i + 1, i + 1, i + 1))

    style_css = css(rng)
    files = {
        "templates/modern.gohtml": STYLE_TEMPLATE % {"css": style_css},
        "templates/article.gohtml": FALLBACK_TEMPLATE,
        "templates/index.gohtml": INDEX_TEMPLATE % {"css": style_css},
        "inject/footer.php": '<div class="footer-links"><a href="#">Privacy</a> <a href="#">Contact</a></div>\n',
        "inject/adsinarticle.php": '<div class="ad"><ins class="adsbygoogle" data-ad-slot="1234"></ins></div>\n',
        "inject/ars.js": "(function(){/* analytics */})();\n",
        "inject/head1.js": "(function(){/* consent */})();\n",
        "inject/head2.js": "(function(){/* ads loader */})();\n",
    }
    for name, text in files.items():
        with open(os.path.join(out, name), "w") as f:
            f.write(text)

    db_path = os.path.join(out, "data", "posts.db")
    if os.path.exists(db_path):
        os.remove(db_path)
    db = sqlite3.connect(db_path)
    db.execute("CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
               "ai_title TEXT, ai_content TEXT, created_at DATETIME)")
    rows = []
    for i in range(1, args.articles + 1):
        keyword = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 5)))
        slug = "%s-%d" % (keyword.replace(" ", "-"), i)
        images = [{"image_url": "https://cdn.example.com/img/%d-%d.jpg" % (i, k),
                   "title": sentence(rng, 3, 8).rstrip(".")}
                  for k in range(rng.randint(1, 8))]
        title = sentence(rng, 5, 10).rstrip(".") if rng.random() < 0.7 else None
        created = "2024-%02d-%02d %02d:%02d:00" % (rng.randint(1, 12), rng.randint(1, 28),
                                                   rng.randint(0, 23), rng.randint(0, 59))
        rows.append((i, keyword, slug, json.dumps(images), title, content(rng), created))
        if len(rows) == 1000:
            db.executemany("INSERT INTO posts VALUES (?,?,?,?,?,?,?)", rows)
            rows = []
    db.executemany("INSERT INTO posts VALUES (?,?,?,?,?,?,?)", rows)
    db.commit()
    db.close()


if __name__ == "__main__":
    main()
