// Copyright 2026 The bucketpress Authors.
//
// A hand-written lexer: the token rules of the template language (names
// followed only by terminators, Go number and string syntax, trim markers
// that need their white-space character) are exact and small, and no library
// lexes them.

#include "lib/tmpl/lexer.h"

#include <cstdio>

#include "lib/tmpl/format.h"
#include "lib/tmpl/unicode.h"

namespace bp::tmpl {

namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";

bool isSpace(int32_t r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }

bool startsWith(std::string_view s, size_t pos, std::string_view prefix) {
  return pos <= s.size() && s.substr(pos, prefix.size()) == prefix;
}

// "-" and one white-space character after a left delimiter.
bool hasLeftTrimMarker(std::string_view s, size_t pos) {
  // Both characters must exist and the second must be white space, so {{-3}} holds the number -3
  // while {{- 3}} is a trim marker followed by 3.
  return pos + 2 <= s.size() && s[pos] == '-' && isSpace(static_cast<unsigned char>(s[pos + 1]));
}

// One white-space character and "-" before a right delimiter.
bool hasRightTrimMarker(std::string_view s, size_t pos) {
  return pos + 2 <= s.size() && isSpace(static_cast<unsigned char>(s[pos])) && s[pos + 1] == '-';
}

size_t rightTrimLength(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && isSpace(static_cast<unsigned char>(s[s.size() - 1 - n]))) ++n;
  return n;
}

size_t leftTrimLength(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && isSpace(static_cast<unsigned char>(s[n]))) ++n;
  return n;
}

struct Keyword {
  std::string_view word;
  TokenType type;
};

constexpr Keyword kKeywords[] = {
    {"block", TokenType::kBlock},   {"break", TokenType::kBreak},
    {"continue", TokenType::kContinue}, {"define", TokenType::kDefine},
    {"else", TokenType::kElse},     {"end", TokenType::kEnd},
    {"if", TokenType::kIf},         {"nil", TokenType::kNil},
    {"range", TokenType::kRange},   {"template", TokenType::kTemplate},
    {"with", TokenType::kWith},
};

}  // namespace

bool isAlphaNumeric(int32_t r) { return r == '_' || isLetterRune(r) || isDigitRune(r); }

std::string describeRune(int32_t r) {
  // Room for "U+", the eight hex digits a 32-bit value can need and the closing zero: 11 bytes.
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
  std::string s = buf;
  if (isPrintRune(r)) {
    s += " '";
    appendRune(&s, r);
    s += "'";
  }
  return s;
}

std::string describe(const Token& t) {
  switch (t.type) {
    case TokenType::kEOF:
      return "EOF";
    case TokenType::kError:
      return std::string(t.val);
    default:
      break;
  }
  std::string s;
  // Depends on the order of the enum: types after kKeyword print bare in angle brackets. kDot is
  // among them, so a lone dot reads <.>.
  if (t.type > TokenType::kKeyword) {
    s.push_back('<');
    s.append(t.val);
    s.push_back('>');
  } else if (t.val.size() > 10) {
    s = quote(t.val.substr(0, runePrefixBytes(t.val, 10)));
    s.append("...");
  } else {
    s = quote(t.val);
  }
  return s;
}

Token Lexer::next() {
  // A step may consume input without producing a token, as for a comment or the empty text before
  // a "{{", so the loop runs until one emits. In kDone tok_ is left untouched, which repeats the
  // final EOF or error.
  for (;;) {
    bool emitted = false;
    switch (state_) {
      case State::kText:
        emitted = lexText();
        break;
      case State::kLeftDelim:
        emitted = lexLeftDelim();
        break;
      case State::kComment:
        emitted = lexComment();
        break;
      case State::kInsideAction:
        emitted = lexInsideAction();
        break;
      case State::kRightDelim:
        emitted = lexRightDelim();
        break;
      case State::kDone:
        return tok_;
    }
    if (emitted) return tok_;
  }
}

int Lexer::lineAt(size_t pos) {
  // Counting resumes from the cached position, so increasing positions cost one pass over the
  // input altogether. A position behind the cache starts again from the top.
  if (pos < linePos_) {
    linePos_ = 0;
    line_ = 1;
    lineStart_ = 0;
  }
  for (; linePos_ < pos && linePos_ < in_.size(); ++linePos_) {
    if (in_[linePos_] == '\n') {
      ++line_;
      lineStart_ = linePos_ + 1;
    }
  }
  return line_;
}

Token Lexer::token(TokenType type, size_t begin, size_t n) {
  // Has to come first: lineAt also moves lineStart_, from which the column is computed.
  int line = lineAt(begin);
  return Token{type, in_.substr(begin, n), line, static_cast<int>(begin - lineStart_)};
}

bool Lexer::emit(TokenType type) {
  tok_ = token(type, start_, pos_ - start_);
  // The next token begins where this one ended. Until the next emit, a step can go back to start_
  // and read its token again from the first character.
  start_ = pos_;
  return true;
}

bool Lexer::error(std::string message) {
  // The token's val is a view, so the message is stored in the lexer first. The error token is
  // readable only while the lexer lives and errorText_ is unchanged.
  errorText_ = std::move(message);
  tok_ = Token{TokenType::kError, errorText_, lineAt(start_)};
  state_ = State::kDone;
  return true;
}

int32_t Lexer::peekRune() const {
  if (pos_ >= in_.size()) return -1;
  int w;
  return decodeRune(in_, pos_, &w);
}

int32_t Lexer::nextRune() {
  if (pos_ >= in_.size()) return -1;
  int w;
  int32_t r = decodeRune(in_, pos_, &w);
  pos_ += w;
  return r;
}

bool Lexer::atTerminator() const {
  int32_t r = peekRune();
  // White space also covers the trimmed delimiter " -}}", which begins with it. Characters not
  // accepted here are refused right after a name: $x:=1 lexes, but $x=1 fails with a bad character
  // '='.
  if (r < 0 || isSpace(r)) return true;
  switch (r) {
    case '.':
    case ',':
    case '|':
    case ':':
    case ')':
    case '(':
      return true;
  }
  return startsWith(in_, pos_, kRightDelim);
}

bool Lexer::atRightDelim(bool* trim) const {
  if (hasRightTrimMarker(in_, pos_) && startsWith(in_, pos_ + 2, kRightDelim)) {
    *trim = true;
    return true;
  }
  *trim = false;
  return startsWith(in_, pos_, kRightDelim);
}

bool Lexer::lexText() {
  size_t x = in_.find(kLeftDelim, pos_);
  if (x == std::string_view::npos) {
    pos_ = in_.size();
    if (pos_ > start_) {
      emit(TokenType::kText);
    } else {
      tok_ = token(TokenType::kEOF, pos_, 0);
      state_ = State::kDone;
    }
    return true;
  }
  size_t textEnd = x;
  // The marker only shortens the text token. x still points at the delimiter, so lexLeftDelim
  // meets the marker again and skips it.
  if (hasLeftTrimMarker(in_, x + kLeftDelim.size())) {
    textEnd -= rightTrimLength(in_.substr(start_, x - start_));
  }
  state_ = State::kLeftDelim;
  bool emitted = false;
  // Nothing is emitted for empty text, such as between two adjacent actions or where trimming
  // removed all of it.
  if (textEnd > start_) {
    tok_ = token(TokenType::kText, start_, textEnd - start_);
    emitted = true;
  }
  pos_ = start_ = x;
  return emitted;
}

bool Lexer::lexLeftDelim() {
  // Made before looking further, so its position is that of the braces. For a comment it is
  // discarded.
  Token delim = token(TokenType::kLeftDelim, start_, kLeftDelim.size());
  pos_ = start_ + kLeftDelim.size();
  size_t afterMarker = hasLeftTrimMarker(in_, pos_) ? 2 : 0;
  if (startsWith(in_, pos_ + afterMarker, "/*")) {
    pos_ += afterMarker;
    start_ = pos_;
    state_ = State::kComment;
    return false;
  }
  tok_ = delim;
  pos_ += afterMarker;
  start_ = pos_;
  parenDepth_ = 0;
  state_ = State::kInsideAction;
  return true;
}

bool Lexer::lexComment() {
  pos_ += 2;
  size_t x = in_.find("*/", pos_);
  if (x == std::string_view::npos) return error("unclosed comment");
  pos_ = x + 2;
  bool trim;
  if (!atRightDelim(&trim)) return error("comment ends before closing delimiter");
  if (trim) pos_ += 2;
  pos_ += kRightDelim.size();
  if (trim) pos_ += leftTrimLength(in_.substr(pos_));
  start_ = pos_;
  state_ = State::kText;
  return false;
}

bool Lexer::lexRightDelim() {
  bool trim;
  atRightDelim(&trim);
  // Leaves the marker out of the token, so val is "}}" with or without trimming.
  if (trim) pos_ = start_ = pos_ + 2;
  pos_ += kRightDelim.size();
  emit(TokenType::kRightDelim);
  // Comes after emit because the skipped white space belongs to no token: the following text
  // starts behind it.
  if (trim) pos_ = start_ = pos_ + leftTrimLength(in_.substr(pos_));
  state_ = State::kText;
  return true;
}

bool Lexer::lexInsideAction() {
  if (strayParen_) return error("unexpected right paren " + describeRune(')'));
  bool trim;
  // Tested before white space, because the trimmed form starts with a white-space character that
  // lexSpace would otherwise take as a separator.
  if (atRightDelim(&trim)) {
    if (parenDepth_ == 0) {
      state_ = State::kRightDelim;
      return false;
    }
    return error("unclosed left paren");
  }
  int32_t r = nextRune();
  if (r < 0) return error("unclosed action");
  if (isSpace(r)) {
    pos_ = start_;
    return lexSpace();
  }
  switch (r) {
    case '=':
      return emit(TokenType::kAssign);
    case ':':
      if (nextRune() != '=') return error("expected :=");
      return emit(TokenType::kDeclare);
    case '|':
      return emit(TokenType::kPipe);
    case '"':
      return lexQuote('"', TokenType::kString, "unterminated quoted string");
    case '`':
      return lexRawQuote();
    case '$':
      return lexFieldOrVariable(TokenType::kVariable);
    case '\'':
      return lexQuote('\'', TokenType::kCharConstant, "unterminated character constant");
    case '.':
      // A digit after the dot makes a number: .5 goes to lexNumber, .Name becomes a field, and a
      // dot before a space becomes kDot.
      if (pos_ < in_.size() && (in_[pos_] < '0' || in_[pos_] > '9')) {
        return lexFieldOrVariable(TokenType::kField);
      }
      pos_ = start_;
      return lexNumber();
    case '(':
      ++parenDepth_;
      return emit(TokenType::kLeftParen);
    case ')':
      if (--parenDepth_ < 0) strayParen_ = true;
      return emit(TokenType::kRightParen);
  }
  if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
    pos_ = start_;
    return lexNumber();
  }
  if (isAlphaNumeric(r)) {
    pos_ = start_;
    return lexIdentifier();
  }
  if (r < 0x80 && r >= 0x20 && r < 0x7F) return emit(TokenType::kChar);
  return error("unrecognized character in action: " + describeRune(r));
}

bool Lexer::lexSpace() {
  int spaces = 0;
  while (pos_ < in_.size() && isSpace(static_cast<unsigned char>(in_[pos_]))) {
    ++pos_;
    ++spaces;
  }
  // The last space may belong to a trim-marked right delimiter " -}}".
  if (hasRightTrimMarker(in_, pos_ - 1) && startsWith(in_, pos_ + 1, kRightDelim)) {
    // With several spaces before "-}}", all but the last form the token. The last is left for
    // atRightDelim to recognise as part of the marker.
    --pos_;
    if (spaces == 1) return false;  // nothing but the marker's own space
  }
  return emit(TokenType::kSpace);
}

bool Lexer::lexQuote(char quote, TokenType type, const char* unterminated) {
  for (;;) {
    int32_t r = nextRune();
    if (r == '\\') {
      r = nextRune();
      // The rune after a backslash is skipped whatever it is, newline excepted, so \" does not
      // close the literal. Whether the escape is valid is left to unquoteChar in the parser.
      if (r >= 0 && r != '\n') continue;
      return error(unterminated);
    }
    if (r < 0 || r == '\n') return error(unterminated);
    if (r == quote) break;
  }
  return emit(type);
}

bool Lexer::lexRawQuote() {
  size_t x = in_.find('`', pos_);
  if (x == std::string_view::npos) return error("unterminated raw quoted string");
  pos_ = x + 1;
  return emit(TokenType::kRawString);
}

bool Lexer::lexFieldOrVariable(TokenType type) {
  // A bare $ is a variable in its own right, while a bare dot is kDot rather than a field without
  // a name.
  if (atTerminator()) return emit(type == TokenType::kVariable ? type : TokenType::kDot);
  for (;;) {
    int32_t r = peekRune();
    if (r < 0 || !isAlphaNumeric(r)) break;
    nextRune();
  }
  if (!atTerminator()) return error("bad character " + describeRune(peekRune()));
  return emit(type);
}

bool Lexer::lexIdentifier() {
  for (;;) {
    int32_t r = peekRune();
    if (r < 0 || !isAlphaNumeric(r)) break;
    nextRune();
  }
  if (!atTerminator()) return error("bad character " + describeRune(peekRune()));
  std::string_view word = in_.substr(start_, pos_ - start_);
  for (const Keyword& k : kKeywords) {
    if (k.word == word) return emit(k.type);
  }
  if (word == "true" || word == "false") return emit(TokenType::kBool);
  return emit(TokenType::kIdentifier);
}

bool Lexer::lexNumber() {
  if (!scanNumber()) {
    return error("bad number syntax: " + quote(in_.substr(start_, pos_ - start_)));
  }
  int32_t r = peekRune();
  // 1+2i takes two scans, the second reading +2i. Without the closing i, as in 1+2, the text is an
  // error, since the sign does not mean addition here.
  if (r == '+' || r == '-') {
    // A complex constant, "1+2i": no spaces, and it ends in 'i'.
    bool ok = scanNumber();
    std::string_view text = in_.substr(start_, pos_ - start_);
    if (!ok || text.back() != 'i') return error("bad number syntax: " + quote(text));
    return emit(TokenType::kComplex);
  }
  return emit(TokenType::kNumber);
}

bool Lexer::scanNumber() {
  auto accept = [&](std::string_view valid) {
    if (pos_ < in_.size() && valid.find(in_[pos_]) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    return false;
  };
  auto acceptRun = [&](std::string_view valid) {
    while (accept(valid)) {
    }
  };
  constexpr std::string_view kDecimal = "0123456789_";
  constexpr std::string_view kHex = "0123456789abcdefABCDEF_";
  // Accepts more than the valid numbers: 0x alone or 1__2 passes here and is rejected by the
  // parser's conversions. This scan mainly decides where the token ends.
  accept("+-");
  std::string_view digits = kDecimal;
  if (accept("0")) {
    if (accept("xX")) {
      digits = kHex;
    } else if (accept("oO")) {
      digits = "01234567_";
    } else if (accept("bB")) {
      digits = "01_";
    }
  }
  acceptRun(digits);
  if (accept(".")) acceptRun(digits);
  // The digit set tells the base. An e is an exponent in decimal but a digit in hex, where p takes
  // its place: 0x1e2 is digits only, while 0x1p-2 has an exponent.
  if (digits == kDecimal && accept("eE")) {
    accept("+-");
    acceptRun(kDecimal);
  }
  if (digits == kHex && accept("pP")) {
    accept("+-");
    acceptRun(kDecimal);
  }
  accept("i");
  int32_t r = peekRune();
  if (r >= 0 && isAlphaNumeric(r)) {
    // Takes in the offending rune so that the message shows it: 3k is reported as "3k", not "3".
    nextRune();
    return false;
  }
  return true;
}

}  // namespace bp::tmpl
