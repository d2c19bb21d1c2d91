// Copyright 2026 The bucketpress Authors.
//
// Splits a template into text and the tokens of its {{ }} actions.
//
// Trim markers are applied here: the text before "{{- " loses its trailing
// white space, and the text after " -}}" its leading white space. Comments
// ({{/* */}}) produce no token. Inside an action, runs of white space become
// one kSpace token, because the parser needs them to separate operands.
//
// The lexer never reads past its input and reports every malformed input as
// one kError token, after which it only returns that error again.

#ifndef BUCKETPRESS_LIB_TMPL_LEXER_H_
#define BUCKETPRESS_LIB_TMPL_LEXER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace bp::tmpl {

enum class TokenType : uint8_t {
  kError,         // val holds the message
  kEOF,
  kText,          // plain text outside actions
  kLeftDelim,     // {{
  kRightDelim,    // }}
  kSpace,         // run of white space inside an action
  kIdentifier,    // function name
  kField,         // .Name
  kVariable,      // $ or $name
  kString,        // "..." with quotes
  kRawString,     // `...` with quotes
  kCharConstant,  // 'a' with quotes
  kNumber,
  kComplex,       // 1+2i: a number, a sign and an imaginary number, no spaces
  kBool,
  kChar,          // any other printable ASCII character: , / etc.
  kDeclare,       // :=
  kAssign,        // =
  kPipe,          // |
  kLeftParen,
  kRightParen,
  // Keywords; everything after kKeyword is one.
  kKeyword,
  kBlock,
  kBreak,
  kContinue,
  kDot,
  kDefine,
  kElse,
  kEnd,
  kIf,
  kNil,
  kRange,
  kTemplate,
  kWith,
};

struct Token {
  TokenType type = TokenType::kEOF;
  std::string_view val;  // a view into the input (the message for kError)
  int line = 1;          // line of the token's first character, from 1
  int col = 0;           // byte offset of that character within its line, from 0
};

/// Describes a token for messages: EOF, <if>, "name" (quoted, cut at 10).
std::string describe(const Token& t);

class Lexer {
 public:
  explicit Lexer(std::string_view input) : in_(input) {}

  /// The next token; kEOF (or the kError) again and again at the end.
  Token next();

 private:
  enum class State : uint8_t { kText, kLeftDelim, kComment, kInsideAction, kRightDelim, kDone };

  // State steps. Each one moves on and returns true when it produced tok_.
  bool lexText();
  bool lexLeftDelim();
  bool lexComment();
  bool lexInsideAction();
  bool lexRightDelim();
  bool lexSpace();
  bool lexQuote(char quote, TokenType type, const char* unterminated);
  bool lexRawQuote();
  bool lexFieldOrVariable(TokenType type);
  bool lexIdentifier();
  bool lexNumber();
  bool scanNumber();

  // Reads the rune at pos_ and advances; returns -1 at the end.
  int32_t nextRune();
  int32_t peekRune() const;
  bool atTerminator() const;
  // Whether " -}}" or "}}" starts at pos_; *trim tells which.
  bool atRightDelim(bool* trim) const;
  bool emit(TokenType type);
  bool error(std::string message);
  int lineAt(size_t pos);
  // A token of `type` for in_[begin, begin + n) with its line and column.
  Token token(TokenType type, size_t begin, size_t n);

  std::string_view in_;
  size_t pos_ = 0;
  size_t start_ = 0;
  int parenDepth_ = 0;
  // A ")" with no "(" open is returned as a token, and this error after it:
  // the parser, which sees the ")" first, names it in its own message.
  bool strayParen_ = false;
  State state_ = State::kText;
  Token tok_;
  std::string errorText_;
  size_t linePos_ = 0;  // lineAt cache: line_ is the line of linePos_,
  int line_ = 1;        // lineStart_ the offset where that line begins
  size_t lineStart_ = 0;
};

/// Whether `r` may appear in a name: a letter, a digit or '_'.
bool isAlphaNumeric(int32_t r);
/// Go's %#U form of a rune: U+002D '-'.
std::string describeRune(int32_t r);

}  // namespace bp::tmpl

#endif  // BUCKETPRESS_LIB_TMPL_LEXER_H_
