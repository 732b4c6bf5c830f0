// The format-string parser of pf::Predicate.
#include <cctype>
#include <cstdlib>

#include "platform/coredata/CoreDataErrors.h"
#include "platform/coredata/Predicate.h"

namespace pf {

namespace {

// One lexical unit. A default token is of type End, which is how the end of the text is
// represented.
struct Token {
    enum class Type { End, Word, String, Number, Symbol, ValueArg, KeyArg };
    Type type = Type::End;
    std::string text;  // word (original case), symbol, string contents or number text
    // Position in the format string where the token begins, used in error messages.
    size_t offset = 0;
};

// Used to compare keywords without regard to case. The cast to unsigned char is required because
// toupper is undefined for negative char values.
std::string upper(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// Recursive descent over a single token of lookahead. Each parse method starts with token_ on the
// first token of its construct and, on success, leaves it on the first token after it; on failure
// it returns null, nullopt or false with a message already recorded. From loosest to tightest the
// levels are OR, AND, NOT and then the primary, so "a == 1 OR b == 2 AND c == 3" groups as a == 1
// OR (b == 2 AND c == 3). The argument and text positions only move forward, so an instance serves
// one run.
class Parser {
  public:
    Parser(std::string_view format, std::vector<Value> arguments)
        : text_(format), arguments_(std::move(arguments)) {}

    // Loads the first token, parses the whole expression, then checks that nothing is left over on
    // either side, text or arguments.
    PredicatePtr run(Error* error) {
        if (!advance()) {
            return fail(error);
        }
        PredicatePtr p = parseOr();
        // parseOr stops at a token it cannot use, so leftover text shows up here: "a == 1 )" fails
        // with the parenthesis at offset 7.
        if (p && token_.type != Token::Type::End) {
            setFailure("Unexpected \"" + token_.text + "\"");
            p = nullptr;
        }
        // Too few arguments are noticed while parsing an expression; too many can be known only
        // once the whole text has been read.
        if (p && nextArgument_ != arguments_.size()) {
            setFailure("More arguments than format specifiers");
            p = nullptr;
        }
        return p ? p : fail(error);
    }

  private:
    PredicatePtr fail(Error* error) {
        setError(error,
                 coreDataError(kFormattingError,
                               "Unable to parse the format string \"" + std::string(text_) + "\"",
                               message_));
        return nullptr;
    }

    // The first message wins, because it is closest to the cause; failures reported while
    // unwinding do not replace it. The offset is that of the current token, so call this before
    // advancing.
    void setFailure(std::string message) {
        if (message_.empty()) {
            message_ = std::move(message) + " at offset " + std::to_string(token_.offset);
        }
    }

    // `keyword` has to be given in upper case, since only the token's text is converted.
    bool isWord(const char* keyword) const {
        return token_.type == Token::Type::Word && upper(token_.text) == keyword;
    }
    bool isSymbol(const char* symbol) const {
        return token_.type == Token::Type::Symbol && token_.text == symbol;
    }

    // Only the last entry can be null, because the loop ends as soon as a part fails. Checking
    // parts.back() is therefore enough to keep a failed part from reaching orPredicate, which
    // would silently skip it. A single part comes back unchanged, without an Or node.
    PredicatePtr parseOr() {
        std::vector<PredicatePtr> parts{parseAnd()};
        while (parts.back() && (isWord("OR") || isSymbol("||"))) {
            if (!advance()) {
                return nullptr;
            }
            parts.push_back(parseAnd());
        }
        return parts.back() ? Predicate::orPredicate(parts) : nullptr;
    }

    // Same scheme as parseOr one level tighter: a failed operand has to surface as null here,
    // since andPredicate would drop it and yield a broader condition.
    PredicatePtr parseAnd() {
        std::vector<PredicatePtr> parts{parseNot()};
        while (parts.back() && (isWord("AND") || isSymbol("&&"))) {
            if (!advance()) {
                return nullptr;
            }
            parts.push_back(parseNot());
        }
        return parts.back() ? Predicate::andPredicate(parts) : nullptr;
    }

    // Recursing into itself allows "NOT NOT x == 1". NOT takes just the next primary, so "NOT a ==
    // 1 AND b == 2" means (NOT a == 1) AND b == 2.
    PredicatePtr parseNot() {
        if (isWord("NOT") || isSymbol("!")) {
            if (!advance()) {
                return nullptr;
            }
            PredicatePtr inner = parseNot();
            return inner ? Predicate::notPredicate(inner) : nullptr;
        }
        return parsePrimary();
    }

    PredicatePtr parsePrimary() {
        if (isSymbol("(")) {
            if (!advance()) {
                return nullptr;
            }
            // Starting again from the loosest level is what lets parentheses override precedence.
            PredicatePtr inner = parseOr();
            if (!inner) {
                return nullptr;
            }
            if (!isSymbol(")")) {
                setFailure("Expected \")\"");
                return nullptr;
            }
            return advance() ? inner : nullptr;
        }
        if (isWord("TRUEPREDICATE") || isWord("FALSEPREDICATE")) {
            // Read before advance(), which replaces the token.
            bool value = isWord("TRUEPREDICATE");
            return advance() ? Predicate::constant(value) : nullptr;
        }
        return parseComparison();
    }

    PredicatePtr parseComparison() {
        bool any = false;
        if (isWord("ANY") || isWord("SOME")) {
            any = true;
            if (!advance()) {
                return nullptr;
            }
        } else if (isWord("ALL") || isWord("NONE")) {
            // These are recognized so the message is specific; otherwise parseExpression would
            // report them as an unexpected keyword.
            setFailure("ALL and NONE are not supported");
            return nullptr;
        }
        std::optional<Expression> lhs = parseExpression();
        if (!lhs) {
            return nullptr;
        }
        std::optional<ComparisonOperator> op = parseOperator();
        if (!op) {
            return nullptr;
        }
        unsigned options = 0;
        // Modifiers come between the operator and the right side, as in name CONTAINS[cd] "x".
        // parseOptions consumes the brackets and leaves token_ on the right side.
        if (isSymbol("[")) {
            if (!parseOptions(options)) {
                return nullptr;
            }
        }
        std::optional<Expression> rhs = parseExpression();
        if (!rhs) {
            return nullptr;
        }
        return Predicate::comparison(std::move(*lhs), *op, std::move(*rhs), options, any);
    }

    // Matches the current token against the operator spellings, several of which share one
    // meaning: "=" and "==", "<>" and "!=", "=<" and "<=", "=>" and ">=". Symbols compare exactly
    // and words in upper case.
    std::optional<ComparisonOperator> parseOperator() {
        static const std::pair<const char*, ComparisonOperator> symbols[] = {
            {"==", ComparisonOperator::Equal},
            {"=", ComparisonOperator::Equal},
            {"!=", ComparisonOperator::NotEqual},
            {"<>", ComparisonOperator::NotEqual},
            {"<", ComparisonOperator::Less},
            {"<=", ComparisonOperator::LessOrEqual},
            {"=<", ComparisonOperator::LessOrEqual},
            {">", ComparisonOperator::Greater},
            {">=", ComparisonOperator::GreaterOrEqual},
            {"=>", ComparisonOperator::GreaterOrEqual},
        };
        static const std::pair<const char*, ComparisonOperator> words[] = {
            {"IN", ComparisonOperator::In},
            {"BEGINSWITH", ComparisonOperator::BeginsWith},
            {"ENDSWITH", ComparisonOperator::EndsWith},
            {"CONTAINS", ComparisonOperator::Contains},
            {"LIKE", ComparisonOperator::Like},
        };
        std::optional<ComparisonOperator> op;
        if (token_.type == Token::Type::Symbol) {
            for (const auto& [text, value] : symbols) {
                if (token_.text == text) {
                    op = value;
                }
            }
        } else if (token_.type == Token::Type::Word) {
            std::string word = upper(token_.text);
            for (const auto& [text, value] : words) {
                if (word == text) {
                    op = value;
                }
            }
        }
        if (!op) {
            setFailure("Expected a comparison operator, found \"" + token_.text + "\"");
            return std::nullopt;
        }
        // If the token after the operator cannot be lexed, the operator is dropped and the lexer's
        // message stands.
        return advance() ? op : std::nullopt;
    }

    bool parseOptions(unsigned& options) {
        // The lexer returns "[" as a symbol; the flags follow as one word, then "]".
        if (!advance()) {
            return false;
        }
        if (token_.type != Token::Type::Word) {
            setFailure("Expected comparison modifiers");
            return false;
        }
        // Letters may come in either order or case and may repeat, since each one only sets its
        // bit: "cd", "DC" and "ccd" give the same options.
        for (char c : token_.text) {
            if (c == 'c' || c == 'C') {
                options |= kCaseInsensitive;
            } else if (c == 'd' || c == 'D') {
                options |= kDiacriticInsensitive;
            } else {
                setFailure(std::string("Unsupported comparison modifier \"") + c + "\"");
                return false;
            }
        }
        if (!advance()) {
            return false;
        }
        if (!isSymbol("]")) {
            setFailure("Expected \"]\"");
            return false;
        }
        return advance();
    }

    // Turns one token into an expression and steps past it. Values and key paths are both single
    // tokens, because the lexer keeps the dots of a path inside the word.
    std::optional<Expression> parseExpression() {
        Token t = token_;
        std::optional<Expression> e;
        switch (t.type) {
            case Token::Type::ValueArg:
                if (nextArgument_ >= arguments_.size()) {
                    setFailure("Fewer arguments than format specifiers");
                    return std::nullopt;
                }
                // %@ and %K draw from the same cursor, so arguments are used strictly from left to
                // right: "%K == %@" with "year" and 2020 gives the key path year and the constant
                // 2020.
                e = Expression::constant(arguments_[nextArgument_++]);
                break;
            case Token::Type::KeyArg: {
                // The bounds check has to come first, as the second test indexes the argument
                // list.
                if (nextArgument_ >= arguments_.size() || !arguments_[nextArgument_].string()) {
                    setFailure("%K needs a string argument");
                    return std::nullopt;
                }
                e = Expression::keyPath(*arguments_[nextArgument_++].string());
                break;
            }
            case Token::Type::String:
                e = Expression::constant(Value(t.text));
                break;
            case Token::Type::Number: {
                // A point or an exponent makes the number real: "42" becomes an integer, while
                // "4.0" and "4e2" become doubles.
                if (t.text.find_first_of(".eE") == std::string::npos) {
                    e = Expression::constant(
                        Value(static_cast<int64_t>(std::strtoll(t.text.c_str(), nullptr, 10))));
                } else {
                    e = Expression::constant(Value(std::strtod(t.text.c_str(), nullptr)));
                }
                break;
            }
            case Token::Type::Word: {
                std::string word = upper(t.text);
                if (word == "NIL" || word == "NULL") {
                    e = Expression::constant(Value());
                } else if (word == "YES" || word == "TRUE") {
                    e = Expression::constant(Value(true));
                } else if (word == "NO" || word == "FALSE") {
                    e = Expression::constant(Value(false));
                } else if (word == "SELF") {
                    e = Expression::self();
                } else if (isReserved(word)) {
                    setFailure("Unexpected keyword \"" + t.text + "\"");
                    return std::nullopt;
                } else {
                    e = Expression::keyPath(t.text);
                }
                break;
            }
            default:
                setFailure(t.type == Token::Type::End ? "Unexpected end"
                                                      : "Unexpected \"" + t.text + "\"");
                return std::nullopt;
        }
        if (!advance()) {
            return std::nullopt;
        }
        return e;
    }

    // Expects `word` in upper case. The whole word is compared, so a dotted path that starts with
    // a keyword, such as in.name, is not reserved.
    static bool isReserved(const std::string& word) {
        static const char* reserved[] = {
            "AND", "OR",   "NOT", "IN",   "BEGINSWITH", "ENDSWITH",      "CONTAINS",      "LIKE",
            "ANY", "SOME", "ALL", "NONE", "MATCHES",    "TRUEPREDICATE", "FALSEPREDICATE"};
        for (const char* r : reserved) {
            if (word == r) {
                return true;
            }
        }
        return false;
    }

    // Reads the next token into token_; false (with a message) on a lexical error.
    bool advance() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
        // Resets to an End token first, so running out of text returns true with type End.
        // Reaching the end is not a lexical error; the parse methods decide whether it was allowed
        // there.
        token_ = Token{};
        token_.offset = pos_;
        if (pos_ >= text_.size()) {
            return true;
        }
        char c = text_[pos_];
        auto rest = text_.substr(pos_);
        if (c == '%') {
            return lexFormatSpecifier(rest);
        }
        if (c == '\'' || c == '"') {
            return lexString(c);
        }
        // A minus sign belongs to a number only when a digit follows directly; there is no
        // arithmetic, so a lone "-" ends in lexSymbol as an unexpected character.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '-' && rest.size() > 1 && std::isdigit(static_cast<unsigned char>(rest[1])))) {
            return lexRun(rest, Token::Type::Number, [&](size_t end) {
                // A sign continues the number only right after an exponent letter: "1e-5" is one
                // token, but "1-5" splits into "1" and "-5". Looking at rest[end - 1] is valid
                // because lexRun starts at 1.
                return std::isdigit(static_cast<unsigned char>(rest[end])) || rest[end] == '.' ||
                       rest[end] == 'e' || rest[end] == 'E' ||
                       ((rest[end] == '-' || rest[end] == '+') &&
                        (rest[end - 1] == 'e' || rest[end - 1] == 'E'));
            });
        }
        // Words take in dots and digits after the first character, so "tags.normalizedName" is one
        // token. A bracket ends the word, which separates BEGINSWITH from the "[cd]" that follows
        // it.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '@') {
            return lexRun(rest, Token::Type::Word, [&](size_t end) {
                return std::isalnum(static_cast<unsigned char>(rest[end])) || rest[end] == '_' ||
                       rest[end] == '$' || rest[end] == '@' || rest[end] == '.';
            });
        }
        return lexSymbol(rest);
    }

    // Only records which kind of argument is wanted; the argument itself is taken in
    // parseExpression, so lexing ahead does not move the argument cursor.
    bool lexFormatSpecifier(std::string_view rest) {
        if (rest.size() >= 2 && rest[1] == '@') {
            token_.type = Token::Type::ValueArg;
        } else if (rest.size() >= 2 && (rest[1] == 'K' || rest[1] == 'k')) {
            token_.type = Token::Type::KeyArg;
        } else {
            setFailure("Unsupported format specifier");
            return false;
        }
        token_.text = std::string(rest.substr(0, 2));
        pos_ += 2;
        return true;
    }

    // A token of the first character of `rest` and every following one `belongs` takes.
    template <typename Belongs>
    bool lexRun(std::string_view rest, Token::Type type, Belongs belongs) {
        // The first character was already accepted by the caller, which matters for the leading
        // "-" of a number that `belongs` would refuse.
        size_t end = 1;
        while (end < rest.size() && belongs(end)) {
            ++end;
        }
        token_.type = type;
        token_.text = std::string(rest.substr(0, end));
        pos_ += end;
        return true;
    }

    bool lexSymbol(std::string_view rest) {
        // Two-character symbols have to stay ahead of their one-character prefixes, because the
        // first match wins. With "<" before "<=", the text "a <= 1" would lex as "<" followed by
        // "=".
        static const char* symbols[] = {"==", "!=", "<>", "<=", "=<", ">=", "=>", "&&", "||",
                                        "=",  "<",  ">",  "!",  "(",  ")",  "[",  "]"};
        for (const char* s : symbols) {
            std::string_view sv(s);
            if (rest.substr(0, sv.size()) == sv) {
                token_.type = Token::Type::Symbol;
                token_.text = s;
                pos_ += sv.size();
                return true;
            }
        }
        setFailure(std::string("Unexpected character \"") + rest.front() + "\"");
        return false;
    }

    // Reads from after the opening quote to the next unescaped quote of the same kind, so the
    // other kind can appear freely inside. pos_ moves only on success.
    bool lexString(char quoteChar) {
        std::string out;
        size_t i = pos_ + 1;
        while (i < text_.size() && text_[i] != quoteChar) {
            char c = text_[i];
            // A backslash makes the next character part of the string, even the closing quote:
            // 'it\'s' gives it's. Apart from n, t and r the character stands for itself, which
            // undoes what quote() in Predicate.cpp adds. A backslash at the very end of the text
            // is kept, and the string is then reported as unterminated.
            if (c == '\\' && i + 1 < text_.size()) {
                char next = text_[++i];
                switch (next) {
                    case 'n':
                        out += '\n';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    default:
                        out += next;
                }
            } else {
                out += c;
            }
            ++i;
        }
        if (i >= text_.size()) {
            setFailure("Unterminated string");
            return false;
        }
        token_.type = Token::Type::String;
        token_.text = std::move(out);
        pos_ = i + 1;
        return true;
    }

    // A view, not a copy: the caller's format text has to outlive the parser. Predicate::parse
    // ensures this by using the parser within one expression.
    std::string_view text_;
    std::vector<Value> arguments_;
    size_t nextArgument_ = 0;
    size_t pos_ = 0;
    Token token_;
    // The first failure, empty while there is none; setFailure relies on that to tell whether one
    // was recorded.
    std::string message_;
};

}  // namespace

PredicatePtr Predicate::parse(std::string_view format, std::vector<Value> arguments, Error* error) {
    return Parser(format, std::move(arguments)).run(error);
}

}  // namespace pf
