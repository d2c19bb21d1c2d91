// Copyright 2026 The bucketpress Authors.
//
// Fuzzes the decoder of the images column against a second decoder built on
// another JSON parser's event stream, which follows the same rules: an array
// of objects; keys image_url and title matched exactly, else after
// lower-casing; a later member wins; null leaves a field empty; a member of
// another kind, an element that is not an object, or bad JSON gives no
// images. Checks: no crash, both decoders agree, and decoding into a list
// that holds earlier images gives the same images. Documents the two
// parsers may read differently (numbers beyond the range of a double or of
// 64-bit integers, nesting deeper than the decoder's limit) are only run.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_util.h"
#include "lib/text/unicode.h"
#include "src/database.h"

namespace {

using json = nlohmann::json;

class Oracle : public nlohmann::json_sax<json> {
 public:
  std::vector<bp::Image> images;
  bool valid = true;    // false: the decoder must give no images
  bool certain = true;  // false: the parsers may disagree on this text

  bool null() override { return scalarKind(Kind::kNull); }
  bool boolean(bool) override { return scalarKind(Kind::kOther); }
  bool number_integer(number_integer_t) override { return scalarKind(Kind::kOther); }
  bool number_unsigned(number_unsigned_t) override { return scalarKind(Kind::kOther); }
  bool number_float(number_float_t v, const string_t& text) override {
    if (!std::isfinite(v) || text.find_first_of(".eE") == std::string::npos) certain = false;
    return scalarKind(Kind::kOther);
  }
  bool string(string_t& s) override {
    if (depth_ == 2 && target_ != nullptr) {
      *target_ = s;
      target_ = nullptr;
      return true;
    }
    return scalarKind(Kind::kOther);
  }
  bool binary(binary_t&) override { return invalid(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) return invalid();  // top level must be an array
    if (depth_ == 1) images.emplace_back();
    if (depth_ == 2 && target_ != nullptr) return invalid();
    return enter();
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1) return invalid();  // an element that is not an object
    if (depth_ == 2 && target_ != nullptr) return invalid();
    return enter();
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ != 2) return true;
    bp::Image& img = images.back();
    target_ = nullptr;
    std::string lower = bp::toLower(k);
    if (k == "image_url" || (k != "title" && lower == "image_url")) target_ = &img.ImageURL;
    if (k == "title" || (k != "image_url" && lower == "title")) target_ = &img.Title;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return invalid();
  }

 private:
  enum class Kind { kNull, kOther };

  bool scalarKind(Kind kind) {
    if (depth_ == 0) {
      // A top-level null is an empty list; anything else is not an array.
      if (kind != Kind::kNull) valid = false;
      return true;
    }
    if (depth_ == 1) return invalid();
    if (depth_ == 2 && target_ != nullptr) {
      target_ = nullptr;
      if (kind == Kind::kNull) return true;
      return invalid();
    }
    return true;
  }
  bool enter() {
    if (++depth_ > 1000) certain = false;
    return true;
  }
  bool invalid() {
    valid = false;
    return false;
  }

  int depth_ = 0;
  std::string* target_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<bp::Image> got = bp::decodeImages(text);
  // Into a list that holds the previous input's images, as the stream
  // decodes into the rows it reuses: the same images.
  static std::vector<bp::Image> reused;
  bp::decodeImagesInto(text, &reused);
  FUZZ_CHECK(reused == got, text);

  Oracle oracle;
  bool parsed = json::sax_parse(text, &oracle, json::input_format_t::json, /*strict=*/true);
  // The event parser stops at a NUL byte and skips a byte-order mark; both
  // make the text something other than one JSON value.
  if (!parsed || text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) {
    oracle.valid = false;
  }
  if (!oracle.certain) return 0;
  std::vector<bp::Image> want = oracle.valid ? oracle.images : std::vector<bp::Image>{};
  FUZZ_CHECK(got == want, text);
  return 0;
}
