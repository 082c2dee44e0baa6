// The radon finder's binding without a display: what a binding drops, the map's points, the
// interpolation's inputs and adoption, and the storing rule.

#include "processing/radon_finder_session.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/error.h"

namespace velkor {
namespace {

// Takes a RadonFinderSession through its states with a hand-made run result, so no estimate is
// computed. A test binds a project with a range, adopts the result, and then asks for map points,
// interpolation inputs or storing. The order matters: a new binding drops the adopted run, and
// storing accepts just the project that was bound. The fixture's numbers are chosen so that a
// value shows which column, row or block it came from.
constexpr int kRows = 6;

// Columns X, Y and the row number; a run over rows 1 .. 4 in two blocks centred on rows 1 and 4.
class RadonFinderSessionTest : public ::testing::Test {
protected:
    RadonFinderSessionTest() {
        gsf.Initialize({"X", "Y", "No"}, kRows);
        // Each cell tells its origin: 30 can only be X of row 3, and 104 only Y of row 4.
        for (int r = 0; r < kRows; ++r) gsf.setValue(0, r, 10 * r), gsf.setValue(1, r, 100 + r), gsf.setValue(2, r, r);
    }
    static TRadonResult result() {
        TRadonResult r;
        // There is a value for every row, also for rows 0 and 5 outside the range. The -3 lies
        // below the limit of -1 that applies when an existing column is overwritten.
        r.radonConcs = {-3, 5, 6, 7, 8, 9};
        r.positions = {1.0f, 4.0f};
        // The block values differ from the row values at the same centres, 5 and 8, so a mix-up of
        // the two would show.
        r.samples = {50, 80};
        r.metaData = {"Radon calculated on spectral records: 1 to 5"};
        return r;
    }
    TGSF gsf;
    RadonFinderSession session;
};

TEST_F(RadonFinderSessionTest, ARunIsKeptUntilTheNextBinding) {
    // The last argument is a count: four of the six rows, which makes the binding partial.
    session.bind(&gsf, 1, 4);
    EXPECT_TRUE(session.isPartial());
    EXPECT_FALSE(session.canDraw());
    EXPECT_FALSE(session.canInterpolate());
    session.adopt(result());
    EXPECT_TRUE(session.hasRun() && session.hasProcessed() && session.canDraw() && session.canInterpolate());
    EXPECT_EQ(session.metaData().size(), 1u);

    session.bind(&gsf, 0, kRows);  // another binding draws, interpolates and stores nothing of the run
    EXPECT_FALSE(session.isPartial());
    EXPECT_FALSE(session.hasRun() || session.hasProcessed() || session.canDraw() || session.canInterpolate());
    EXPECT_TRUE(session.radonConcs().empty());
    EXPECT_TRUE(session.metaData().empty());
    session.bind(nullptr, 0, 0);
    EXPECT_FALSE(session.isPartial() || session.canDraw());
}

TEST_F(RadonFinderSessionTest, MapPointsCoverTheRangeOrEveryRowAndTheRadonItemIsNoCoordinate) {
    session.bind(&gsf, 1, 4);
    session.adopt(result());
    const int radon = session.radonItem();
    // The radon item's index is one past the last column, so it cannot collide with a real one.
    EXPECT_EQ(radon, gsf.cols());
    const RadonFinderSession::MapPoints range = session.mapPoints(0, radon, false);
    EXPECT_EQ(range.rows, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(range.x, (std::vector<double>{10, 20, 30, 40}));
    EXPECT_EQ(range.y, (std::vector<double>{5, 6, 7, 8})) << "the radon item gives the run's values";
    EXPECT_EQ(range.z, (std::vector<float>{5, 6, 7, 8}));
    // With the last argument true the bound range is ignored. The index -1 stands for no choice
    // and gives NaN, not an error.
    const RadonFinderSession::MapPoints all = session.mapPoints(1, -1, true);
    EXPECT_EQ(all.rows.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(all.x.front(), 100);
    EXPECT_TRUE(std::isnan(all.y.front())) << "no item chosen";

    EXPECT_TRUE(session.isCoordinatePair(0, 1));
    // The radon item and -1 are each tried on both axes, because either one alone must rule out
    // the pair.
    for (const auto& [x, y] : {std::pair{radon, 1}, {0, radon}, {-1, 1}, {0, -1}})
        EXPECT_FALSE(session.isCoordinatePair(x, y)) << x << "," << y;
}

TEST_F(RadonFinderSessionTest, InterpolationSpansTheBlocksAndAdoptsItsEstimates) {
    session.bind(&gsf, 1, 4);
    session.adopt(result());
    // Points come from the block centres: position 4 gives X 40, Y 104 and the sample 80. The
    // targets xs and ys are the rows of the range, beginning at first.
    const RadonFinderSession::InterpolationInput input = session.interpolationInput(0, 1);
    ASSERT_EQ(input.points.size(), 2u);
    EXPECT_EQ(input.points[1].X, 40);
    EXPECT_EQ(input.points[1].Y, 104);
    EXPECT_EQ(input.points[1].Z, 80) << "a block's own value, not the row's";
    EXPECT_EQ(input.first, 1);
    EXPECT_EQ(input.xs, (std::vector<double>{10, 20, 30, 40}));
    EXPECT_EQ(input.ys, (std::vector<double>{101, 102, 103, 104}));

    // The estimates are written from row first on. The second flag is 0, so row 2 gets 0 and its
    // 60 is ignored, while rows 0 and 5 keep -3 and 9.
    session.adoptEstimates(input.first, {51, 60, 70, 79}, {1, 0, 1, 1});
    EXPECT_EQ(session.radonConcs(), (std::vector<float>{-3, 51, 0, 70, 79, 9})) << "a row without estimate: 0";
}

TEST_F(RadonFinderSessionTest, StoringAddsRadonOrOverwritesItNoLowerThanMinusOne) {
    session.bind(&gsf, 0, kRows);
    session.adopt(result());
    EXPECT_EQ(session.storeQuestion(), "Store Radon results in your project?");
    session.store(gsf);
    const int radon = gsf.IndexOfHeader("Radon");
    // The project had three columns, so the added one has index 3. Its existence is what changes
    // the question asked next.
    ASSERT_EQ(radon, 3);
    EXPECT_EQ(gsf.value(radon, 0), -3) << "a new column takes the values as they are";

    session.adopt(result());
    EXPECT_EQ(session.storeQuestion(),
              "This will overwrite the current radon data in\r\nthe records selected for processing. Are you sure?");
    session.store(gsf);
    EXPECT_EQ(gsf.cols(), 4) << "the existing column is written";
    // On overwriting, -3 is raised to -1, while values above the limit such as 9 pass unchanged.
    EXPECT_EQ(gsf.value(radon, 0), -1);
    EXPECT_EQ(gsf.value(radon, 5), 9);

    EXPECT_TRUE(session.hasProcessed());
    session.discard();
    EXPECT_FALSE(session.hasProcessed());
    EXPECT_TRUE(session.canDraw()) << "a discarded run is still shown";

    // The values are the bound project's: another project is refused and left as it was.
    TGSF other;
    // The row count equals the bound project's, so the refusal cannot rest on a difference in
    // size.
    other.Initialize({"No"}, kRows);
    EXPECT_THROW(session.store(other), Error);
    EXPECT_EQ(other.cols(), 1);
}

}  // namespace
}  // namespace velkor
