// Copyright 2026 The bucketpress Authors.
//
// What the preview shows besides the sites' own files: the script that
// reloads an open page after a rebuild changed it, the error page of a page
// that could not be made, and the landing page that links every site.

#include "src/preview.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <string>

#include "lib/base/fs.h"
#include "lib/text/html.h"
#include "lib/text/percent.h"

namespace bp {

namespace {

// Listens to the event stream; after each rebuild, asks for the page's ETag
// again and reloads the page when it changed. EventSource reconnects by
// itself when the stream breaks.
constexpr std::string_view kReloadScript =
    "<script>/* bucketpress preview: reloads this page when a rebuild changes it */"
    "(()=>{{const tag={};const events=new EventSource(\"{}\");"
    "events.addEventListener(\"rebuilt\",()=>{{"
    "fetch(location.href,{{method:\"HEAD\",cache:\"no-store\"}})"
    ".then(r=>{{if(r.headers.get(\"ETag\")!==tag)location.reload();}}).catch(()=>{{}});}});}})();"
    "</script>\n";

// The look of the preview's own pages, after the demo's landing page.
constexpr std::string_view kStyle =
    "*{box-sizing:border-box}"
    "body{margin:0;background:#f5f5f4;color:#1c1917;font:400 1rem/1.6 Inter,system-ui,-apple-system,"
    "\"Segoe UI\",Roboto,Arial,\"Liberation Sans\",sans-serif}"
    "header{background:#1c1917;color:#fafaf9}"
    ".inner{max-width:1040px;margin:0 auto;padding:2.5rem 1.25rem}"
    "h1{margin:0 0 .5rem;font-size:2.2rem;letter-spacing:-.02em;overflow-wrap:anywhere}"
    "header p{margin:0;color:#d6d3d1;max-width:44rem}"
    "code{background:rgba(0,0,0,.08);padding:.1rem .35rem;border-radius:.3rem;font-size:.9em}"
    "header code{background:rgba(255,255,255,.12)}"
    ".sites{list-style:none;margin:0;padding:0;display:grid;"
    "grid-template-columns:repeat(auto-fill,minmax(min(100%,280px),1fr));gap:1rem}"
    ".site a{display:flex;flex-direction:column;gap:.3rem;height:100%;background:#fff;"
    "border:1px solid #e7e5e4;border-radius:1rem;padding:1.2rem 1.3rem;color:#1c1917;"
    "text-decoration:none}"
    ".site a:hover,.site a:focus{border-color:#1c1917}"
    ".site-name{font-weight:700;font-size:1.15rem;overflow-wrap:anywhere}"
    ".site-facts{color:#57534e;font-size:.92rem;overflow-wrap:anywhere}"
    ".empty{color:#57534e}"
    ".error{white-space:pre-wrap;overflow-wrap:anywhere;background:#fff;border:1px solid #e7e5e4;"
    "border-left:4px solid #b91c1c;border-radius:.6rem;padding:1rem 1.2rem;margin:0 0 1.5rem;"
    "font:400 .95rem/1.5 ui-monospace,SFMono-Regular,Menlo,Consolas,\"Liberation Mono\","
    "\"DejaVu Sans Mono\",monospace}"
    ".excerpt{background:#fff;border:1px solid #e7e5e4;border-radius:.6rem;overflow-x:auto;"
    "margin:0;padding:.6rem 0;font:400 .9rem/1.5 ui-monospace,SFMono-Regular,Menlo,Consolas,"
    "\"Liberation Mono\",\"DejaVu Sans Mono\",monospace}"
    ".excerpt span{display:block;padding:0 1.2rem;white-space:pre}"
    ".excerpt .at{background:#fee2e2}"
    ".excerpt b{display:inline-block;min-width:3.5rem;color:#57534e;font-weight:400}"
    "h2{font-size:1.1rem;margin:0 0 .6rem}";

// A page of the preview's own: the head, a dark header with `title` and
// `lead` (HTML), then `body` (HTML).
std::string previewPage(std::string_view title, std::string_view lead, std::string_view body) {
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>{}</title>\n<style>{}</style>\n</head>\n<body>\n"
      "<header><div class=\"inner\"><h1>{}</h1><p>{}</p></div></header>\n"
      "<main class=\"inner\">\n{}</main>\n</body>\n</html>\n",
      htmlEscape(title), kStyle, htmlEscape(title), lead, body);
}

// The first "template: FILE:LINE:" of `error` whose FILE is a plain
// *.gohtml name of the templates folder.
bool templatePlace(std::string_view error, std::string* file, int* line) {
  constexpr std::string_view kLead = "template: ";
  for (size_t at = error.find(kLead); at != std::string_view::npos;
       at = error.find(kLead, at + 1)) {
    const std::string_view rest = error.substr(at + kLead.size());
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view name = rest.substr(0, colon);
    if (!name.ends_with(".gohtml") || name.find_first_of("/\\ \t") != std::string_view::npos) {
      continue;
    }
    const std::string_view digits = rest.substr(colon + 1);
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || n <= 0 || end == digits.data() + digits.size() || *end != ':') {
      continue;
    }
    file->assign(name);
    *line = n;
    return true;
  }
  return false;
}

}  // namespace

std::string withReloadScript(std::string_view html, std::string_view etag) {
  // The ETag as a JavaScript string: it holds hex digits and quotes only.
  const std::string script = fmt::format(kReloadScript, fmt::format("'{}'", etag), kPreviewEvents);
  std::string out;
  out.reserve(html.size() + script.size());
  const size_t body = html.rfind("</body>");
  if (body == std::string_view::npos) {
    out.append(html).append(script);
  } else {
    out.append(html.substr(0, body)).append(script).append(html.substr(body));
  }
  return out;
}

std::string errorPage(std::string_view error, const std::string& templatesDir) {
  std::string body = fmt::format("<pre class=\"error\">{}</pre>\n", htmlEscape(error));
  // The first place in a template the message names: "template: FILE:LINE:"
  // (a file that does not load) or "template: FILE:LINE:COL:" (a page that
  // does not render).
  std::string file;
  int line = 0;
  if (templatePlace(error, &file, &line)) {
    if (Result<std::string> text = readWholeFile(joinPath({templatesDir, file})); text.ok()) {
      constexpr int kAround = 3;
      std::string lines;
      int n = 1;
      for (size_t at = 0; at <= text->size() && n <= line + kAround; ++n) {
        size_t end = text->find('\n', at);
        if (end == std::string::npos) end = text->size();
        if (n >= line - kAround) {
          lines += fmt::format("<span{}><b>{}</b>{}</span>", n == line ? " class=\"at\"" : "", n,
                               htmlEscape(std::string_view(*text).substr(at, end - at)));
        }
        at = end + 1;
      }
      body += fmt::format("<h2>templates/{}, line {}</h2>\n<pre class=\"excerpt\">{}</pre>\n",
                          htmlEscape(file), line, lines);
    }
  }
  return previewPage("This page could not be made",
                     "The preview shows it again as soon as a change to the project fixes it.",
                     body);
}

std::string landingPage(const std::vector<LandingSite>& sites) {
  std::string items;
  for (const LandingSite& s : sites) {
    items += fmt::format(
        "<li class=\"site\"><a href=\"/{}/index.html\"><span class=\"site-name\">{}</span>"
        "<span class=\"site-facts\">{} · style {} · {} {}</span></a></li>\n",
        htmlEscape(percentEncodePath(s.bucket)), htmlEscape(s.name), htmlEscape(s.bucket),
        htmlEscape(s.style), s.pages, s.pages == 1 ? "page" : "pages");
  }
  const std::string body = sites.empty()
                               ? std::string("<p class=\"empty\">No site yet.</p>\n")
                               : fmt::format("<ul class=\"sites\">\n{}</ul>\n", items);
  return previewPage(
      "bucketpress preview",
      fmt::format("{} {}, served as their buckets will serve them. Pages reload themselves when "
                  "the project changes.",
                  sites.size(), sites.size() == 1 ? "site" : "sites"),
      body);
}

}  // namespace bp
