/*
 * Tests an evaluator that turns an expression text into a value, itself a text. setExpr takes the
 * expression in and Value evaluates it; the error cases run both and accept a throw from either.
 * Variables and extra functions come from callbacks set on a parser, and those tests keep one
 * parser across several calls, while the table-driven ones use a new parser for each case.
 */
#include "shell/line_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/number_text.h"

namespace velkor {
namespace {

// A new parser each time, so no expression, function or variable carries over between cases.
std::string eval(const std::string& expression) {
    TLineParser parser;
    parser.setExpr(expression);
    return parser.Value();
}

// Arithmetic over decimals and brackets, each expected value taken from Python's eval of the same
// text. The evaluator keeps every intermediate value as a 15-digit text, so the results agree to
// about 1e-13, not to the last bit.
TEST(LineParser, ArithmeticAgreesWithPython) {
    const struct {
        const char* expression;
        double python;
    } cases[] = {
        {"(3)/3", 1.0},
        {"(((1)/(92*23.8))*(4)-88/(8/26))-43.70", -329.6981731823164},
        {"2*9/(5.57-((48.51/6)/((6.82)*29.17)))", 3.255349928727483},
        {"-15.9", -15.9},
        {"((6)*(3)-4*(45)-((32.28)*6))*((1-0.4-((52)*8))/(((32.54)/69)-5))", -32627.259706842477},
        {"(23.53)-((50)+8)/99/((5)/5+(5*10)-(19.24+22.26-(40+88)))", 23.525739210284666},
        {"-40.56+(6.44)-(91+81*7)", -692.12},
        {"-1.67+((6.61)+(17/4))+(55*23)-((57)-42.16)*(78)-47+((7)+62)", 138.66999999999985},
        {"((6-7)-((3)/11.79)/(((19.69)-19.16)/(45.26+4)))/(((48.42+48.94)*(49.70)/13.89)-((35.96+85)/((21.31)/49.69)))",
         -0.3717101167456696},
        {"-(33)/(38-(78/7-23.43))", -0.6562313570637198},
        {"97-((34.17/(6.3*5))-((37)/(42.0-16.21)))", 97.34990269391976},
        {"(97)-(((1.69)+17.3/7)*(71)/8*(22.60-9))", -405.2844285714286},
        {"-(55)+2/((((3)+43)-12)/8)", -54.529411764705884},
        {"9*(4/((16.91)*33.55*4/4))", 0.06345507600948654},
        {"(50.65)*((25)-46)/((41/1)/(92*14.92)-12.56)", 84.88738370612707},
        {"-(37.63)*43*(92/14.82+(7)+74*3)", -380587.43321187585},
        {"-(3/(48.81/((30.31)*57)))/(20.96*((3.46-3)/((78)+9)))", -958.1717928517503},
        {" 2 * ( 3 + 4 ) ", 14},
    };
    for (const auto& c : cases) {
        const std::string text = eval(c.expression);
        const double v = strToFloat(text);
        // The tolerance is relative above 1 and absolute below: about 3.8e-8 for -380587.43, but
        // 1e-13 for 0.063.
        EXPECT_NEAR(v, c.python, 1e-13 * std::max(1.0, std::abs(c.python))) << c.expression << " gave " << text;
    }
}

// The cases the evaluator's own rules decide: grouping, texts, Booleans, INF, functions.
TEST(LineParser, ValuesFollowTheEvaluatorsRules) {
    // Equality goes by the text, so 1=1.0 is FALSE, while 2<10 is compared as numbers. The
    // brackets in (1+2)=3 are needed, as 1+2=3 is an error. String positions count from 1, with 0
    // for not found, and a position or length past the end is cut to the text. strlen counts
    // characters, so its five-byte UTF-8 case gives 3. INF/INF is 1 and INF-INF is 0, where
    // floating point would give NaN.
    const struct {
        const char* expression;
        const char* value;
    } cases[] = {
        {"2*3+4", "10"},
        {"2+3*4", "14"},
        {"10-4-3", "3"},
        {"-5+2", "-3"},
        {"-5*2", "-10"},
        {"0.1+0.2", "0.3"},
        {"(1+2)=3", "TRUE"},
        {"1=1.0", "FALSE"},
        {"2<>3", "TRUE"},
        {"not true or false", "FALSE"},
        {"true and false", "FALSE"},
        {"true xor false", "TRUE"},
        {"2<10", "TRUE"},
        {"\"2\"<\"10\"", "FALSE"},  // texts compare by their characters
        {"\"b\">\"a\"", "TRUE"},
        {"strcat(\"ab\";\"cd\")", "\"abcd\""},
        {"strlen(\"abc\")", "3"},
        {"strlen(\"\xc3\xa9t\xc3\xa9\")", "3"},
        {"strpos(\"b\";\"abc\")", "2"},
        {"strpos(\"x\";\"abc\")", "0"},
        {"strins(\"XY\";\"abc\";2)", "aXYbc"},
        {"strins(\"XY\";\"abc\";9)", "abcXY"},
        {"strdel(\"abcdef\";2;3)", "aef"},
        {"strdel(\"abc\";3;10)", "ab"},
        {"abs(-3.5)", "3.5"},
        {"abs(2)", "2"},
        {"INF/INF", "1"},
        {"5/INF", "0"},
        {"INF/5", "INF"},
        {"INF-INF", "0"},
        {"INF+1", "INF"},
        {"2*INF", "INF"},
        {"\"a$b\"", "\"a$b\""},
        {"\" AND \"", "\" AND \""},         // words inside quotes stay
        {"strlen(\"a;b\")", "3"},           // a ";" inside quotes does not split
        {"strcat(\"(\";\"b\")", "\"(b\""},  // nor does a bracket inside quotes count
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.expression), c.value) << c.expression;
}

TEST(LineParser, ErrorsNameTheFault) {
    // A minus straight after another operator is refused, though -5*2 is accepted. In "false and
    // 1" the right side is still checked for its type, although false already settles the result.
    const struct {
        const char* expression;
        const char* message;
    } cases[] = {
        {"5*-2", "Invalid expression"},
        {"1+", "Invalid expression"},
        {"1+2=3", "Incompatible types"},
        {"5-INF", "Incompatible types"},
        {"\"a\"+1", "Incompatible types"},
        {"1 and true", "Incompatible types"},
        {"false and 1", "Incompatible types"},
        {"2$3", "Illegal character $"},
        {"2\xe2\x82\xac", "Illegal character \xe2\x82\xac"},
        {"(1+2", "Wrong number of brackets"},
        {"foo(1)", "Unknown function FOO"},
        {"strlen(\"a\";\"b\")", "Wrong number of parameters"},
        {"abs()", "Wrong number of parameters"},
        {"strins(\"a\";\"b\";1.5)", "'1.5' is not a valid integer value"},
        {"1/0", "Division by zero"},
    };
    for (const auto& c : cases) {
        try {
            eval(c.expression);
            // Reached only when nothing was thrown; it records the failure and lets the other
            // cases run.
            ADD_FAILURE() << c.expression << " raised nothing";
        } catch (const ELineParserError& e) {
            // Either exception type will do here; what counts is the whole message.
            EXPECT_EQ(std::string(e.what()), c.message) << c.expression;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.expression;
        }
    }
}

TEST(LineParser, NormalisesOperatorsWordsAndCase) {
    // NOT becomes the two-sided operator ? with TRUE put on its left, and OR becomes #.
    EXPECT_EQ(TLineParser::normalize("not true or false"), "TRUE?TRUE#FALSE");
    // Blanks go and words are replaced only outside the quotes.
    EXPECT_EQ(TLineParser::normalize("a <> b and \"x or y\""), "A!B@\"x or y\"");
    // An occurrence that is no word ends the replacement of that word.
    EXPECT_EQ(TLineParser::normalize("FORMAT or b"), "FORMATORB");
}

TEST(LineParser, RandomTakesNoArgumentsWithOrWithoutBrackets) {
    TLineParser parser;
    parser.seedRandom(7);
    // The last expression uses the bare name inside a larger one: the first number is multiplied
    // by 0, so the sum stays below 1.
    for (const char* expression : {"random()", "RANDOM", "random*0+random"}) {
        parser.setExpr(expression);
        const double v = strToFloat(parser.Value());
        EXPECT_GE(v, 0.0) << expression;
        EXPECT_LT(v, 1.0) << expression;
    }
}

TEST(LineParser, RegisteredFunctionsAreValidatedAndCalled) {
    TLineParser parser;
    EXPECT_THROW(parser.AddFunc("2x", TObjFunc([](const TStringList&) { return std::string(); }), 0),
                 EInvalidFunctionNameError);
    // The built-in strcat already holds this name, as names are compared without regard to case.
    EXPECT_THROW(parser.AddFunc("StrCat", TObjFunc([](const TStringList&) { return std::string(); }), 2),
                 EDuplicateFunctionError);
    // Arguments arrive as texts and the result goes back as one: "3" becomes "6", and the +1 makes
    // 7.
    parser.AddFunc("twice", TObjFunc([](const TStringList& p) { return floatToStr(2 * strToFloat(p[0])); }), 1);
    parser.setExpr("Twice(3)+1");
    EXPECT_EQ(parser.Value(), "7");
    EXPECT_THROW(TPFunction("F", TObjFunc(), 0).Value(TStringList{}), ENoFuncError);
    // The quotes are not counted, so the four characters passed give 2.
    EXPECT_EQ(parser.findFunction("STRLEN")->Value(std::string_view("\"ab\"")), "2");
}

TEST(LineParser, AFunctionResultThatIsEmptyStillCountsAsAnArgument) {
    // strdel leaves nothing of "a"; strcat still gets its two arguments.
    EXPECT_EQ(eval("strcat(strdel(\"a\";1;1);\"xy\")"), "xy\"");
}

// Variables replaced when the expression is set, and variables read at each evaluation, give the
// same values.
TEST(LineParser, VariablesAtParseAndAtEvaluationAgree) {
    double current = 0;
    TLineParser early;
    // The parser hands over names in upper case: the expressions below say c1.
    early.setFindVar([](const std::string& name) { return name == "C1"; });
    early.setVarValue([&](const std::string&) { return floatToStr(current); });
    TLineParser late;
    late.setFindVar([](const std::string& name) { return name == "C1"; });
    late.setRowValue([&](const std::string&, std::string& value) { value = floatToStr(current); });
    // Set once, as the row value is asked for again at each evaluation; the early parser needs
    // setExpr after each change of current.
    late.setExpr("c1*2+1");
    for (double v : {0.0, 1.5, -4.0, 1e20}) {
        current = v;
        early.setExpr("c1*2+1");
        EXPECT_EQ(early.Value(), late.Value()) << v;
    }
    // A name that the findVar callback turns down is taken for a function, hence this exception
    // type.
    EXPECT_THROW(late.setExpr("c2*2"), EUnknownFunctionError);
    EXPECT_EQ(late.Value(), "");  // a failed parse leaves no expression behind
}

}  // namespace
}  // namespace velkor
