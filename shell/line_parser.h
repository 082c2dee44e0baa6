#pragma once
// TLineParser: evaluates a one-line expression whose values are all texts (numbers, TRUE, FALSE,
// INF and quoted strings) combined by + - * /, the comparisons < > = <>, AND, OR, XOR, NOT,
// brackets and named functions with ";"-separated arguments. Setting Expr normalises the text
// and parses it once into a tree of TParserNode; Value evaluates the tree.
//
// Precedence, loosest first: + and -, then the comparisons and logical operators, then * and /;
// equal operators group from the left. Variables: with the FindVar and VarValue hooks set, a name
// FindVar accepts is replaced by VarValue's text when the expression is set; with the
// evaluation-time hook (setRowValue) such names are read again at every Value instead, so one
// parsed expression serves every row of a table.
//
// One thread; Value reuses the result texts of the nodes, so repeated evaluation allocates
// nothing once the texts have grown to their size.

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/string_list.h"

namespace velkor {

class ELineParserError : public Error {
public:
    using Error::Error;
};
class ENumParameterError : public ELineParserError {
public:
    ENumParameterError() : ELineParserError("Wrong number of parameters") {}
};
class EInvalidFunctionNameError : public ELineParserError {
public:
    EInvalidFunctionNameError() : ELineParserError("Invalid function name") {}
};
class EDuplicateFunctionError : public ELineParserError {
public:
    EDuplicateFunctionError() : ELineParserError("Function name already used") {}
};
class EUnknownFunctionError : public ELineParserError {
public:
    explicit EUnknownFunctionError(const std::string& name) : ELineParserError("Unknown function " + name) {}
};
class EIllegalCharacterError : public ELineParserError {
public:
    explicit EIllegalCharacterError(const std::string& c) : ELineParserError("Illegal character " + c) {}
};
class EBracketError : public ELineParserError {
public:
    EBracketError() : ELineParserError("Wrong number of brackets") {}
};
class EIncompatibleTypesError : public ELineParserError {
public:
    EIncompatibleTypesError() : ELineParserError("Incompatible types") {}
};
class EInvalidExpressionError : public ELineParserError {
public:
    EInvalidExpressionError() : ELineParserError("Invalid expression") {}
};
class ENoFuncError : public ELineParserError {
public:
    ENoFuncError() : ELineParserError("No function assigned") {}
};

// A function of the evaluator: the argument texts in, the result text out. A TObjFunc is bound to
// an object (a lambda capturing it), a TExtFunc is a plain function.
using TObjFunc = std::function<std::string(const TStringList&)>;
using TExtFunc = std::string (*)(const TStringList&);
using TFindVar = std::function<bool(const std::string&)>;
using TVarValue = std::function<std::string(const std::string&)>;
// Evaluation-time variable value: writes the current value of the name into value.
using TRowValue = std::function<void(const std::string& name, std::string& value)>;

class TPFunction {
public:
    TPFunction(std::string_view aname, TObjFunc afunc, int anum);
    TPFunction(std::string_view aname, TExtFunc afunc, int anum);

    const std::string& Name() const { return FName; }
    int numParams() const { return FNumParams; }
    // Raises ENoFuncError without a function, ENumParameterError for another argument count.
    std::string Value(const TStringList& p) const;
    // The arguments split at the top-level ";" of v.
    std::string Value(std::string_view v) const;

private:
    std::string FName;
    int FNumParams;
    TObjFunc FEvalObjFunc;
    TExtFunc FEvalFunc = nullptr;
};

class TParserNode {
public:
    TParserNode() = default;
    TParserNode* AddNode();
    TParserNode& Get(int index) { return *FNodes[static_cast<std::size_t>(index)]; }
    int count() const { return static_cast<int>(FNodes.size()); }

    char FOperator = 0;
    std::string FExpr;
    const TPFunction* FFunction = nullptr;
    // A variable read at evaluation time (FExpr holds its name).
    bool FVariable = false;

private:
    friend class TLineParser;
    std::vector<std::unique_ptr<TParserNode>> FNodes;
    std::string result_;  // the last value of an operator, function or variable node
    TStringList args_;    // the last argument values of a function node
};

class TLineParser {
public:
    // Registers strcat, strlen, strins, strdel, strpos, random and abs.
    TLineParser();
    TLineParser(const TLineParser&) = delete;
    TLineParser& operator=(const TLineParser&) = delete;

    // Name upper-cased; raises EInvalidFunctionNameError or EDuplicateFunctionError.
    void AddFunc(std::string_view aname, TObjFunc afunc, int anump);
    void AddFunc(std::string_view aname, TExtFunc afunc, int anump);
    // The registered function of that (upper-case) name, or nullptr.
    const TPFunction* findFunction(std::string_view name) const;

    const std::string& Expr() const { return FExpr; }
    // Normalises and parses the text; raises the parse errors (the tree is then empty).
    void setExpr(std::string_view text);
    // The value of the current expression ("" before any was set).
    const std::string& Value();

    void setFindVar(TFindVar findVar) { FFindVar = std::move(findVar); }
    void setVarValue(TVarValue varValue) { FVarValue = std::move(varValue); }
    // With this hook, names FindVar accepts are read at every evaluation (set it before Expr).
    void setRowValue(TRowValue rowValue) { FRowValue = std::move(rowValue); }
    // The numbers random gives, for repeatable runs.
    void seedRandom(std::uint64_t seed) { random_.seed(seed); }

    // The normalised form of a text, as Expr stores it.
    static std::string normalize(std::string_view text);

private:
    void addFunction(std::unique_ptr<TPFunction> function);
    void parse(std::string_view s, TParserNode& node);
    void parseLeaf(std::string_view s, TParserNode& node);
    const std::string& evaluate(TParserNode& node);
    void registerBuiltIns();

    std::vector<std::unique_ptr<TPFunction>> functions_;  // sorted by name
    std::unique_ptr<TParserNode> FRoot;
    std::string FExpr;
    TFindVar FFindVar;
    TVarValue FVarValue;
    TRowValue FRowValue;
    std::mt19937_64 random_{std::random_device{}()};
};

}  // namespace velkor
