/*
 * Parses a one-line expression into a tree and evaluates that tree as often as wanted. setExpr
 * normalises the text and builds the nodes; Value walks them, asking the row callback for
 * variables. Values travel between nodes as text, and arithmetic converts to numbers and back at
 * each step. Nodes keep their last result, so evaluation changes the tree and one parser must not
 * be evaluated by two threads at once. Callbacks and extra functions have to be in place before
 * setExpr, because names are resolved while parsing.
 */
#include "shell/line_parser.h"

#include <algorithm>
#include <cmath>

#include "base/number_text.h"
#include "base/text_codec.h"

namespace velkor {
namespace {

constexpr std::string_view kAdditive = "+-";
// After normalize, "!" stands for "<>", "@" for AND, "#" for OR and "?" for XOR. None of the four
// is in kAllowedSymbols, so outside quotes they can only come from that translation.
constexpr std::string_view kComparing = "!#<=>?@";
constexpr std::string_view kMultiplicative = "*/";
constexpr std::string_view kAllOperators = "!#*+-/<=>?@";
constexpr std::string_view kAllowedSymbols = " \"();_*+-/<=>.,";

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIdentifier(std::string_view name) {
    if (name.empty() || !(isLetter(name[0]) || name[0] == '_')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return isLetter(c) || isDigit(c) || c == '_'; });
}

// The whole UTF-8 sequence that starts at i, for the message of an illegal character.
std::string characterAt(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // A stray continuation byte counts as one character, and substr shortens a sequence cut off by
    // the end of the text.
    std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::string(text.substr(i, n));
}

// Upper-cases letters outside quotes, checks the characters there and the bracket count.
std::string checkCharacters(std::string_view text) {
    std::string out(text);
    bool quoted = false;
    int depth = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        char& c = out[i];
        if (c == '"') quoted = !quoted;
        // Quoted text and the quotes themselves skip all checks below, so strings keep their
        // letter case and may hold any character or bracket.
        if (quoted || c == '"') continue;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!isLetter(c) && !isDigit(c) && kAllowedSymbols.find(c) == std::string_view::npos)
            throw EIllegalCharacterError(characterAt(text, i));
    }
    if (depth != 0) throw EBracketError();
    return out;
}

// Whether the occurrence of a word of length n at i stands as a word: at the start before a
// blank, at the end after a blank, between blanks, in "(" ")" or in ")" "(".
bool standsAsWord(std::string_view t, std::size_t i, std::size_t n) {
    const bool atStart = i == 0, atEnd = i + n == t.size();
    const char before = atStart ? 0 : t[i - 1], after = atEnd ? 0 : t[i + n];
    return (atStart && after == ' ') || (atEnd && before == ' ') || (before == '(' && after == ')') ||
           (before == ')' && after == '(') || (before == ' ' && after == ' ');
}

// Replaces the word w by r outside quotes, from the left, until an occurrence that does not stand
// as a word.
std::string replaceWord(const std::string& t, std::string_view w, std::string_view r) {
    if (t == w) return std::string(r);
    std::string out;
    out.reserve(t.size());
    bool quoted = false;
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] == '"') quoted = !quoted;
        if (quoted || t.compare(i, w.size(), w) != 0) {
            out.push_back(t[i++]);
            continue;
        }
        // The rest is copied unchanged, so later occurrences are not replaced either, even if they
        // stand as words.
        if (!standsAsWord(t, i, w.size())) {
            out.append(t, i, std::string::npos);
            break;
        }
        out.append(r);
        i += w.size();
        if (i < t.size()) out.push_back(t[i++]);  // the blank or bracket after the word
    }
    return out;
}

// "<>" by "!" and blanks removed, outside quotes.
std::string compactOperators(const std::string& t) {
    std::string out;
    out.reserve(t.size());
    bool quoted = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"') quoted = !quoted;
        if (!quoted && c == ' ') continue;
        // Has to run after the word replacement, which needs the blanks to recognise words.
        if (!quoted && c == '<' && i + 1 < t.size() && t[i + 1] == '>') {
            out.push_back('!');
            ++i;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// Position of the rightmost character of `wanted` at bracket depth 0 outside quotes, or npos.
std::size_t findOperator(std::string_view s, std::string_view wanted) {
    bool quoted = false;
    int depth = 0;
    // Searching from the right makes operators of one level group from the left: "8-3-2" splits at
    // the last minus into "8-3" and "2", giving 3. Because of the direction, ")" opens a level
    // here and "(" closes it.
    for (std::size_t i = s.size(); i-- > 0;) {
        const char c = s[i];
        if (c == '"') quoted = !quoted;
        if (quoted || c == '"') continue;
        if (c == ')') ++depth;
        if (c == '(') --depth;
        if (depth == 0 && wanted.find(c) != std::string_view::npos) return i;
    }
    return std::string_view::npos;
}

// Whether the "(" at the start closes at the ")" at the end.
bool enclosedInBrackets(std::string_view s) {
    if (s.size() < 2 || s.front() != '(' || s.back() != ')') return false;
    bool quoted = false;
    int depth = 0;
    // The last character is left out of the loop, so reaching depth 0 here means the first bracket
    // closed early. "(A)+(B)" is refused for that reason, while "((A)+(B))" passes.
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '"') quoted = !quoted;
        if (quoted) continue;
        if (s[i] == '(') ++depth;
        if (s[i] == ')' && --depth == 0) return false;
    }
    return true;
}

// The non-empty pieces of the text between ";" at depth 0 outside quotes.
std::vector<std::string_view> splitArguments(std::string_view text) {
    std::vector<std::string_view> pieces;
    bool quoted = false;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        // The end of the text acts as a final ";", so the last piece is stored by the same code.
        // Empty pieces are dropped: "1;;2" yields two arguments.
        const char c = end ? ';' : text[i];
        if (c == '"') quoted = !quoted;
        if (!end && quoted) continue;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c != ';' || (depth != 0 && !end)) continue;
        if (i > start) pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return pieces;
}

// ---- values

bool asNumber(const std::string& text, double& v) { return tryStrToFloat(text, v) && std::isfinite(v); }

bool asBoolean(const std::string& text) {
    if (sameText(text, "TRUE")) return true;
    if (sameText(text, "FALSE")) return false;
    throw EIncompatibleTypesError();
}

const char* booleanText(bool b) { return b ? "TRUE" : "FALSE"; }

bool isInf(const std::string& text) { return text == "INF"; }

// Two finite numbers are calculated normally; otherwise the text "INF" has its own rules. INF-5 is
// INF, INF-INF is 0, INF/INF is 1 and 5/INF is 0, while 5-INF raises an error. The other operand
// is not examined when one is INF in a sum or product.
void arithmetic(char op, const std::string& a, const std::string& b, std::string& out) {
    double x = 0, y = 0;
    if (asNumber(a, x) && asNumber(b, y)) {
        if (op == '/' && y == 0) throw Error("Division by zero");
        out = floatToStr(op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : x / y);
        return;
    }
    const bool infA = isInf(a), infB = isInf(b);
    if (op == '-') {
        if (!infA) throw EIncompatibleTypesError();
        out = infB ? "0" : "INF";
    } else if (op == '/') {
        if (!infA && !infB) throw EIncompatibleTypesError();
        out = infA && infB ? "1" : infB ? "0" : "INF";
    } else {
        if (!infA && !infB) throw EIncompatibleTypesError();
        out = "INF";
    }
}

void combine(char op, const std::string& a, const std::string& b, std::string& out) {
    double x = 0, y = 0;
    switch (op) {
        case '<':
        case '>': {
            // Both sides must be numbers to be compared as numbers; otherwise the texts are
            // compared byte by byte. So 10<9 is FALSE, but "10"<"9" in quotes is TRUE.
            const bool numbers = asNumber(a, x) && asNumber(b, y);
            const bool less = numbers ? (op == '<' ? x < y : x > y) : (op == '<' ? a < b : a > b);
            out = booleanText(less);
            return;
        }
        // Equality compares the texts exactly, also for numbers: 1=1.0 is FALSE.
        case '=': out = booleanText(a == b); return;
        case '!': out = booleanText(a != b); return;
        case '@':
        case '#':
        case '?': {
            // Both operands are checked, whatever the first one is.
            const bool p = asBoolean(a), q = asBoolean(b);
            out = booleanText(op == '@' ? p && q : op == '#' ? p || q : p != q);
            return;
        }
        default: arithmetic(op, a, b, out);
    }
}

// ---- the string functions, on characters (not bytes)

std::u32string inner(const std::string& text) {
    // Removes the first and last character, normally the quotes, without checking what they are. A
    // text shorter than two characters gives an empty string.
    std::u32string s = utf8ToCodePoints(text);
    return s.size() < 2 ? std::u32string() : s.substr(1, s.size() - 2);
}

std::string toUtf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) appendUtf8(out, c);
    return out;
}

std::string strcatFunction(const TStringList& p) {
    std::u32string a = utf8ToCodePoints(p[0]), b = utf8ToCodePoints(p[1]);
    // Dropping the closing quote of the first text and the opening quote of the second leaves one
    // quoted string: "ab" and "cd" give "abcd" with its outer quotes.
    if (!a.empty()) a.pop_back();
    return toUtf8(a + (b.empty() ? b : b.substr(1)));
}

std::string strlenFunction(const TStringList& p) {
    return std::to_string(static_cast<long long>(utf8ToCodePoints(p[0]).size()) - 2);
}

std::string strinsFunction(const TStringList& p) {
    std::u32string s = inner(p[1]);
    // Positions count from 1 and are clamped, so an index past the end appends: inserting "x" into
    // "abc" at 9 gives abcx, at 2 axbc. The result carries no quotes.
    const long long index = std::clamp<long long>(strToInt(p[2]), 1, static_cast<long long>(s.size()) + 1);
    s.insert(static_cast<std::size_t>(index - 1), inner(p[0]));
    return toUtf8(s);
}

std::string strdelFunction(const TStringList& p) {
    std::u32string s = inner(p[0]);
    const long long index = strToInt(p[1]), count = strToInt(p[2]);
    const auto length = static_cast<long long>(s.size());
    // A start outside the text or a count below 1 deletes nothing. The count is cut at the end:
    // from "abcdef", index 5 and count 10 remove min(10, 2) = 2 characters and leave abcd.
    if (index >= 1 && index <= length && count > 0)
        s.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(std::min(count, length - index + 1)));
    return toUtf8(s);
}

std::string strposFunction(const TStringList& p) {
    const std::u32string sub = inner(p[0]), s = inner(p[1]);
    // An empty search text counts as not found, where find alone would report the start.
    const std::size_t at = sub.empty() ? std::u32string::npos : s.find(sub);
    return std::to_string(at == std::u32string::npos ? 0 : at + 1);
}

std::string absFunction(const TStringList& p) {
    const std::string& v = p[0];
    // Works on the text, so only a leading minus is removed and a value that is not a number
    // passes through unchanged.
    return !v.empty() && v[0] == '-' ? v.substr(1) : v;
}

}  // namespace

// ---------------------------------------------------------------- TPFunction

TPFunction::TPFunction(std::string_view aname, TObjFunc afunc, int anum)
    : FName(upperCase(aname)), FNumParams(anum), FEvalObjFunc(std::move(afunc)) {}

TPFunction::TPFunction(std::string_view aname, TExtFunc afunc, int anum)
    : FName(upperCase(aname)), FNumParams(anum), FEvalFunc(afunc) {}

std::string TPFunction::Value(const TStringList& p) const {
    if (!FEvalObjFunc && !FEvalFunc) throw ENoFuncError();
    // The functions index their parameters without a check of their own, so this test must come
    // before the call.
    if (static_cast<int>(p.size()) != FNumParams) throw ENumParameterError();
    return FEvalObjFunc ? FEvalObjFunc(p) : FEvalFunc(p);
}

std::string TPFunction::Value(std::string_view v) const {
    TStringList p;
    // The pieces are passed on as written; unlike arguments in an expression, they are not
    // evaluated.
    for (std::string_view piece : splitArguments(v)) p.emplace_back(piece);
    return Value(p);
}

// ---------------------------------------------------------------- TParserNode

TParserNode* TParserNode::AddNode() { return FNodes.emplace_back(std::make_unique<TParserNode>()).get(); }

// ---------------------------------------------------------------- TLineParser

TLineParser::TLineParser() : FRoot(std::make_unique<TParserNode>()) { registerBuiltIns(); }

void TLineParser::registerBuiltIns() {
    AddFunc("strcat", &strcatFunction, 2);
    AddFunc("strlen", &strlenFunction, 1);
    AddFunc("strins", &strinsFunction, 3);
    AddFunc("strdel", &strdelFunction, 3);
    AddFunc("strpos", &strposFunction, 2);
    // The lambda holds this parser's address, so the parser must stay at the same place in memory.
    // Each evaluation draws a new number.
    AddFunc("random", TObjFunc([this](const TStringList&) {
                std::uniform_real_distribution<double> uniform(0.0, 1.0);
                // Written with 15 digits, a number just below 1 would read "1".
                for (;;)
                    if (std::string text = floatToStr(uniform(random_)); text != "1") return text;
            }),
            0);
    AddFunc("abs", &absFunction, 1);
}

void TLineParser::addFunction(std::unique_ptr<TPFunction> function) {
    if (!isIdentifier(function->Name())) throw EInvalidFunctionNameError();
    // The list stays sorted by upper-cased name, which findFunction's binary search depends on.
    // Names differing only in letter case are duplicates.
    const auto at = std::lower_bound(functions_.begin(), functions_.end(), function->Name(),
                                     [](const auto& f, const std::string& name) { return f->Name() < name; });
    if (at != functions_.end() && (*at)->Name() == function->Name()) throw EDuplicateFunctionError();
    functions_.insert(at, std::move(function));
}

void TLineParser::AddFunc(std::string_view aname, TObjFunc afunc, int anump) {
    addFunction(std::make_unique<TPFunction>(aname, std::move(afunc), anump));
}

void TLineParser::AddFunc(std::string_view aname, TExtFunc afunc, int anump) {
    addFunction(std::make_unique<TPFunction>(aname, afunc, anump));
}

const TPFunction* TLineParser::findFunction(std::string_view name) const {
    const auto at = std::lower_bound(functions_.begin(), functions_.end(), name,
                                     [](const auto& f, std::string_view n) { return f->Name() < n; });
    return at != functions_.end() && (*at)->Name() == name ? at->get() : nullptr;
}

std::string TLineParser::normalize(std::string_view text) {
    std::string t = checkCharacters(text);
    t = replaceWord(t, "AND", "@");
    // XOR must be replaced before OR. Otherwise the OR inside XOR would be met as an occurrence
    // that is not a word, and replacement would stop there.
    t = replaceWord(t, "XOR", "?");
    t = replaceWord(t, "OR", "#");
    // NOT x becomes TRUE XOR x, so it needs no operator with a single operand: NOT TRUE gives
    // TRUE?TRUE, which is FALSE.
    t = replaceWord(t, "NOT", "TRUE?");
    return compactOperators(t);
}

void TLineParser::setExpr(std::string_view text) {
    FExpr = normalize(text);
    // The old tree is dropped before parsing and the new one installed only when complete, so a
    // parse error leaves a fresh node and no half-built tree. An error in normalize comes earlier
    // and leaves the previous expression working.
    FRoot = std::make_unique<TParserNode>();
    auto root = std::make_unique<TParserNode>();
    parse(FExpr, *root);
    FRoot = std::move(root);
}

void TLineParser::parse(std::string_view s, TParserNode& node) {
    if (s.empty()) return;
    while (findOperator(s, kAllOperators) == std::string_view::npos && enclosedInBrackets(s))
        s = s.substr(1, s.size() - 2);
    std::string signed_;
    // The operator split first binds loosest: plus and minus, then comparisons and logic on one
    // shared level, then times and divide. So "C1+C2>5" is read as C1+(C2>5), and a sum to be
    // compared needs brackets: "(C1+C2)>5".
    std::size_t at = findOperator(s, kAdditive);
    if (at == 0) {
        // signed_ owns the text that s views from here on, so it must live until the recursive
        // calls return. "-3*2" becomes "0-3*2" and splits into 0 and "3*2".
        signed_ = "0" + std::string(s);  // a leading sign: 0 + x, 0 - x
        s = signed_;
        at = 1;
    }
    if (at == std::string_view::npos) at = findOperator(s, kComparing);
    if (at == std::string_view::npos) at = findOperator(s, kMultiplicative);
    if (at == std::string_view::npos) return parseLeaf(s, node);
    // Catches a missing operand, as in "*3" or "3*". In "2*-3" the split at the minus leaves "2*"
    // on the left, which fails here; "2*(-3)" is accepted.
    if (at == 0 || at + 1 == s.size()) throw EInvalidExpressionError();
    node.FOperator = s[at];
    parse(s.substr(0, at), *node.AddNode());
    parse(s.substr(at + 1), *node.AddNode());
}

void TLineParser::parseLeaf(std::string_view s, TParserNode& node) {
    std::string substituted;
    // Variables are tried first and so hide a constant or function of the same name. With a row
    // callback only the name is stored and each evaluation fetches the value; with FVarValue alone
    // the value is fixed now and then treated like written text.
    if (FFindVar && (FRowValue || FVarValue) && FFindVar(std::string(s))) {
        if (FRowValue) {
            node.FVariable = true;
            node.FExpr = s;
            return;
        }
        substituted = FVarValue(std::string(s));
        s = substituted;
    }
    if (s.empty() || !(isLetter(s[0]) || s[0] == '_')) {
        // Numbers and quoted strings are kept as written without a check, so a malformed number
        // such as 1.2.3 shows up only when something calculates with it.
        node.FExpr = s;
        return;
    }
    const std::size_t bracket = s.find('(');
    if (bracket != std::string_view::npos && s.back() != ')') throw EInvalidExpressionError();
    const std::string name = upperCase(s.substr(0, bracket));
    const std::string_view arguments =
        bracket == std::string_view::npos ? std::string_view() : s.substr(bracket + 1, s.size() - bracket - 2);
    if (arguments.empty() && (name == "TRUE" || name == "FALSE" || name == "INF")) {
        node.FExpr = name;
        return;
    }
    // The node keeps a pointer into the parser's function list, which spares a lookup for each
    // row. Adding functions later leaves it valid, because the list holds them through unique_ptr.
    node.FFunction = findFunction(name);
    if (!node.FFunction) throw EUnknownFunctionError(name);
    // The number of arguments is not checked here; TPFunction::Value does that at evaluation.
    for (std::string_view piece : splitArguments(arguments)) parse(piece, *node.AddNode());
}

// The reference points into the tree and is good only until the next Value or setExpr, so callers
// that keep the text must copy it.
const std::string& TLineParser::Value() { return evaluate(*FRoot); }

const std::string& TLineParser::evaluate(TParserNode& node) {
    if (node.FVariable) {
        FRowValue(node.FExpr, node.result_);
        return node.result_;
    }
    if (node.FFunction) {
        // args_ belongs to the node and is reused, so repeated evaluations need not build a new
        // list.
        node.args_.resize(node.FNodes.size());
        for (std::size_t i = 0; i < node.FNodes.size(); ++i) node.args_[i] = evaluate(*node.FNodes[i]);
        node.result_ = node.FFunction->Value(node.args_);
        return node.result_;
    }
    if (node.FOperator == 0) return node.FExpr;
    const std::string& a = evaluate(*node.FNodes[0]);
    // Both sides are evaluated whatever the first gives, so "(C1=0) OR (1/C1>2)" still raises the
    // division error when C1 is 0. The reference a stays valid because each node has its own
    // result.
    const std::string& b = evaluate(*node.FNodes[1]);
    combine(node.FOperator, a, b, node.result_);
    return node.result_;
}

}  // namespace velkor
