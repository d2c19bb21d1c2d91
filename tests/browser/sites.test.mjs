// Opens the exported demo sites in headless Chromium and checks them as a
// reader's browser sees them. Run by scripts/browser-test.sh, which exports
// the demo, serves the export folder on loopback and sets:
//   DEMO_BASE_URL        origin the export folder is served at
//   DEMO_EXPORT_DIR      the export folder on disk
//   DEMO_SCREENSHOT_DIR  where the screenshots go
//   CHROMIUM             the browser binary (default /usr/bin/chromium)
// and, when given, SCAN_ALL, SCAN_SAMPLE, SCAN_SEED and BP_TEST_TIME_SCALE
// (see below).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { HtmlValidate } from "html-validate";
import { decode, pickPages, seededRandom } from "./scan-pages.mjs";

const BASE = required("DEMO_BASE_URL").replace(/\/+$/, "");
const OUT = required("DEMO_EXPORT_DIR");
const SHOTS = required("DEMO_SCREENSHOT_DIR");
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
// The layout scan: every page with SCAN_ALL=1, else picked pages and
// SCAN_SAMPLE random ones per site, drawn with SCAN_SEED (random when unset;
// the test prints it).
const SCAN_ALL = process.env.SCAN_ALL === "1";
const SCAN_SAMPLE = Number(process.env.SCAN_SAMPLE || 4);
const SCAN_SEED = process.env.SCAN_SEED ? Number(process.env.SCAN_SEED) >>> 0
  : Math.floor(Math.random() * 2 ** 31);
// Timeouts only stop a hang: each is several times what its test takes on a
// quiet machine, times BP_TEST_TIME_SCALE for a slow or busy one.
const limit = (ms) => ms * Math.max(1, Number(process.env.BP_TEST_TIME_SCALE) || 1);

// Every style the demo ships, and the site folder checked page by page for
// each. The fallback site is exported with a style that has no template file,
// so its pages come from article.gohtml.
const STYLES = ["modern", "bento", "gallery", "cyberpunk", "pinterest", "monochrome",
  "glassmorphism", "high-contrast", "fallback"];
// The article followed from each index page: its slug holds an ampersand and
// its title quotes and an ampersand, so links and escaping are both tested.
const ARTICLE_SLUG = "bed-&-breakfast-guest-bedroom";

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run scripts/browser-test.sh`);
  return value;
}

let context;
let userDataDir;

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "bp-chromium-"));
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    viewport: { width: 1280, height: 900 },
  });
  // Playwright's own timeouts for loads and waits, stretched like the tests'.
  context.setDefaultTimeout(limit(30_000));
});

after(async () => {
  await context?.close();
  if (userDataDir) fs.rmSync(userDataDir, { recursive: true, force: true });
});

// Records everything that would show a reader a broken page: console errors,
// script exceptions, failed or refused requests, and requests that leave the
// served origin (the pages must need no network).
function watch(page) {
  const problems = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console error: ${msg.text()}`);
  });
  page.on("pageerror", (err) => problems.push(`script error: ${err.message}`));
  page.on("requestfailed", (req) =>
    problems.push(`request failed: ${short(req.url())} (${req.failure()?.errorText})`));
  page.on("response", (res) => {
    if (res.status() >= 400) problems.push(`HTTP ${res.status()}: ${short(res.url())}`);
  });
  page.on("request", (req) => {
    const url = req.url();
    if (!url.startsWith(BASE + "/") && !url.startsWith("data:")) {
      problems.push(`request outside the site: ${short(url)}`);
    }
  });
  return problems;
}

function short(url) {
  return url.length > 120 ? url.slice(0, 117) + "..." : url;
}

async function status(url) {
  const res = await fetch(url, { redirect: "manual" });
  await res.arrayBuffer();
  return res.status;
}

// Fetches every address, a few at a time; returns those not answered with 200.
async function unresolved(urls) {
  const bad = [];
  const queue = [...urls];
  const worker = async () => {
    for (let url = queue.shift(); url !== undefined; url = queue.shift()) {
      const code = await status(url);
      if (code !== 200) bad.push(`${code} ${url}`);
    }
  };
  await Promise.all(Array.from({ length: 6 }, worker));
  return bad;
}

// What every page must satisfy: parseable JSON-LD, a canonical address that
// names the page and resolves, every picture decoded, every link on the
// site resolving.
async function checkPage(page) {
  const ld = await page.$$eval('script[type="application/ld+json"]',
    (els) => els.map((e) => e.textContent));
  assert.equal(ld.length, 1, "one JSON-LD block");
  const data = JSON.parse(ld[0]);
  assert.equal(data["@context"], "https://schema.org");

  const canonical = await page.getAttribute('link[rel="canonical"]', "href");
  assert.equal(new URL(canonical).href, page.url(), "canonical address names the page");
  assert.equal(await status(canonical), 200, "canonical address resolves");

  await page.evaluate(() => document.querySelectorAll("img[loading=lazy]")
    .forEach((img) => { img.loading = "eager"; }));
  const broken = await page.evaluate(() => Promise.all([...document.images].map(
    (img) => img.decode().then(() => null, () => img.src.slice(0, 80)))));
  assert.deepEqual(broken.filter(Boolean), [], "every picture shows");

  const links = await page.$$eval("a[href]", (as) => as.map((a) => a.href));
  const local = [...new Set(links.map((l) => l.split("#")[0]))].filter((l) => l.startsWith(BASE));
  assert.deepEqual(await unresolved(local), [], "every link resolves");
  return data;
}

const WIDE = { width: 1280, height: 900 };
const PHONE = { width: 390, height: 844 };

// What makes a page look broken on a screen of the current size: a page
// wider than the screen, an element whose content is cut off or that sticks
// out of the screen, a picture shown in grey (its caption may name its
// colours, in every style), an advertisement right under
// a heading, a reading time that wraps, a gap of more than 40px above a
// picture in the article.
async function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const HEADINGS = "h1,h2,h3,h4,h5,h6";
    const headingOnly = (el) => {
      const h = el.matches(HEADINGS) ? el : el.querySelector(HEADINGS);
      return h !== null && h.textContent.trim() === el.textContent.trim();
    };
    const name = (el) => el.tagName.toLowerCase() +
      (typeof el.className === "string" && el.className.trim() ? "." + el.className.trim().split(/\s+/).join(".") : "");
    const overflow = document.documentElement.scrollWidth - window.innerWidth;
    if (overflow > 0) faults.push(`page is ${overflow}px wider than the screen`);
    for (const el of document.body.querySelectorAll("*")) {
      const cs = getComputedStyle(el);
      if (cs.display === "none" || cs.visibility === "hidden" || el.closest(".skip-link")) continue;
      if ((cs.overflowX === "hidden" || cs.overflowX === "clip") && el.scrollWidth > el.clientWidth + 1) {
        faults.push(`${name(el)} is cut off: ${el.scrollWidth}px of content in ${el.clientWidth}px`);
      }
      const r = el.getBoundingClientRect();
      if (r.width > 0 && (r.left < -1 || r.right > window.innerWidth + 1)) {
        faults.push(`${name(el)} sticks out of the screen (${Math.round(r.left)}..${Math.round(r.right)})`);
      }
    }
    for (const img of document.images) {
      if (/grayscale\((1|100%)\)/.test(getComputedStyle(img).filter)) faults.push(`picture in grey: ${img.alt}`);
    }
    for (const ad of document.querySelectorAll(".ad-slot")) {
      const prev = ad.previousElementSibling;
      if (prev && headingOnly(prev)) faults.push(`advertisement right under "${prev.textContent.trim()}"`);
    }
    for (const el of document.querySelectorAll("[data-reading-time]")) {
      // Pieces of one line may come as several boxes; a second line has its own top.
      const lines = new Set([...el.getClientRects()].filter((r) => r.width > 1).map((r) => Math.round(r.top)));
      if (lines.size > 1) faults.push(`"${el.textContent}" wraps`);
    }
    for (const fig of document.querySelectorAll(".article-body figure")) {
      const prev = fig.previousElementSibling;
      if (!prev) continue;
      const gap = fig.getBoundingClientRect().top - prev.getBoundingClientRect().bottom;
      if (gap > 40) faults.push(`${Math.round(gap)}px gap above the picture "${fig.textContent.trim()}"`);
    }
    return faults;
  });
}

// Checks the page at both screen sizes; leaves it at the wide one.
async function checkLayout(page, style, what) {
  for (const size of [WIDE, PHONE]) {
    await page.setViewportSize(size);
    assert.deepEqual(await layoutFaults(page), [], `${style} ${what} at ${size.width}px`);
  }
  await page.setViewportSize(WIDE);
}

const bodyBackground = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

describe("demo sites in Chromium", () => {
  for (const style of STYLES) {
    test(`${style}: index page, an article, its related links`, { timeout: limit(120_000) }, async () => {
      const site = `${style}-home`;
      const page = await context.newPage();
      const problems = watch(page);
      try {
        const res = await page.goto(`${BASE}/${site}/index.html`, { waitUntil: "load" });
        assert.equal(res.status(), 200);
        const index = await checkPage(page);
        assert.equal(index["@type"], "CollectionPage");
        const siteName = (await page.textContent("h1")).trim();
        assert.equal(index.name, siteName, "JSON-LD and page agree on the name");
        // The cards show their articles' pictures, no two the same.
        const thumbs = await page.$$eval(".cards img", (imgs) => imgs.map((i) => i.src));
        assert.ok(thumbs.length >= 10, "the index shows the articles' pictures");
        assert.equal(new Set(thumbs).size, thumbs.length, "every card has a picture of its own");
        await checkLayout(page, style, "index page");
        const indexBackground = await bodyBackground(page);
        if (style === "modern") await page.screenshot({ path: path.join(SHOTS, "index.png") });
        if (style !== "fallback") {
          await page.setViewportSize(PHONE);
          await page.screenshot({ path: path.join(SHOTS, `index-${style}-phone.png`) });
          await page.setViewportSize(WIDE);
        }

        // Follow the link the way a reader does.
        const link = page.locator(`a[href="${ARTICLE_SLUG}.html"]`);
        assert.equal(await link.count(), 1, "the index lists the article");
        await Promise.all([page.waitForURL(`**/${site}/*.html`), link.click()]);
        await page.waitForLoadState("load");
        assert.equal(decodeURIComponent(new URL(page.url()).pathname),
          `/${site}/${ARTICLE_SLUG}.html`);

        const article = await checkPage(page);
        assert.equal(article["@type"], "Article");
        const heading = (await page.textContent("h1")).trim();
        assert.equal(article.headline, heading, "JSON-LD headline is the page's heading");
        assert.match(await page.title(), /"Book"/, "title shows its quotes unescaped");

        // The demo's head scripts ran (head2.js fills in the reading time).
        await page.waitForFunction(() =>
          [...document.querySelectorAll("[data-reading-time]")].some((e) => /min read/.test(e.textContent)));

        const related = await page.$$eval(".related a[href]", (as) => as.map((a) => a.href));
        assert.ok(related.length > 0, "related links are listed");
        assert.deepEqual(await unresolved(related), [], "related links resolve");
        assert.ok(await page.locator(".related a img").count() > 0, "related links show pictures");
        // The index page is in the article's style, not a design of its own.
        assert.equal(await bodyBackground(page), indexBackground, "index and article share the look");
        await checkLayout(page, style, "article");
        if (style === "glassmorphism") {
          // The top bar keeps the same margins as the cards below it.
          await page.setViewportSize(PHONE);
          const lefts = await page.evaluate(() => [".topbar", ".article-header"].map(
            (s) => Math.round(document.querySelector(s).getBoundingClientRect().left)));
          assert.equal(lefts[0], lefts[1], "top bar and cards line up on a phone");
          await page.setViewportSize(WIDE);
        }
        if (style === "bento") {
          // Halfway down the article the sidebar is still in view.
          const inView = await page.evaluate(() => {
            window.scrollTo(0, document.documentElement.scrollHeight / 2);
            const r = document.querySelector(".side").getBoundingClientRect();
            window.scrollTo(0, 0);
            return r.bottom > 0 && r.top < window.innerHeight;
          });
          assert.ok(inView, "the sidebar follows the article");
        }

        await page.mouse.move(0, 0);  // no hover effect from the click
        await page.screenshot({ path: path.join(SHOTS, `${style}.png`), fullPage: true,
          clip: { x: 0, y: 0, width: 1280, height: 1500 } });

        // Narrow screens: nothing wider than the viewport.
        await page.setViewportSize({ width: 390, height: 844 });
        const overflow = await page.evaluate(() =>
          document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `page is ${overflow}px wider than a phone screen`);

        assert.deepEqual(problems, [], "no console error and no failed request");
      } finally {
        await page.close();
      }
    });
  }

  test("landing page links to every site", { timeout: limit(60_000) }, async () => {
    const page = await context.newPage();
    const problems = watch(page);
    try {
      await page.goto(`${BASE}/index.html`, { waitUntil: "load" });
      const links = await page.$$eval("a[href]", (as) => as.map((a) => a.href));
      for (const style of STYLES.filter((s) => s !== "fallback")) {
        assert.ok(links.some((l) => l.includes(`/${style}-home/`)), `landing links ${style}`);
      }
      assert.deepEqual(await unresolved(links), []);
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
});

// What a reader sees on every page of every site, at a phone's width and a
// desktop's: no page wider than the screen, no text cut off by its box, and
// body text and captions at least 4.5:1 against what is behind them.
async function readingFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const overflow = document.documentElement.scrollWidth - window.innerWidth;
    if (overflow > 0) faults.push(`page is ${overflow}px wider than the screen`);
    const name = (el) => el.tagName.toLowerCase() +
      (typeof el.className === "string" && el.className.trim() ? "." + el.className.trim().split(/\s+/)[0] : "");
    // The colour behind an element: its own background and its ancestors'
    // painted over the page's white, alpha blended.
    const parse = (c) => {
      const m = c.match(/rgba?\(([^)]+)\)/);
      if (!m) return null;
      const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
      return [r, g, b, a];
    };
    const blend = (top, under) => top.slice(0, 3).map((v, i) => v * top[3] + under[i] * (1 - top[3]));
    const behind = (el) => {
      const layers = [];
      for (let e = el; e; e = e.parentElement) {
        const bg = parse(getComputedStyle(e).backgroundColor);
        if (bg && bg[3] > 0) layers.push(bg);
        if (bg && bg[3] >= 1) break;
      }
      let colour = [255, 255, 255];
      for (const layer of layers.reverse()) colour = blend(layer, colour);
      return colour;
    };
    const luminance = (rgb) => {
      const [r, g, b] = rgb.map((v) => {
        v /= 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ratio = (a, b) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const TEXT = ".article-body p, .article-body li, .article-body td, .article-body th, " +
      ".article-body blockquote, figcaption, .caption, .card p, .card h2, .card h3, .byline";
    for (const el of document.querySelectorAll(TEXT)) {
      const cs = getComputedStyle(el);
      if (cs.display === "none" || cs.visibility === "hidden" || !el.textContent.trim()) continue;
      // A picture or a gradient behind the text: its colour is not one value.
      let pictured = false;
      for (let e = el; e; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (s.backgroundImage !== "none" && !s.backgroundImage.startsWith("repeating-linear-gradient")) { pictured = true; break; }
        const bg = parse(s.backgroundColor);
        if (bg && bg[3] >= 1) break;
      }
      if (pictured) continue;
      const fg = parse(cs.color);
      if (!fg) continue;
      const back = behind(el);
      const opacity = Number(cs.opacity);
      const shown = blend([...fg.slice(0, 3), fg[3] * opacity], back);
      const size = parseFloat(cs.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(cs.fontWeight) >= 700);
      const r = ratio(shown, back);
      if (r < (large ? 3 : 4.5)) faults.push(`${name(el)} "${el.textContent.trim().slice(0, 30)}" has contrast ${r.toFixed(2)}`);
    }
    for (const el of document.body.querySelectorAll("*")) {
      const cs = getComputedStyle(el);
      if (cs.display === "none" || cs.visibility === "hidden") continue;
      if ((cs.overflowX === "hidden" || cs.overflowX === "clip") && el.scrollWidth > el.clientWidth + 1 &&
          el.textContent.trim()) {
        faults.push(`${name(el)} cuts its text: ${el.scrollWidth}px in ${el.clientWidth}px`);
      }
      if (cs.textOverflow === "ellipsis" && el.scrollWidth > el.clientWidth + 1) {
        faults.push(`${name(el)} cuts its text with an ellipsis`);
      }
    }
    return faults;
  });
}

describe("pages of every site", () => {
  const sites = fs.readdirSync(OUT, { withFileTypes: true })
    .filter((d) => d.isDirectory() && !d.name.startsWith(".")).map((d) => d.name).sort();

  // Every page with SCAN_ALL=1, else the pages whose content tends to break
  // a layout (see scan-pages.mjs) and a random sample of each site.
  const random = seededRandom(SCAN_SEED);
  const pages = sites.flatMap((site) => {
    const files = SCAN_ALL
      ? fs.readdirSync(path.join(OUT, site)).filter((f) => f.endsWith(".html")).sort()
        .map((file) => ({ file, why: "" }))
      : pickPages(OUT, BASE, site, random, SCAN_SAMPLE);
    return files.map(({ file, why }) => ({ url: `${site}/${encodeURIComponent(file)}`, why }));
  });
  const scope = SCAN_ALL ? "every page" : `picked pages and ${SCAN_SAMPLE} random ones per site, seed ${SCAN_SEED}`;

  const timeout = limit(SCAN_ALL ? 3_600_000 : 600_000);
  test(`read on a phone and on a desktop (${scope})`, { timeout }, async (t) => {
    t.diagnostic(`${pages.length} pages of ${sites.length} sites; ` + (SCAN_ALL
      ? "every page"
      : `SCAN_SEED=${SCAN_SEED} scripts/browser-test.sh draws the same sample, --all scans every page`));
    const faults = [];
    // One page per screen size, side by side: each loads every page once.
    const scan = async (size) => {
      const page = await context.newPage();
      await page.setViewportSize(size);
      try {
        for (const { url, why } of pages) {
          await page.goto(`${BASE}/${url}`, { waitUntil: "domcontentloaded" });
          for (const fault of await readingFaults(page)) {
            faults.push(`${url}${why ? ` (${why})` : ""} at ${size.width}px: ${fault}`);
          }
        }
      } finally {
        await page.close();
      }
    };
    await Promise.all([scan(PHONE), scan(WIDE)]);
    assert.ok(pages.length > sites.length * (SCAN_ALL ? 50 : 8), `scanned ${pages.length} pages`);
    faults.sort();
    assert.deepEqual(faults.slice(0, 40), [], `${faults.length} faults`);
  });
});

describe("every site's files", () => {
  // Every folder but the tool's own state (.bucketpress, the manifests).
  const sites = fs.readdirSync(OUT, { withFileTypes: true })
    .filter((d) => d.isDirectory() && !d.name.startsWith(".")).map((d) => d.name).sort();

  test("every sitemap entry resolves", { timeout: limit(300_000) }, async () => {
    assert.ok(sites.length >= STYLES.length * 1, "the sites were exported");
    for (const site of sites) {
      const res = await fetch(`${BASE}/${site}/sitemap.xml`);
      assert.equal(res.status, 200, `${site}/sitemap.xml`);
      const xml = await res.text();
      const locs = [...xml.matchAll(/<loc>([^<]*)<\/loc>/g)].map((m) => decode(m[1]));
      const pages = fs.readdirSync(path.join(OUT, site))
        .filter((f) => f.endsWith(".html") && f !== "index.html");
      assert.equal(locs.length, pages.length, `${site}: one sitemap entry per page`);
      for (const loc of locs) assert.ok(loc.startsWith(`${BASE}/${site}/`), loc);
      assert.deepEqual(await unresolved(locs), [], `${site}: sitemap entries resolve`);

      const robots = await (await fetch(`${BASE}/${site}/robots.txt`)).text();
      assert.match(robots, new RegExp(`^Sitemap: ${BASE}/${site}/sitemap\\.xml$`, "m"));
    }
  });

  test("every page is valid HTML", { timeout: limit(600_000) }, async () => {
    const validator = new HtmlValidate({ extends: ["html-validate:standard"] });
    const errors = [];
    const files = ["index.html", ...sites.flatMap((site) => fs.readdirSync(path.join(OUT, site))
      .filter((f) => f.endsWith(".html")).map((f) => path.join(site, f)))];
    for (const file of files) {
      const report = await validator.validateString(fs.readFileSync(path.join(OUT, file), "utf8"));
      for (const result of report.results) {
        for (const m of result.messages) errors.push(`${file}:${m.line}:${m.column} ${m.ruleId}: ${m.message}`);
      }
    }
    assert.deepEqual(errors.slice(0, 20), [], `${errors.length} validation errors`);
  });
});
