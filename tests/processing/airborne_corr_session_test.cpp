// The airborne corrections binding without a display: what a binding drops, storing a run's table
// under names (handed over once, then copied) and when closing asks for a name.

#include "processing/airborne_corr_session.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "tests/core/support/recorded_project_edits.h"

namespace velkor {
namespace {

TAirborneCorrResult run(double value) {
    TAirborneCorrResult r;
    r.table = std::make_unique<TNPA>();
    r.table->Initialize({"Corrected K"}, 2);
    r.table->setValue(0, 1, value);
    r.metaData = {"Elevation corrections on records 0 to 2"};
    return r;
}

class AirborneCorrSessionTest : public ::testing::Test {
protected:
    AirborneCorrSessionTest() {
        gsf.Initialize({"No"}, 2);
        session.bind(&gsf, 0, 2);
        session.setEdits(&edits);
    }
    TGSF gsf;
    test::RecordedProjectEdits edits{gsf};
    AirborneCorrSession session;
};

TEST_F(AirborneCorrSessionTest, BeforeARunNothingIsStoredAndClosingAsksNothing) {
    EXPECT_FALSE(session.canStore());
    EXPECT_FALSE(session.closingAsksToStore());
    EXPECT_FALSE(session.storedAny());
    EXPECT_EQ(session.shown(), nullptr);
}

TEST_F(AirborneCorrSessionTest, TheRunsTableIsHandedOverOnceThenCopied) {
    session.adopt(run(7));
    const TNPA* table = session.result();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(session.shown(), table);
    EXPECT_TRUE(session.closingAsksToStore());

    session.store("  first \t");
    EXPECT_EQ(session.tableName(), "first");
    EXPECT_EQ(gsf.getOutputEX(0), table) << "the run's own table, not a copy";
    EXPECT_EQ(session.result(), nullptr);
    EXPECT_EQ(session.shown(), table);
    EXPECT_FALSE(session.closingAsksToStore());
    EXPECT_TRUE(session.storedAny());
    EXPECT_EQ(session.storedMetaData(), TStringList{"Elevation corrections on records 0 to 2"});

    session.store("second");
    const TNPA* copy = gsf.getOutputEX(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, table);
    EXPECT_EQ(copy->value(0, 1), 7);
    EXPECT_EQ(session.shown(), copy);
    EXPECT_EQ(session.tableName(), "second");

    // Both through the project's edits, which mark the project and tell its views.
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"storeResultTable first", "storeResultTable second"}));

    session.adopt(run(8));  // a new run is unstored again
    EXPECT_TRUE(session.closingAsksToStore());
    EXPECT_TRUE(session.storedAny()) << "the earlier tables still count";
}

TEST_F(AirborneCorrSessionTest, RefusedNamesChangeNothingAndABindingDropsTheRun) {
    session.adopt(run(7));
    const TNPA* table = session.result();
    for (const char* name : {"", "  \r\n"}) {
        try {
            session.store(name);
            ADD_FAILURE() << "stored as '" << name << "'";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Please give a table name");
        }
        EXPECT_EQ(session.result(), table);
        EXPECT_TRUE(session.closingAsksToStore());
    }
    EXPECT_EQ(gsf.getOutputEX(0), nullptr);
    // A name the project refuses keeps the run's table in the session, still shown; so does one
    // the file cannot store, with the characters named.
    EXPECT_THROW(session.store("two\nlines"), Error);
    EXPECT_EQ(session.result(), table);
    EXPECT_EQ(session.shown(), table);
    EXPECT_EQ(gsf.getOutputEX(0), nullptr);
    try {
        session.store("Line \xE8\xA1\xA8");
        ADD_FAILURE() << "stored a name the file cannot hold";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("character \xE8\xA1\xA8"), std::string::npos) << e.what();
    }
    EXPECT_EQ(session.result(), table);
    EXPECT_TRUE(gsf.getOutputEXdescriptors().empty());

    // Without the project's edits nothing can be stored: the table stays the session's.
    session.setEdits(nullptr);
    EXPECT_THROW(session.store("kept"), Error);
    EXPECT_EQ(session.result(), table);
    session.setEdits(&edits);
    session.store("kept");
    EXPECT_EQ(gsf.getOutputEX("kept"), table);
    session.bind(&gsf, 1, 1);
    EXPECT_EQ(std::make_pair(session.index(), session.count()), std::make_pair(1, 1));
    EXPECT_FALSE(session.hasProcessed() || session.canStore() || session.storedAny() || session.closingAsksToStore());
    EXPECT_EQ(session.shown(), nullptr);
    EXPECT_TRUE(session.tableName().empty());
    EXPECT_TRUE(session.storedMetaData().empty());
}

}  // namespace
}  // namespace velkor
