// The template editor's work without its window: a template made from a kDAQ file, the check
// tree, the spectrum to synchronise on, and the save paths into the template store.
// Test labels: threads

#include <gtest/gtest.h>

#include <filesystem>

#include "base/error.h"
#include "base/file_io.h"
#include "base/support/temp_folder.h"
#include "parser/support/export_fixture.h"
#include "parser/support/kdaq_generator.h"
#include "parser/template_editor_model.h"
#include "parser/template_store.h"

namespace velkor {
namespace {

using test::OwnerQueue;
using test::TempFolder;

// Gives each test its own folder for kDAQ files and its own template store. Models made by
// created() report through the queue, which the test runs until the reading has ended.
struct EditorTest : ::testing::Test {
    TempFolder data, store;
    OwnerQueue queue;

    void SetUp() override {
        // The setting is static and shared by all templates. It sends storedTemplatePath() and the
        // saves to the temporary store instead of the real program data folder.
        TImportTemplate::setProgramDataFolderFunction([this] { return store.path(); });
    }
    // The function holds a pointer to this fixture, so it must be taken back before the fixture is
    // destroyed.
    void TearDown() override { TImportTemplate::setProgramDataFolderFunction({}); }

    // A spectrometer, a GPS and a thermometer, one measurement each.
    std::string surveyFile(bool withSpectrometer = true) {
        test::KdaqFileBuilder b(0);
        b.system("pc");
        if (withSpectrometer) b.declareSpectrometer("NaI_1234");
        b.declareGps("GPS_0001").declareThermometer("TH_0007");
        if (withSpectrometer) b.spectrum("NaI_1234", 1714558800000, 16);
        b.gps("GPS_0001", 1714558800100).temperature("TH_0007", 1714558800200);
        const std::string file = data.file(withSpectrometer ? "survey.json" : "nospectra.json");
        b.write(file);
        return file;
    }

    // The model after reading the file; built tells how the reading ended.
    std::unique_ptr<TemplateEditorModel> created(const std::string& file, std::optional<bool>& built) {
        auto model = std::make_unique<TemplateEditorModel>(queue.dispatcher());
        // The callback writes to the caller's variable by reference, so that variable has to
        // outlive the model. The tests declare it first for this reason.
        model->onBuilt = [&built](bool b) { built = b; };
        model->startCreate(file);
        EXPECT_TRUE(queue.runUntil([&] { return built.has_value(); }));
        return model;
    }
};

// Answers the question whether to overwrite a stored template with yes.
const auto kYes = [](const std::string&) { return true; };

TEST_F(EditorTest, CreateModeGivesCheckedSensorsAndChoosesTheSpectrum) {
    std::optional<bool> built;
    auto model = created(surveyFile(), built);
    ASSERT_TRUE(*built);
    ASSERT_EQ(model->tree().size(), 3u);
    for (const auto& node : model->tree()) {
        EXPECT_TRUE(node.checked) << node.text;
        for (const auto& q : node.quantities) EXPECT_TRUE(q.checked);
    }
    EXPECT_EQ(model->tree()[0].text, "NaI_1234");
    ASSERT_EQ(model->syncItems().size(), 1u);
    EXPECT_EQ(model->syncItems()[0].text, "NaI_1234.Spectrum");
    EXPECT_EQ(model->syncIndex(), 0);
    EXPECT_TRUE(model->changed());
    // With -1 in place of a quantity index the text is that of the sensor itself, with CRLF line
    // ends and an indent of four spaces.
    EXPECT_NE(model->nodeJSON(0, -1).find("\r\n    \"classID\": \"Spectrometer\""), std::string::npos)
        << model->nodeJSON(0, -1);

    // Checks follow each other: the last quantity unchecked unchecks its sensor, a sensor checks all.
    const std::size_t gps = 1;
    const std::size_t count = model->tree()[gps].quantities.size();
    for (std::size_t i = 0; i < count; ++i) model->setQuantityChecked(gps, i, false);
    EXPECT_FALSE(model->tree()[gps].checked);
    // One checked quantity is enough to check the sensor again, while the others stay off.
    model->setQuantityChecked(gps, 0, true);
    EXPECT_TRUE(model->tree()[gps].checked);
    // The sensor is already checked at this point, yet the call must still check the remaining
    // quantities and set their displayData.
    model->setSensorChecked(gps, true);
    for (const auto& q : model->tree()[gps].quantities) EXPECT_TRUE(q.checked && q.quantity->displayData);
}

TEST_F(EditorTest, FileWithoutSpectraBuildsNothing) {
    std::optional<bool> built;
    auto model = created(surveyFile(false), built);
    // The reading ends normally and reports false, so built holds a value here and is not just
    // unset.
    EXPECT_FALSE(*built);
    EXPECT_TRUE(model->tree().empty());
}

TEST_F(EditorTest, SavePaths) {
    std::optional<bool> built;
    auto model = created(surveyFile(), built);
    ASSERT_TRUE(*built);
    using R = TemplateEditorModel::SaveResult;

    model->setQuantityChecked(0, 0, false);  // the spectrum itself
    // The refusal must come before anything is written, which the empty store shows.
    EXPECT_EQ(model->save("survey", "", true, kYes), R::NoSpectrumChosen);
    EXPECT_TRUE(listStoredTemplates().empty());
    // With the spectrum checked again, only the name can be the cause of the refusals that follow.
    model->setQuantityChecked(0, 0, true);

    for (const char* bad : {"", "a/b", "..", ".hidden", "x:y", "tab\there"})
        EXPECT_EQ(model->save(bad, "", true, kYes), R::InvalidName) << bad;

    ASSERT_EQ(model->save("survey", "first", true, kYes), R::Saved);
    EXPECT_EQ(model->lastFileWritten(), "survey");
    EXPECT_FALSE(model->changed());
    TImportTemplate saved;
    ASSERT_TRUE(saved.readFromFile(storedTemplatePath("survey")));
    // The four digits of NaI_1234 become a pattern, so the template also fits another device of
    // the same kind, such as NaI_5678.
    EXPECT_EQ(saved.synchronizer, "^NaI_[0-9]{4}$");
    EXPECT_EQ(saved.sensors.front()->eId, "^NaI_[0-9]{4}$");  // serial numbers as patterns

    // The same name again: no question. Another stored name: asked, and a No writes nothing.
    int asked = 0;
    // Counts the questions, so the test can tell a save that was not asked about from one that was
    // refused.
    auto no = [&](const std::string&) {
        ++asked;
        return false;
    };
    EXPECT_EQ(model->save("survey", "second", true, no), R::Saved);
    EXPECT_EQ(asked, 0);
    // The content is no template, so any write over it would show.
    writeFileAtomic(storedTemplatePath("other"), std::string("keep"));
    EXPECT_EQ(model->save("other", "third", true, no), R::NotOverwritten);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readTextFile(storedTemplatePath("other")), "keep");
    // After the No the model keeps its former name and does not take on the refused one.
    EXPECT_EQ(model->importTemplate().name, "survey");
    // The callback would answer No, so Saved shows that a name not yet in the store needs no
    // consent. The template saved earlier stays beside the new one.
    EXPECT_EQ(model->save("new one", "", false, no), R::Saved);
    EXPECT_TRUE(fileExists(storedTemplatePath("survey")));
}

TEST_F(EditorTest, FailedWriteRaisesAndLeavesTheStoreAsItWas) {
    std::optional<bool> built;
    auto model = created(surveyFile(), built);
    // A folder where the template file would go: the rename into place fails.
    std::filesystem::create_directories(storedTemplatePath("blocked"));
    writeFileAtomic(storedTemplatePath("blocked") + "/inside", std::string("x"));
    EXPECT_THROW(model->save("blocked", "", true, kYes), Error);
    EXPECT_TRUE(std::filesystem::is_directory(storedTemplatePath("blocked")));
    // A failed save must not count as one: no file name is recorded and the changes still stand as
    // unsaved.
    EXPECT_EQ(model->lastFileWritten(), "");
    EXPECT_TRUE(model->changed());
}

TEST_F(EditorTest, EditModeShowsSerialPatternsAndTheStoredSynchronizer) {
    std::optional<bool> built;
    auto maker = created(surveyFile(), built);
    ASSERT_EQ(maker->save("stored", "d", true, kYes), TemplateEditorModel::SaveResult::Saved);

    TemplateEditorModel model(queue.dispatcher());
    ASSERT_TRUE(model.openForEdit(storedTemplatePath("stored")));
    EXPECT_EQ(model.importTemplate().name, "stored");
    // The template holds patterns instead of serial numbers, and the four digits are shown as
    // 0000.
    EXPECT_EQ(model.tree()[0].text, "NaI_0000");
    EXPECT_EQ(model.tree()[2].text, "TH_0000");
    ASSERT_EQ(model.syncItems().size(), 1u);
    EXPECT_EQ(model.syncItems()[0].text, "NaI_0000.Spectrum");
    EXPECT_EQ(model.syncIndex(), 0);
    EXPECT_FALSE(model.changed());
    EXPECT_FALSE(model.openForEdit(data.file("absent.parser")));

    // At most one pattern is replaced, the last one that has a ^ somewhere before it, and that ^
    // is dropped. Text around them stays, as in "xA_0000y". A pattern that stands before the ^ is
    // left as it is, and so is an identifier without a pattern.
    const std::pair<const char*, const char*> shown[] = {
        {"^ABC_[0-9]{4}$", "ABC_0000"},   {"ABC_1234", "ABC_1234"},
        {"^_[0-9]{4}$", "_0000"},         {"x^A_[0-9]{4}$y", "xA_0000y"},
        {"_[0-9]{4}$^A", "_[0-9]{4}$^A"}, {"^A_[0-9]{4}$_[0-9]{4}$", "A_[0-9]{4}$_0000"}};
    for (const auto& [stored, text] : shown) EXPECT_EQ(displayedIdentifier(stored), text) << stored;
}

TEST_F(EditorTest, MoveTemplateFileToStore) {
    std::optional<bool> built;
    auto maker = created(surveyFile(), built);
    ASSERT_EQ(maker->save("exported", "d", false, kYes), TemplateEditorModel::SaveResult::Saved);
    // The copy gets another file name, so the check below shows that the stored name comes from
    // the file and not from the name it was saved under.
    const std::string outside = data.file("moved.parser");
    ASSERT_TRUE(copyTemplateFile(storedTemplatePath("exported"), outside));
    TemplateEditorModel model;
    model.moveTemplatefileToStore(outside);
    EXPECT_EQ(model.lastFileWritten(), "moved");
    EXPECT_TRUE(fileExists(storedTemplatePath("moved")));
    EXPECT_THROW(model.moveTemplatefileToStore(data.file("absent.parser")), Error);
}

}  // namespace
}  // namespace velkor
