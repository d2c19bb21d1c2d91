// Copyright 2026 The bucketpress Authors.
//
// A hand-written recursive-descent parser: one method per construct, with
// the token look-ahead of three that the language needs ("$x foo" versus
// "$x := foo"). The first error ends the parse: it is thrown as a private
// ParseError and turned into a Status in parseFile, so no exception leaves
// this file.

#include "lib/tmpl/parser.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "lib/tmpl/format.h"
#include "lib/tmpl/lexer.h"
#include "lib/tmpl/unicode.h"

namespace bp::tmpl {

// Gives each distinct name the next free number, from 0 on, and returns the same number whenever
// the name comes back. A variable that shadows another of the same name therefore shares its id.
int VarTable::intern(std::string_view name) {
  auto it = ids_.find(name);
  if (it != ids_.end()) return it->second;
  int id = static_cast<int>(ids_.size());
  ids_.emplace(std::string(name), id);
  return id;
}

namespace {

struct ParseError {
  std::string message;
};

Pos posOf(const Token& t) { return Pos{t.line, t.col}; }
Pos posOf(const Node* n) { return Pos{n->line, n->col}; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one character of a quoted literal at s[*pos] (Go's UnquoteChar).
// Sets *value and *multibyte (whether *value is a rune rather than a byte).
bool unquoteChar(std::string_view s, size_t* pos, char quoteChar, int32_t* value,
                 bool* multibyte) {
  // The caller must make sure that *pos is below s.size(). *pos is written only on success, so a
  // failed call leaves it where it was.
  size_t i = *pos;
  unsigned char c = static_cast<unsigned char>(s[i]);
  *multibyte = false;
  if (c == static_cast<unsigned char>(quoteChar) && (quoteChar == '\'' || quoteChar == '"')) {
    return false;
  }
  if (c >= 0x80) {
    int w;
    *value = decodeRune(s, i, &w);
    *multibyte = true;
    *pos = i + w;
    return true;
  }
  if (c != '\\') {
    *value = c;
    *pos = i + 1;
    return true;
  }
  if (i + 1 >= s.size()) return false;
  char e = s[i + 1];
  i += 2;
  switch (e) {
    case 'a':
      *value = '\a';
      break;
    case 'b':
      *value = '\b';
      break;
    case 'f':
      *value = '\f';
      break;
    case 'n':
      *value = '\n';
      break;
    case 'r':
      *value = '\r';
      break;
    case 't':
      *value = '\t';
      break;
    case 'v':
      *value = '\v';
      break;
    case '\\':
      *value = '\\';
      break;
    case '\'':
    case '"':
      // Only the quote that delimits the literal may be escaped: \' is refused in "..." and \" in
      // '...'.
      if (e != quoteChar) return false;
      *value = e;
      break;
    case 'x':
    case 'u':
    case 'U': {
      int n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (i + n > s.size()) return false;
      int32_t v = 0;
      for (int k = 0; k < n; ++k) {
        int h = hexValue(s[i + k]);
        if (h < 0) return false;
        // Eight digits fill all 32 bits, so \UFFFFFFFF comes out negative, and the range test
        // below rejects it through v < 0.
        v = (v << 4) | h;
      }
      i += n;
      if (e == 'x') {
        *value = v;
        break;
      }
      if (v > kMaxRune || (v >= 0xD800 && v <= 0xDFFF) || v < 0) return false;
      *value = v;
      *multibyte = true;
      break;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      int32_t v = e - '0';
      // An octal escape has exactly three digits, the first of which is already in v. \101 gives
      // 1*64 + 0*8 + 1 = 65, an A, while \400 would be 256, more than a byte holds.
      if (i + 2 > s.size()) return false;
      for (int k = 0; k < 2; ++k) {
        char d = s[i + k];
        if (d < '0' || d > '7') return false;
        v = (v << 3) | (d - '0');
      }
      if (v > 255) return false;
      i += 2;
      *value = v;
      break;
    }
    default:
      return false;
  }
  *pos = i;
  return true;
}

// Go's strconv.Unquote for "..." and `...` literals.
bool unquote(std::string_view quoted, std::string* out) {
  out->clear();
  if (quoted.size() < 2) return false;
  char q = quoted.front();
  if (q != quoted.back()) return false;
  std::string_view body = quoted.substr(1, quoted.size() - 2);
  if (q == '`') {
    if (body.find('`') != std::string_view::npos) return false;
    for (char c : body) {
      // Carriage returns are dropped from raw literals, so one that spans lines gives the same
      // text with CRLF line ends as with LF.
      if (c != '\r') out->push_back(c);
    }
    return true;
  }
  if (q != '"') return false;
  for (size_t i = 0; i < body.size();) {
    if (body[i] == '\n') return false;
    int32_t v;
    bool multibyte;
    // Also catches a last quote that is really escaped: for "ab\" the body ends in a lone
    // backslash, and unquoteChar finds nothing after it.
    if (!unquoteChar(body, &i, '"', &v, &multibyte)) return false;
    if (v < 0x80 || !multibyte) {
      out->push_back(static_cast<char>(v));
    } else {
      appendRune(out, v);
    }
  }
  return true;
}

// strconv's underscoreOK: '_' only between digits or after a base prefix.
bool underscoreOK(std::string_view s) {
  // saw holds the class of the previous character: ^ at the start, 0 for a digit or base prefix, _
  // for an underscore, ! for anything else. An underscore needs class 0 before it and a digit
  // after it, so 1_000 and 0x_1 pass while 1__0, _1, 1_ and 1_.5 fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    char b = static_cast<char>(s[1] | 0x20);
    if (b == 'b' || b == 'o' || b == 'x') {
      i = 2;
      saw = '0';
      hex = b == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    char lc = static_cast<char>(c | 0x20);
    if ((c >= '0' && c <= '9') || (hex && lc >= 'a' && lc <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// strconv.ParseUint(s, 0, 64) (signed: ParseInt): base prefixes, leading-0
// octal, underscores.
bool parseInteger(std::string_view s, bool isSigned, int64_t* iv, uint64_t* uv) {
  if (s.empty()) return false;
  std::string_view s0 = s;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    // The unsigned form takes no sign at all, not even a plus, so number() gets +5 and -5 from the
    // signed call.
    if (!isSigned) return false;
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() >= 1 && s[0] == '0') {
    char b = s.size() >= 2 ? static_cast<char>(s[1] | 0x20) : 0;
    // A prefix counts only with something behind it. A bare 0x falls to the octal branch, where x
    // is no digit and the parse fails.
    if (s.size() >= 3 && b == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && b == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && b == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
      if (s.empty()) s = "0";
    }
  }
  if (s.empty()) return false;
  uint64_t n = 0;
  bool underscores = false;
  bool digits = false;
  for (char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    int d = hexValue(c);
    if (d < 0 || d >= base) return false;
    // Tested before multiplying, as unsigned arithmetic would wrap silently. With base 10 and d =
    // 5, n may be at most 1844674407370955161, which yields exactly 18446744073709551615, the
    // largest uint64.
    if (n > (UINT64_MAX - d) / base) return false;
    n = n * base + d;
    digits = true;
  }
  if (!digits) return false;
  // Checked on s0, because s has lost the prefix that decides whether an underscore is well
  // placed, as in 0x_1.
  if (underscores && !underscoreOK(s0)) return false;
  if (!isSigned) {
    *uv = n;
    return true;
  }
  if (neg) {
    // The negative side reaches one further than the positive, to 2^63. Negating in unsigned
    // arithmetic avoids overflow for that value.
    if (n > uint64_t{1} << 63) return false;
    *iv = static_cast<int64_t>(0 - n);
  } else {
    if (n > static_cast<uint64_t>(INT64_MAX)) return false;
    *iv = static_cast<int64_t>(n);
  }
  return true;
}

// strconv.ParseFloat(s, 64): decimal and hex ("0x1p-2") forms, underscores.
// A number too small for a float64 is 0, one too large fails with
// *outOfRange (if given) set.
bool parseFloat(std::string_view s, double* out, bool* outOfRange = nullptr) {
  if (outOfRange != nullptr) *outOfRange = false;
  if (s.empty()) return false;
  std::string_view body = s;
  bool neg = false;
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  std::string clean;
  // from_chars does not accept underscores, so they are removed. Their placement is judged on the
  // original text, and only if there were some.
  for (char c : body) {
    if (c != '_') clean.push_back(c);
  }
  if (clean.size() != body.size() && !underscoreOK(s)) return false;
  auto fmt = std::chars_format::general;
  std::string_view digits = clean;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] | 0x20) == 'x') {
    // from_chars in hex format expects no 0x: 0x1p-2 goes in as 1p-2 and gives 0.25. Without a p
    // exponent the hex form is refused as a float.
    digits.remove_prefix(2);
    if (digits.find_first_of("pP") == std::string_view::npos) return false;
    fmt = std::chars_format::hex;
  }
  // The sign has already been taken, and from_chars would accept a minus of its own, so --1 has to
  // be refused here.
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') return false;
  double v = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v, fmt);
  // A partial parse is a failure: for 1e the conversion stops after the 1.
  if (res.ptr != digits.data() + digits.size()) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars does not tell underflow from overflow; strtod (the C
    // locale's, as the tool never sets one) rounds the first to zero.
    v = std::strtod(clean.c_str(), nullptr);
    if (std::isinf(v)) {
      if (outOfRange != nullptr) *outOfRange = true;
      return false;
    }
  } else if (res.ec != std::errc()) {
    return false;
  }
  *out = neg ? -v : v;
  return true;
}

// fmt.Sscan of a complex128 from `text`, which the lexer has shaped as a
// number, a sign and a number ending in 'i' ("1+2i"): a float, a sign, a
// float and 'i'. Anything after that is not looked at. The message on
// failure is the one fmt gives.
bool scanComplex(std::string_view text, double* re, double* im, std::string* error) {
  size_t pos = 0;
  std::string buf;
  auto accept = [&](std::string_view set) {
    if (pos < text.size() && set.find(text[pos]) != std::string_view::npos) {
      buf.push_back(text[pos++]);
      return true;
    }
    return false;
  };
  // fmt's floatToken: not strict about the syntax; the conversion is.
  auto floatToken = [&] {
    buf.clear();
    if (accept("nN") && accept("aA") && accept("nN")) return buf;
    accept("+-");
    if (accept("iI") && accept("nN") && accept("fF")) return buf;
    std::string_view digits = "0123456789_";
    std::string_view exp = "eEpP";
    if (accept("0") && accept("xX")) {
      digits = "0123456789aAbBcCdDeEfF_";
      exp = "pP";
    }
    while (accept(digits)) {
    }
    if (accept(".")) {
      while (accept(digits)) {
      }
    }
    if (accept(exp)) {
      accept("+-");
      while (accept("0123456789_")) {
      }
    }
    return buf;
  };
  auto convert = [&](const std::string& s, double* out) {
    bool outOfRange;
    if (parseFloat(s, out, &outOfRange)) return true;
    *error = "strconv.ParseFloat: parsing " + quote(s) +
             (outOfRange ? ": value out of range" : ": invalid syntax");
    return false;
  };
  bool parens = accept("(");
  std::string real = floatToken();
  buf.clear();
  bool ok = accept("+-");
  std::string imag;
  if (ok) {
    // Copied out because floatToken clears buf before it reads the digits. The sign is then joined
    // to them, so for 1-2i convert receives "-2".
    std::string sign = buf;
    imag = sign + floatToken();
    buf.clear();
    ok = accept("i") && (!parens || accept(")"));
  }
  if (!ok) {
    *error = "syntax error scanning complex number";
    return false;
  }
  return convert(real, re) && convert(imag, im);
}

// Holds the state of one parse. Control methods return one node each, and itemList gathers nodes
// until an end or else, which it hands to the construct that opened the list. Finished templates
// collect in trees_. Errors leave by exception through errorf and end the parse, so no method has
// to restore state on failure.
class Parser {
 public:
  Parser(std::string_view fileName, std::string_view text, const ParseEnv& env, NodeArena* arena)
      : file_(fileName), lex_(text), env_(env), arena_(arena) {}

  void parse(std::vector<ParsedTree>* trees);

 private:
  // Per-template state: a define or block body starts afresh.
  struct TreeState {
    // "$" is always in scope. Names are added as declarations are read and cut back at the {{end}}
    // of the construct that holds them.
    std::vector<std::string> vars{"$"};
    int rangeDepth = 0;
  };

  // Tokens, with Go's three-token look-ahead.
  Token next();
  // Makes the token last returned by next() current again. It is still in its slot, so only the
  // count changes.
  void backup() { ++peekCount_; }
  // Puts t1 in front of the token that token_[0] holds, which must therefore be the one to come
  // after it.
  void backup2(const Token& t1) {
    token_[1] = t1;
    peekCount_ = 2;
  }
  // The tokens come back in the order t2, t1, token_[0], since slots are read from the highest
  // index down.
  void backup3(const Token& t2, const Token& t1) {
    token_[1] = t1;
    token_[2] = t2;
    peekCount_ = 3;
  }
  Token peek();
  Token nextNonSpace();
  Token peekNonSpace();
  Token expect(TokenType type, std::string_view context);
  Token expectOneOf(TokenType a, TokenType b, std::string_view context);

  [[noreturn]] void errorf(std::string message);
  [[noreturn]] void unexpected(const Token& t, std::string_view context);

  // Constructs.
  void parseTop();
  void parseDefinition();
  std::pair<ListNode*, Node*> itemList();
  Node* textOrAction();
  Node* action();
  Node* breakControl(const Token& t);
  Node* continueControl(const Token& t);
  Node* elseControl();
  Node* endControl();
  Node* ifControl();
  Node* withControl();
  Node* rangeControl();
  Node* branchControl(NodeType type, std::string_view context);
  Node* templateControl();
  Node* blockControl();
  std::string parseTemplateName(const Token& t, std::string_view context);
  PipeNode* pipeline(std::string_view context, TokenType end);
  void checkPipeline(const PipeNode* pipe, std::string_view context);
  CommandNode* command();
  Node* operand();
  Node* term();
  NumberNode* number(const Token& t);
  void complexNumber(NumberNode* n, double re, double im);
  VariableNode* useVar(const Token& t);
  FieldStep step(std::string_view name);
  void addTree(std::string name, ListNode* root);

  // Limits nesting so that deeply nested input cannot exhaust the stack.
  class DepthGuard {
   public:
    explicit DepthGuard(Parser* p) : p_(p) {
      // When errorf throws here, the destructor does not run and depth_ stays raised. That has no
      // effect, because the parse is over.
      if (++p_->depth_ > kMaxParseDepth) {
        p_->errorf("template nesting exceeds " + std::to_string(kMaxParseDepth) + " levels");
      }
    }
    ~DepthGuard() { --p_->depth_; }

   private:
    Parser* p_;
  };

  std::string_view file_;
  Lexer lex_;
  const ParseEnv& env_;
  NodeArena* arena_;
  // While peekCount_ is above 0, token_[peekCount_ - 1] is the next token to hand out. At 0 the
  // lexer is asked for one.
  Token token_[3];
  int peekCount_ = 0;
  // Line of the newest token taken from the lexer, even if it was only peeked at. errorf reports
  // this line.
  int lastLine_ = 1;
  int actionLine_ = 0;
  int depth_ = 0;
  TreeState state_;
  std::vector<ParsedTree> trees_;
};

Token Parser::next() {
  if (peekCount_ > 0) {
    --peekCount_;
  } else {
    token_[0] = lex_.next();
    lastLine_ = token_[0].line;
  }
  return token_[peekCount_];
}

Token Parser::peek() {
  if (peekCount_ > 0) return token_[peekCount_ - 1];
  peekCount_ = 1;
  token_[0] = lex_.next();
  lastLine_ = token_[0].line;
  return token_[0];
}

Token Parser::nextNonSpace() {
  Token t;
  do {
    t = next();
  } while (t.type == TokenType::kSpace);
  return t;
}

Token Parser::peekNonSpace() {
  Token t = nextNonSpace();
  backup();
  return t;
}

Token Parser::expect(TokenType type, std::string_view context) {
  Token t = nextNonSpace();
  if (t.type != type) unexpected(t, context);
  return t;
}

Token Parser::expectOneOf(TokenType a, TokenType b, std::string_view context) {
  Token t = nextNonSpace();
  if (t.type != a && t.type != b) unexpected(t, context);
  return t;
}

void Parser::errorf(std::string message) {
  throw ParseError{"template: " + std::string(file_) + ":" + std::to_string(lastLine_) + ": " +
                   message};
}

void Parser::unexpected(const Token& t, std::string_view context) {
  if (t.type == TokenType::kError) {
    std::string extra;
    // Only an error on another line than the action's start gets the hint. For "unclosed action"
    // the words " in action" are cut from it, which gives "unclosed action started at f:3".
    if (actionLine_ != 0 && actionLine_ != t.line) {
      extra = " in action started at " + std::string(file_) + ":" + std::to_string(actionLine_);
      if (t.val.ends_with(" action")) extra = extra.substr(std::string_view(" in action").size());
    }
    errorf(std::string(t.val) + extra);
  }
  errorf("unexpected " + describe(t) + " in " + std::string(context));
}

void Parser::parse(std::vector<ParsedTree>* trees) {
  parseTop();
  *trees = std::move(trees_);
}

void Parser::addTree(std::string name, ListNode* root) {
  // An empty body does not displace a full one, whichever comes first, and two full ones are an
  // error. trees_ thus holds one tree per name.
  for (ParsedTree& t : trees_) {
    if (t.name != name) continue;
    if (isEmptyTree(t.root)) {
      t.root = root;
      return;
    }
    if (!isEmptyTree(root)) errorf("template: multiple definition of template " + quote(name));
    return;
  }
  trees_.push_back(ParsedTree{std::move(name), root});
}

void Parser::parseTop() {
  auto* root = arena_->make<ListNode>(posOf(peek()));
  while (peek().type != TokenType::kEOF) {
    if (peek().type == TokenType::kLeftDelim) {
      Token delim = next();
      // {{define}} is recognised only here, at the top level. Inside another construct the keyword
      // reaches pipeline and is refused as unexpected.
      if (nextNonSpace().type == TokenType::kDefine) {
        parseDefinition();
        continue;
      }
      // token_[0] now holds the first token after the delimiter that is not a space. Pushing the
      // delimiter in front of it lets textOrAction read the action from its start.
      backup2(delim);
    }
    Node* n = textOrAction();
    if (n->type == NodeType::kEnd || n->type == NodeType::kElse) {
      errorf("unexpected " + toString(n));
    }
    root->nodes.push_back(n);
  }
  // What stands outside definitions becomes the template named after the file, added last. A
  // definition of that same name collides with it unless one of the two is empty.
  addTree(std::string(file_), root);
}

void Parser::parseDefinition() {
  constexpr std::string_view kContext = "define clause";
  // A definition sees neither the variables nor the ranges around it. The old state returns after
  // its {{end}}.
  TreeState saved = std::exchange(state_, TreeState());
  Token name = expectOneOf(TokenType::kString, TokenType::kRawString, kContext);
  std::string n;
  if (!unquote(name.val, &n)) errorf("invalid syntax");
  expect(TokenType::kRightDelim, kContext);
  auto [list, end] = itemList();
  if (end->type != NodeType::kEnd) {
    errorf("unexpected " + toString(end) + " in " + std::string(kContext));
  }
  addTree(std::move(n), list);
  state_ = std::move(saved);
}

std::pair<ListNode*, Node*> Parser::itemList() {
  auto* list = arena_->make<ListNode>(posOf(peekNonSpace()));
  while (peekNonSpace().type != TokenType::kEOF) {
    Node* n = textOrAction();
    // The closing node is not put in the list. The caller must check it, as an else is legal only
    // for some constructs.
    if (n->type == NodeType::kEnd || n->type == NodeType::kElse) return {list, n};
    list->nodes.push_back(n);
  }
  errorf("unexpected EOF");
}

Node* Parser::textOrAction() {
  Token t = nextNonSpace();
  switch (t.type) {
    case TokenType::kText:
      return arena_->make<TextNode>(posOf(t), std::string(t.val));
    case TokenType::kLeftDelim: {
      // Control structures parse their whole bodies within action(), so inner actions overwrite
      // the line and it must be put back.
      int saved = std::exchange(actionLine_, t.line);
      Node* n = action();
      actionLine_ = saved;
      return n;
    }
    default:
      unexpected(t, "input");
  }
}

Node* Parser::action() {
  Token t = nextNonSpace();
  switch (t.type) {
    case TokenType::kBlock:
      return blockControl();
    case TokenType::kBreak:
      return breakControl(t);
    case TokenType::kContinue:
      return continueControl(t);
    case TokenType::kElse:
      return elseControl();
    case TokenType::kEnd:
      return endControl();
    case TokenType::kIf:
      return ifControl();
    case TokenType::kRange:
      return rangeControl();
    case TokenType::kTemplate:
      return templateControl();
    case TokenType::kWith:
      return withControl();
    default:
      break;
  }
  backup();
  Pos pos = posOf(peek());
  // Variables declared here stay visible until the enclosing {{end}}.
  return arena_->make<ActionNode>(pos, pipeline("command", TokenType::kRightDelim));
}

Node* Parser::breakControl(const Token& t) {
  Token n = nextNonSpace();
  if (n.type != TokenType::kRightDelim) unexpected(n, "{{break}}");
  // rangeDepth belongs to the current template body, so a {{block}} inside a range starts at 0 and
  // cannot break out of that range.
  if (state_.rangeDepth == 0) errorf("{{break}} outside {{range}}");
  return arena_->make<Node>(NodeType::kBreak, posOf(t));
}

Node* Parser::continueControl(const Token& t) {
  Token n = nextNonSpace();
  if (n.type != TokenType::kRightDelim) unexpected(n, "{{continue}}");
  if (state_.rangeDepth == 0) errorf("{{continue}} outside {{range}}");
  return arena_->make<Node>(NodeType::kContinue, posOf(t));
}

Node* Parser::elseControl() {
  // "{{else if" and "{{else with" leave the keyword for the enclosing
  // construct, which reads them as {{else}}{{if ...}} ... {{end}}{{end}}.
  Token p = peekNonSpace();
  // Only peeked at, so the keyword is still the next token when branchControl looks for it.
  if (p.type == TokenType::kIf || p.type == TokenType::kWith) {
    return arena_->make<Node>(NodeType::kElse, posOf(p));
  }
  Token t = expect(TokenType::kRightDelim, "else");
  return arena_->make<Node>(NodeType::kElse, posOf(t));
}

Node* Parser::endControl() {
  Token t = expect(TokenType::kRightDelim, "end");
  return arena_->make<Node>(NodeType::kEnd, posOf(t));
}

Node* Parser::ifControl() { return branchControl(NodeType::kIf, "if"); }
Node* Parser::withControl() { return branchControl(NodeType::kWith, "with"); }
Node* Parser::rangeControl() { return branchControl(NodeType::kRange, "range"); }

Node* Parser::branchControl(NodeType type, std::string_view context) {
  // {{else if}} and {{else with}} recurse through here as well, so a long chain uses one nesting
  // level for each link.
  DepthGuard guard(this);
  // The parser forgets the variables of this construct only at its {{end}}.
  size_t varMark = state_.vars.size();
  PipeNode* pipe = pipeline(context, TokenType::kRightDelim);
  if (type == NodeType::kRange) ++state_.rangeDepth;
  auto [list, next] = itemList();
  // Lowered before the else part is read: a {{break}} there belongs to an outer range, if there is
  // one, and is otherwise an error.
  if (type == NodeType::kRange) --state_.rangeDepth;
  ListNode* elseList = nullptr;
  if (next->type == NodeType::kElse) {
    if (type == NodeType::kIf && peek().type == TokenType::kIf) {
      // The local next hides the method, hence this->. With the keyword consumed, ifControl reads
      // on through the one {{end}} that closes the whole chain, so no further end is expected
      // here.
      this->next();
      elseList = arena_->make<ListNode>(posOf(next));
      elseList->nodes.push_back(ifControl());
    } else if (type == NodeType::kWith && peek().type == TokenType::kWith) {
      this->next();
      elseList = arena_->make<ListNode>(posOf(next));
      elseList->nodes.push_back(withControl());
    } else {
      Node* end;
      // A range followed by {{else if}}, or an if followed by {{else with}}, gets here with the
      // keyword still pending, and textOrAction refuses it.
      std::tie(elseList, end) = itemList();
      if (end->type != NodeType::kEnd) errorf("expected end; found " + toString(end));
    }
  }
  // Drops what the pipeline and both bodies declared, leaving the variables that were in scope
  // before this construct.
  state_.vars.resize(varMark);
  return arena_->make<BranchNode>(type, posOf(pipe), pipe, list, elseList);
}

std::string Parser::parseTemplateName(const Token& t, std::string_view context) {
  if (t.type != TokenType::kString && t.type != TokenType::kRawString) unexpected(t, context);
  std::string name;
  if (!unquote(t.val, &name)) errorf("invalid syntax");
  return name;
}

Node* Parser::templateControl() {
  constexpr std::string_view kContext = "template clause";
  Token t = nextNonSpace();
  std::string name = parseTemplateName(t, kContext);
  PipeNode* pipe = nullptr;
  if (nextNonSpace().type != TokenType::kRightDelim) {
    backup();
    pipe = pipeline(kContext, TokenType::kRightDelim);
  }
  return arena_->make<TemplateNode>(posOf(t), std::move(name), pipe);
}

Node* Parser::blockControl() {
  constexpr std::string_view kContext = "block clause";
  DepthGuard guard(this);
  Token t = nextNonSpace();
  std::string name = parseTemplateName(t, kContext);
  // Parsed before the state is swapped, because the argument belongs to the place where the block
  // stands and may use the variables there. The body cannot see them.
  PipeNode* pipe = pipeline(kContext, TokenType::kRightDelim);
  TreeState saved = std::exchange(state_, TreeState());
  auto [list, end] = itemList();
  if (end->type != NodeType::kEnd) {
    errorf("unexpected " + toString(end) + " in " + std::string(kContext));
  }
  // A block is a definition and a call at once: the body is stored as a tree of its own, and the
  // returned node refers to it by name. The name is copied because that node needs it too.
  addTree(name, list);
  state_ = std::move(saved);
  return arena_->make<TemplateNode>(posOf(t), std::move(name), pipe);
}

PipeNode* Parser::pipeline(std::string_view context, TokenType end) {
  DepthGuard guard(this);
  auto* pipe = arena_->make<PipeNode>(posOf(peekNonSpace()));
  for (;;) {  // declarations: at most one, or two in a range
    Token v = peekNonSpace();
    if (v.type != TokenType::kVariable) break;
    next();
    // "$x foo" versus "$x := foo": remember the token right after the
    // variable so that it can be pushed back.
    Token tokenAfterVariable = peek();
    Token n = peekNonSpace();
    if (n.type == TokenType::kAssign || n.type == TokenType::kDeclare) {
      pipe->isAssign = n.type == TokenType::kAssign;
      nextNonSpace();
      pipe->decl.push_back(arena_->make<VariableNode>(posOf(v), std::string(v.val),
                                                      env_.vars->intern(v.val)));
      state_.vars.emplace_back(v.val);
      break;
    }
    // For "range $i, $e := .L" the first pass stores $i and continues; the second meets := after
    // $e and leaves the loop.
    if (n.type == TokenType::kChar && n.val == ",") {
      nextNonSpace();
      pipe->decl.push_back(arena_->make<VariableNode>(posOf(v), std::string(v.val),
                                                      env_.vars->intern(v.val)));
      state_.vars.emplace_back(v.val);
      if (context == "range" && pipe->decl.size() < 2) {
        TokenType p = peekNonSpace().type;
        if (p == TokenType::kVariable || p == TokenType::kRightDelim ||
            p == TokenType::kRightParen) {
          continue;  // the second variable of a range
        }
        errorf("range can only initialize variables");
      }
      errorf("too many declarations in " + std::string(context));
    }
    // Not a declaration, so the variable is an operand. A space after it is pushed back as well,
    // because command() splits operands at spaces: without it "$x .A" would read as "$x.A".
    if (tokenAfterVariable.type == TokenType::kSpace) {
      backup3(v, tokenAfterVariable);
    } else {
      backup2(v);
    }
    break;
  }
  for (;;) {
    Token t = nextNonSpace();
    if (t.type == end) {
      checkPipeline(pipe, context);
      return pipe;
    }
    switch (t.type) {
      case TokenType::kBool:
      case TokenType::kCharConstant:
      case TokenType::kDot:
      case TokenType::kField:
      case TokenType::kIdentifier:
      case TokenType::kNumber:
      case TokenType::kComplex:
      case TokenType::kNil:
      case TokenType::kRawString:
      case TokenType::kString:
      case TokenType::kVariable:
      case TokenType::kLeftParen:
        backup();
        pipe->cmds.push_back(command());
        break;
      default:
        unexpected(t, context);
    }
  }
}

void Parser::checkPipeline(const PipeNode* pipe, std::string_view context) {
  if (pipe->cmds.empty()) errorf("missing value for " + std::string(context));
  // Only the first command of a pipeline may start with a value that is
  // not executable.
  for (size_t i = 1; i < pipe->cmds.size(); ++i) {
    // args[0] exists because command() refuses an empty command. {{1 | print}} is accepted, while
    // {{print | 1}} fails at i = 1 and is reported as stage 2.
    switch (pipe->cmds[i]->args[0]->type) {
      case NodeType::kBool:
      case NodeType::kDot:
      case NodeType::kNil:
      case NodeType::kNumber:
      case NodeType::kString:
        errorf("non executable command in pipeline stage " + std::to_string(i + 1));
      default:
        break;
    }
  }
}

CommandNode* Parser::command() {
  auto* cmd = arena_->make<CommandNode>(posOf(peekNonSpace()));
  for (;;) {
    peekNonSpace();  // skip leading spaces
    // operand() may return null, as when a space stands before "}}" or "|". The token that stopped
    // it is then read below.
    if (Node* op = operand()) cmd->args.push_back(op);
    Token t = next();
    if (t.type == TokenType::kSpace) continue;
    // A closing token goes back for pipeline to see, whereas a pipe is consumed and simply ends
    // this command.
    if (t.type == TokenType::kRightDelim || t.type == TokenType::kRightParen) {
      backup();
    } else if (t.type != TokenType::kPipe) {
      unexpected(t, "operand");
    }
    break;
  }
  if (cmd->args.empty()) errorf("empty command");
  return cmd;
}

Node* Parser::operand() {
  Node* node = term();
  // Uses peek, not peekNonSpace: a field belongs to the term only if it follows without a space.
  if (node == nullptr || peek().type != TokenType::kField) return node;
  // Like the language's own parser, a term followed by fields is placed at
  // its first field: $x.A.B starts where ".A" does.
  Pos pos = posOf(peek());
  std::vector<FieldStep> steps;
  while (peek().type == TokenType::kField) steps.push_back(step(next().val.substr(1)));
  switch (node->type) {
    case NodeType::kField: {
      auto& s = static_cast<FieldNode*>(node)->steps;
      s.insert(s.end(), steps.begin(), steps.end());
      node->line = pos.line;
      node->col = pos.col;
      return node;
    }
    case NodeType::kVariable: {
      auto& s = static_cast<VariableNode*>(node)->steps;
      s.insert(s.end(), steps.begin(), steps.end());
      node->line = pos.line;
      node->col = pos.col;
      return node;
    }
    case NodeType::kBool:
    case NodeType::kString:
    case NodeType::kNumber:
    case NodeType::kNil:
    case NodeType::kDot:
      errorf("unexpected . after term " + quote(toString(node)));
    default: {
      // What is left is a parenthesized pipeline or a function name, as in (f .X).Name. The chain
      // wraps that node instead of changing it.
      auto* chain = arena_->make<ChainNode>(pos, node);
      chain->steps = std::move(steps);
      return chain;
    }
  }
}

Node* Parser::term() {
  Token t = nextNonSpace();
  switch (t.type) {
    case TokenType::kIdentifier: {
      const Function* fn = env_.funcs->find(t.val);
      if (fn == nullptr) errorf("function " + quote(t.val) + " not defined");
      return arena_->make<IdentifierNode>(posOf(t), std::string(t.val), fn);
    }
    case TokenType::kDot:
      return arena_->make<Node>(NodeType::kDot, posOf(t));
    case TokenType::kNil:
      return arena_->make<Node>(NodeType::kNil, posOf(t));
    case TokenType::kVariable:
      return useVar(t);
    case TokenType::kField: {
      auto* f = arena_->make<FieldNode>(posOf(t));
      f->steps.push_back(step(t.val.substr(1)));
      return f;
    }
    case TokenType::kBool:
      return arena_->make<BoolNode>(posOf(t), t.val == "true");
    case TokenType::kCharConstant:
    case TokenType::kNumber:
    case TokenType::kComplex:
      return number(t);
    case TokenType::kLeftParen:
      return pipeline("parenthesized pipeline", TokenType::kRightParen);
    case TokenType::kString:
    case TokenType::kRawString: {
      std::string text;
      if (!unquote(t.val, &text)) errorf("invalid syntax");
      return arena_->make<StringNode>(posOf(t), std::string(t.val), std::move(text));
    }
    default:
      backup();
      return nullptr;
  }
}

VariableNode* Parser::useVar(const Token& t) {
  auto* v = arena_->make<VariableNode>(posOf(t), std::string(t.val), env_.vars->intern(t.val));
  // Only whether the name is in scope matters. The id depends on the name alone, not on which
  // declaration is found.
  for (auto it = state_.vars.rbegin(); it != state_.vars.rend(); ++it) {
    if (*it == t.val) return v;
  }
  errorf("undefined variable " + quote(t.val));
}

FieldStep Parser::step(std::string_view name) {
  FieldStep s;
  s.name = std::string(name);
  const auto& records = env_.types->records();
  // Looks the name up in every record type in advance. The table is addressed by recordIndex(), so
  // those numbers must lie below records.size(), and a field index has to fit in 16 bits.
  s.index.resize(records.size(), -1);
  for (const Type* r : records) {
    s.index[r->recordIndex()] = static_cast<int16_t>(r->fieldIndex(name));
  }
  return s;
}

NumberNode* Parser::number(const Token& t) {
  auto* n = arena_->make<NumberNode>(posOf(t), std::string(t.val));
  std::string_view text = t.val;
  if (t.type == TokenType::kCharConstant) {
    size_t pos = 1;
    int32_t r;
    bool multibyte;
    if (text.size() < 3 || !unquoteChar(text, &pos, '\'', &r, &multibyte)) errorf("invalid syntax");
    // After one decoded character just the closing quote may remain: 'ab' leaves b' and fails. A
    // valid constant such as 'a' serves as integer, unsigned and float 97.
    if (text.substr(pos) != "'") errorf("malformed character constant: " + std::string(text));
    n->isInt = n->isUint = n->isFloat = true;
    n->i = r;
    n->u = static_cast<uint64_t>(r);
    n->f = r;
    n->constant = Value::integer(r);
    return n;
  }
  if (t.type == TokenType::kComplex) {
    double re;
    double im;
    std::string error;
    if (!scanComplex(text, &re, &im, &error)) errorf(error);
    complexNumber(n, re, im);
    return n;
  }
  // An imaginary constant; a text that is no number before its 'i' ("0xi")
  // is left to the rules below, which reject it.
  if (text.back() == 'i') {
    double im;
    if (parseFloat(text.substr(0, text.size() - 1), &im)) {
      complexNumber(n, 0, im);
      return n;
    }
  }
  uint64_t u;
  int64_t i;
  // Each reading the text allows is recorded. 5 is signed and unsigned, -5 only signed, and
  // 9223372036854775808 only unsigned, being one past the largest int64.
  if (parseInteger(text, false, nullptr, &u)) {
    n->isUint = true;
    n->u = u;
  }
  if (parseInteger(text, true, &i, nullptr)) {
    n->isInt = true;
    n->i = i;
    // The sign makes the unsigned parse fail, yet the value 0 fits an unsigned integer.
    if (i == 0) n->isUint = true;  // "-0"
  }
  bool hasFloatSyntax = text.find_first_of(".eEpP") != std::string_view::npos;
  if (n->isInt) {
    n->isFloat = true;
    n->f = static_cast<double>(n->i);
  } else if (n->isUint) {
    n->isFloat = true;
    n->f = static_cast<double>(n->u);
  } else {
    double f;
    if (parseFloat(text, &f)) {
      // Looks like an integer but did not parse as one: too large.
      if (!hasFloatSyntax) errorf("integer overflow: " + quote(text));
      n->isFloat = true;
      n->f = f;
      // The upper bound is excluded because 2^63 is a double but no int64, and the cast would be
      // undefined. 1e3 passes and can also be used as the integer 1000.
      if (std::trunc(f) == f && f >= -9223372036854775808.0 && f < 9223372036854775808.0) {
        n->isInt = true;
        n->i = static_cast<int64_t>(f);
      }
      if (std::trunc(f) == f && f >= 0 && f < 18446744073709551616.0) {
        n->isUint = true;
        n->u = static_cast<uint64_t>(f);
      }
    }
  }
  // 1e400 arrives here: it overflows a double, so no kind was set.
  if (!n->isInt && !n->isUint && !n->isFloat) errorf("illegal number syntax: " + quote(text));
  // Where no type is expected, the text decides between integer and float.
  bool hexInt = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                text.find_first_of("pP") == std::string_view::npos;
  // 1e3 becomes a float constant although it is whole. In 0x1E the E is a digit, so hexInt sends
  // it on to the integer branch as 30.
  if (n->isFloat && !hexInt && hasFloatSyntax) {
    n->constant = Value::floating(n->f);
  } else if (n->isInt) {
    n->constant = Value::integer(n->i);
  } else if (n->isUint) {
    // The value fits uint64 but not int64, so constant is not set and the flag records why.
    n->overflows = true;
  }
  return n;
}

// A complex constant is also an integer or a float where its imaginary
// part is zero: {{add 2+0i 1}} adds 2. Where no type is expected it stays
// complex.
void Parser::complexNumber(NumberNode* n, double re, double im) {
  n->constant = Value::complex(re, im);
  // 1+2i stops after this and has only its complex value, while 2+0i goes on to set the float,
  // integer and unsigned forms.
  n->isFloat = im == 0;
  if (!n->isFloat) return;
  n->f = re;
  if (std::trunc(re) == re && re >= -9223372036854775808.0 && re < 9223372036854775808.0) {
    n->isInt = true;
    n->i = static_cast<int64_t>(re);
  }
  if (std::trunc(re) == re && re >= 0 && re < 18446744073709551616.0) {
    n->isUint = true;
    n->u = static_cast<uint64_t>(re);
  }
}

}  // namespace

Status parseFile(std::string_view fileName, std::string_view text, const ParseEnv& env,
                 ParsedFile* out) {
  // Each parse gets a new arena for its nodes. The trees point to nodes made there, so the arena
  // has to live as long as they are used.
  out->arena = std::make_shared<NodeArena>();
  out->trees.clear();
  Parser p(fileName, text, env, out->arena.get());
  try {
    p.parse(&out->trees);
  } catch (ParseError& e) {
    // The trees are handed over only after a complete parse, so on error out->trees stays empty.
    return Status::Error(std::move(e.message));
  }
  return Status();
}

}  // namespace bp::tmpl
