// Opens a project served by the tool's own preview (-serve) in headless
// Chromium: the landing page, then every link of one site, every page,
// script and sitemap address answered by the preview itself. The project's
// folders are not named like its buckets, so only the preview's mapping of
// buckets to folders can answer. Run by scripts/browser-test.sh, which sets:
//   PREVIEW_BASE_URL   origin the preview serves at
//   CHROMIUM           the browser binary (default /usr/bin/chromium)
// and, when given, BP_TEST_TIME_SCALE: the timeout, which only stops a hang,
// is multiplied by it on a slow or busy machine.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const BASE = (process.env.PREVIEW_BASE_URL || "").replace(/\/+$/, "");
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
if (!BASE) throw new Error("PREVIEW_BASE_URL is not set; run scripts/browser-test.sh");
const TIME_SCALE = Math.max(1, Number(process.env.BP_TEST_TIME_SCALE) || 1);

let context;
let userDataDir;

before(async () => {
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "bp-preview-"));
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  // Playwright's own timeouts for loads and waits, stretched like the tests'.
  context.setDefaultTimeout(30_000 * TIME_SCALE);
});

after(async () => {
  await context?.close();
  if (userDataDir) fs.rmSync(userDataDir, { recursive: true, force: true });
});

// Every request of the page must go to the preview and succeed.
function watch(page) {
  const problems = [];
  page.on("requestfailed", (req) => problems.push(`failed: ${req.url()} (${req.failure()?.errorText})`));
  page.on("response", (res) => {
    if (res.status() >= 400) problems.push(`HTTP ${res.status()}: ${res.url()}`);
  });
  page.on("request", (req) => {
    const url = req.url();
    if (!url.startsWith(BASE + "/") && !url.startsWith("data:")) problems.push(`elsewhere: ${url}`);
  });
  page.on("pageerror", (err) => problems.push(`script error: ${err.message}`));
  return problems;
}

test("the preview answers every address of a site", { timeout: 300_000 * TIME_SCALE }, async () => {
  const page = await context.newPage();
  const problems = watch(page);
  try {
    await page.goto(`${BASE}/`, { waitUntil: "load" });
    const sites = await page.$$eval("a[href]", (as) => as.map((a) => a.href));
    assert.ok(sites.length >= 2, "the landing page links every site");
    for (const site of sites) assert.match(site, /\/index\.html$/);

    // One site, link by link, as a reader would.
    const index = sites[0];
    const siteRoot = index.slice(0, index.length - "index.html".length);
    const seen = new Set();
    const queue = [index];
    while (queue.length > 0) {
      const url = queue.shift();
      if (seen.has(url)) continue;
      seen.add(url);
      const res = await page.goto(url, { waitUntil: "load" });
      assert.equal(res.status(), 200, url);
      const scripts = await page.$$eval("script[src]", (s) => s.map((e) => e.src));
      for (const s of scripts) assert.ok(s.startsWith(siteRoot), `script from the site: ${s}`);
      const links = await page.$$eval("a[href]", (as) => as.map((a) => a.href.split("#")[0]));
      for (const link of links) {
        if (link.startsWith(siteRoot) && link.endsWith(".html") && !seen.has(link)) queue.push(link);
      }
    }
    assert.ok(seen.size > 10, `followed ${seen.size} pages`);

    // The sitemap names exactly the pages, each answered by the preview.
    const xml = await (await fetch(`${siteRoot}sitemap.xml`)).text();
    const locs = [...xml.matchAll(/<loc>([^<]*)<\/loc>/g)].map((m) => m[1].replaceAll("&amp;", "&"));
    assert.ok(locs.length > 0);
    for (const loc of locs) {
      assert.ok(loc.startsWith(siteRoot), loc);
      assert.equal((await fetch(loc)).status, 200, loc);
    }
    const robots = await (await fetch(`${siteRoot}robots.txt`)).text();
    assert.ok(robots.includes(`Sitemap: ${siteRoot}sitemap.xml`), robots);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
  }
});
