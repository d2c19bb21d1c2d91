// Opens a project served by the tool's own preview (-serve) in headless
// Chromium: the landing page, then every link of one site, every page,
// script and sitemap address answered by the preview itself. The project's
// folders are not named like its buckets, so only the preview's mapping of
// buckets to folders can answer. Then an open page follows edits of its
// template. Run by scripts/browser-test.sh, which sets:
//   PREVIEW_BASE_URL     origin the preview serves at
//   PREVIEW_PROJECT_DIR  the project folder the preview serves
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
  page.on("requestfailed", (req) => {
    // The reload script's event stream stays open until the page goes.
    if (req.url() === `${BASE}/__bucketpress/events` && req.failure()?.errorText === "net::ERR_ABORTED") return;
    problems.push(`failed: ${req.url()} (${req.failure()?.errorText})`);
  });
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

// An open page follows the edits of its template by itself: the test only
// writes the file and waits. Ten edits give the time from the save to the
// page showing it; then a template error shows in the page, with the file
// and the line, and its fix brings the page back.
test("an open page follows the template's edits", { timeout: 300_000 * TIME_SCALE }, async (t) => {
  const project = process.env.PREVIEW_PROJECT_DIR;
  assert.ok(project, "PREVIEW_PROJECT_DIR is not set; run scripts/browser-test.sh");
  const template = path.join(project, "templates", "modern.gohtml");
  const original = fs.readFileSync(template, "utf8");
  assert.ok(original.includes("</h1>"), "the template has a heading to mark");
  const page = await context.newPage();
  try {
    await page.goto(`${BASE}/`, { waitUntil: "load" });
    const index = await page.$eval("a[href$='/index.html']", (a) => a.href);
    await page.goto(index, { waitUntil: "load" });
    const article = await page.$eval(".card a", (a) => a.href);
    await page.goto(article, { waitUntil: "load" });

    const times = [];
    for (let i = 1; i <= 10; ++i) {
      const marker = `live edit ${i}`;
      const started = Date.now();
      fs.writeFileSync(template, original.replace("</h1>", `</h1><p id="bp-live">${marker}</p>`));
      await page.waitForFunction((m) => document.getElementById("bp-live")?.textContent === m,
        marker, { timeout: 2_000 * TIME_SCALE, polling: 20 });
      times.push(Date.now() - started);
    }
    times.sort((a, b) => a - b);
    t.diagnostic(`save to served page: median ${(times[4] + times[5]) / 2} ms of 10 edits ` +
      `(fastest ${times[0]} ms, slowest ${times[9]} ms)`);

    // A field that does not exist: the page shows the error with its place.
    const line = original.slice(0, original.indexOf("</h1>")).split("\n").length;
    fs.writeFileSync(template, original.replace("</h1>", "</h1>{{.NoSuchField}}"));
    await page.waitForFunction(() => document.title === "This page could not be made",
      null, { timeout: 2_000 * TIME_SCALE, polling: 20 });
    const shown = await page.textContent("pre.error");
    assert.match(shown, new RegExp(`template: modern\\.gohtml:${line}:\\d+: .*NoSuchField`));
    assert.ok((await page.textContent(".excerpt .at")).includes("{{.NoSuchField}}"));

    // The fix brings the page back, again without the test's help.
    fs.writeFileSync(template, original);
    await page.waitForFunction(() => document.title !== "This page could not be made" &&
      document.querySelector("h1") !== null && document.getElementById("bp-live") === null,
      null, { timeout: 2_000 * TIME_SCALE, polling: 20 });
  } finally {
    fs.writeFileSync(template, original);
    await page.close();
  }
});
