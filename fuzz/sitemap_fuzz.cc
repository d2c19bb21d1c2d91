// Copyright 2026 The bucketpress Authors.
//
// Fuzzes the sitemap entry and the path helpers with slugs of any bytes
// (the input is cut into up to 16 slugs). Checks:
//  - the sitemap of the slugs' page addresses, written by SitemapWriter and
//    read back, is well-formed XML (libxml2 parses it) with one <loc> per
//    page;
//  - each <loc>, XML-decoded and then %XX-decoded, gives the address back
//    when the address holds no "%" of its own, and an address that is valid
//    XML text is written unchanged;
//  - sysPath refuses exactly the paths that hold a NUL byte; a page path
//    stays inside its site folder and is clean;
//  - every helper that creates files fails on a slug with a NUL byte with
//    "invalid argument", and the folder keeps only the sitemap.

#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "lib/base/fs.h"
#include "lib/base/status.h"
#include "src/exporter.h"

namespace {

constexpr std::string_view kBase = "https://s.example/bucket";

// A folder of this process's own, made at start and removed at exit (kept
// in a plain array: it is still needed after static objects are destroyed).
char workDirPath[] = "/tmp/bp-sitemap-fuzz-XXXXXX";

std::string workDir() { return workDirPath; }

void removeWorkDir() {
  ::unlink((workDir() + "/sitemap.xml").c_str());
  ::rmdir(workDirPath);
}

// Whether `s` may stand in XML text as it is: valid UTF-8 without control
// characters (below 0x20, 0x7F) and without U+FFFE and U+FFFF.
bool xmlText(std::string_view s) {
  if (!bp::fuzz::validUtf8(s)) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0xEF && i + 2 < s.size() && s[i + 1] == '\xBF' &&
        (s[i + 2] == '\xBE' || s[i + 2] == '\xBF')) {
      return false;
    }
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The texts of the <loc> elements of a parsed sitemap, in order.
std::vector<std::string> locTexts(xmlDocPtr doc) {
  std::vector<std::string> locs;
  std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr n) {
    for (; n != nullptr; n = n->next) {
      if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "loc")) {
        xmlChar* text = xmlNodeGetContent(n);
        locs.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        xmlFree(text);
      }
      walk(n->children);
    }
  };
  walk(xmlDocGetRootElement(doc));
  return locs;
}

void checkSitemap(const std::vector<std::string>& slugs) {
  const std::string file = workDir() + "/sitemap.xml";
  std::vector<std::string> addresses;
  {
    bp::SitemapWriter sitemap(workDir(), std::string(kBase));
    const bp::Status opened = sitemap.open();
    FUZZ_CHECK(opened.ok(), opened.message());
    for (const std::string& slug : slugs) {
      addresses.push_back(bp::pageAddress(kBase, slug));
      sitemap.addEntry(addresses.back());
    }
    sitemap.finish();
  }
  bp::Result<std::string> text = bp::readWholeFile(file);
  FUZZ_CHECK(text.ok(), text.status().message());
  xmlDocPtr doc = xmlReadMemory(text->data(), static_cast<int>(text->size()), "sitemap.xml",
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  FUZZ_CHECK(doc != nullptr, *text);  // sitemap text is well-formed XML
  std::vector<std::string> locs = locTexts(doc);
  xmlFreeDoc(doc);
  FUZZ_CHECK(locs.size() == addresses.size(), *text);
  for (size_t i = 0; i < locs.size(); ++i) {
    const std::string& address = addresses[i];
    if (address.find('%') == std::string::npos) {
      FUZZ_CHECK(percentDecode(locs[i]) == address, address);
    }
    if (xmlText(address)) FUZZ_CHECK(locs[i] == address, address);
  }
}

void checkPaths(const std::string& slug) {
  const bool hasNul = slug.find('\0') != std::string::npos;
  FUZZ_CHECK((bp::sysPath(slug) == nullptr) == hasNul, slug);
  if (std::optional<std::string> page = bp::pagePath("/site", slug)) {
    FUZZ_CHECK(page->starts_with("/site/"), *page);
    FUZZ_CHECK(bp::cleanPath(*page) == *page, *page);
    // (A NUL in an element that ".." removes goes with it.)
    FUZZ_CHECK((bp::sysPath(*page) == nullptr) == (page->find('\0') != std::string::npos), *page);
  }
  // Only names of the work folder itself are tried, so that a helper that
  // failed to refuse could not reach anywhere else.
  if (!hasNul || slug.find('/') != std::string::npos) return;
  const std::string path = workDir() + "/" + slug;
  const std::string refused = path + ": invalid argument";
  bp::Status why;
  FUZZ_CHECK(bp::statPath(path, &why) == bp::PathState::kError, slug);
  FUZZ_CHECK(why.message() == "stat " + refused, why.message());
  FUZZ_CHECK(bp::writeWholeFile(path, "x", 0644).message() == "open " + refused, slug);
  FUZZ_CHECK(bp::replaceFile(path, "x", 0644).message() == "open " + refused, slug);
  FUZZ_CHECK(bp::makeDirs(path, 0755).message() == "mkdir " + refused, slug);
  bp::Result<std::unique_ptr<bp::FileWriter>> page = bp::FileWriter::create(path);
  FUZZ_CHECK(!page.ok() && page.status().message() == "open " + refused, slug);
  bp::Result<std::vector<bp::DirEntry>> left = bp::listDir(workDir());
  FUZZ_CHECK(left.ok() && left->size() == 1 && (*left)[0].name == "sitemap.xml", slug);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::mkdtemp(workDirPath) == nullptr) bp::fuzz::fail("mkdtemp");
  std::atexit(removeWorkDir);
  xmlInitParser();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> slugs;
  while (in.remaining_bytes() > 0 && slugs.size() < 16) {
    slugs.push_back(in.ConsumeRandomLengthString(512));
  }
  checkSitemap(slugs);
  for (const std::string& slug : slugs) checkPaths(slug);
  return 0;
}
