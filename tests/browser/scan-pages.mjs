// Picks the pages of an exported site that a layout scan must see. The
// templates are per style, so every site's pages share their markup; what
// breaks a layout is the content: the longest title, the longest word, the
// table with the most columns and the one that needs the most width, the
// most pictures, no picture at all, and the first and last
// page of the chunk (no previous or next neighbour, the fewest related
// links). Those pages, the index page, the first and last listing pages
// after it and a seeded random sample stand for the rest. The pages are read from disk, so picking costs no browser time.
import fs from "node:fs";
import path from "node:path";

// A small seeded generator (mulberry32): the same seed picks the same sample.
export function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The text of HTML or XML with its character references of the five
// escaped characters decoded.
export const decode = (s) => s.replaceAll("&lt;", "<").replaceAll("&gt;", ">").replaceAll("&#34;", '"')
  .replaceAll("&#39;", "'").replaceAll("&quot;", '"').replaceAll("&apos;", "'")
  .replaceAll("&amp;", "&");

// What the picks are measured by, read from a page's HTML.
function measure(html) {
  const title = decode(/<title>([^<]*)<\/title>/.exec(html)?.[1] ?? "");
  const text = decode(html.replace(/<script[\s\S]*?<\/script>|<style[\s\S]*?<\/style>/g, " ")
    .replace(/<[^>]*>/g, " "));
  const words = new Set(text.split(/\s+/).filter((w) => w.length > 0));
  // Per table, its columns and the least width it can take: the longest
  // word of each column, summed (in characters).
  let tableColumns = 0;
  let tableWidth = 0;
  for (const table of html.matchAll(/<table[\s>][\s\S]*?<\/table>/g)) {
    const columns = [];
    for (const row of table[0].matchAll(/<tr[\s>][\s\S]*?<\/tr>/g)) {
      [...row[0].matchAll(/<t[dh][\s>][\s\S]*?<\/t[dh]>/g)].forEach((cell, i) => {
        const words = decode(cell[0].replace(/<[^>]*>/g, " ")).split(/\s+/);
        columns[i] = Math.max(columns[i] ?? 0, ...words.map((w) => [...w].length));
      });
    }
    tableColumns = Math.max(tableColumns, columns.length);
    tableWidth = Math.max(tableWidth, columns.reduce((sum, n) => sum + n, 0));
  }
  const pictures = (html.match(/<figure[\s>]/g) ?? []).length;
  return { title: [...title].length, words, tableColumns, tableWidth, pictures };
}

// The listing pages after index.html, in order: the pages its page-number
// links name.
function listingPages(siteDir) {
  const index = fs.readFileSync(path.join(siteDir, "index.html"), "utf8");
  const pager = /<nav class="pager"[\s\S]*?<\/nav>/.exec(index)?.[0] ?? "";
  const files = [...pager.matchAll(/href="([^"]*)"/g)].map((m) => decode(m[1]))
    .filter((f) => f !== "index.html" && fs.existsSync(path.join(siteDir, f)));
  return [...new Set(files)];
}

// The article pages of the site in the order of its chunk: the order of its
// sitemap when it has one, else by file name; `listing`, the listing pages,
// left out.
function chunkOrder(siteDir, base, site, listing) {
  const files = fs.readdirSync(siteDir)
    .filter((f) => f.endsWith(".html") && f !== "index.html" && !listing.includes(f));
  const sitemap = path.join(siteDir, "sitemap.xml");
  if (!fs.existsSync(sitemap)) return files.sort();
  const prefix = `${base}/${site}/`;
  const order = [...fs.readFileSync(sitemap, "utf8").matchAll(/<loc>([^<]*)<\/loc>/g)]
    .map((m) => decode(m[1])).filter((loc) => loc.startsWith(prefix))
    .map((loc) => loc.slice(prefix.length)).filter((f) => files.includes(f));
  return order.length > 0 ? order : files.sort();
}

// The pages to scan of the site folder `site` under `outDir` (served at
// `base`), each with why it was picked: { file, why }. `random` draws the
// sample of `sampleSize` further pages.
export function pickPages(outDir, base, site, random, sampleSize) {
  const siteDir = path.join(outDir, site);
  const listing = listingPages(siteDir);
  const order = chunkOrder(siteDir, base, site, listing);
  const picked = new Map();
  const pick = (file, why) => {
    if (file === undefined) return;
    if (!picked.has(file)) picked.set(file, []);
    picked.get(file).push(why);
  };
  pick("index.html", "index page");
  pick(listing[0], "first listing page after the index");
  pick(listing[listing.length - 1], "last listing page");
  if (order.length === 0) return [...picked].map(([file, why]) => ({ file, why: why.join(", ") }));
  pick(order[0], "first of the chunk");
  pick(order[order.length - 1], "last of the chunk");

  const measured = order.map((file) => ({ file, ...measure(fs.readFileSync(path.join(siteDir, file), "utf8")) }));
  // The longest word of each page's own text: words on every page of the
  // site (the template's, the snippets') do not count.
  const pagesWith = new Map();
  for (const m of measured) for (const w of m.words) pagesWith.set(w, (pagesWith.get(w) ?? 0) + 1);
  for (const m of measured) {
    m.longestWord = 0;
    for (const w of m.words) {
      if (pagesWith.get(w) < measured.length) m.longestWord = Math.max(m.longestWord, [...w].length);
    }
  }
  // The page with the largest (or, with `least`, smallest) `key`; the first
  // in chunk order on a tie.
  const most = (key, least = false) => measured.reduce((best, m) =>
    (least ? m[key] < best[key] : m[key] > best[key]) ? m : best);
  pick(most("title").file, "longest title");
  pick(most("longestWord").file, "longest word");
  if (most("tableColumns").tableColumns > 0) {
    pick(most("tableColumns").file, "most table columns");
    pick(most("tableWidth").file, "widest table");
  }
  pick(most("pictures").file, "most pictures");
  pick(most("pictures", true).file, most("pictures", true).pictures === 0 ? "no picture" : "fewest pictures");

  const rest = order.filter((f) => !picked.has(f));
  for (let i = 0; i < sampleSize && rest.length > 0; ++i) {
    pick(rest.splice(Math.floor(random() * rest.length), 1)[0], "random");
  }
  return [...picked].map(([file, why]) => ({ file, why: why.join(", ") }));
}
