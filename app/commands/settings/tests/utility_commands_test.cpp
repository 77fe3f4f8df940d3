// Facts about the installation and the file manager commands.
#include "audio_core/decoder_library.h"
#include "model_files.h"
#include "settings_harness.h"

namespace orvane::commands::settings {
namespace {

namespace fs = std::filesystem;
using orvane::testing::TempDir;
using orvane::testing::write_text;
using testing::Outcome;

class UtilityCommands : public testing::SettingsTest {};

// Asks for facts that need no setup. The existence check on the log folder comes after the call
// that names it, so a folder made as a side effect of that call would show.
TEST_F(UtilityCommands, FoldersAndEditionOfThisRun) {
  EXPECT_EQ(call("get_log_dir").value, (tmp / "logs").string());
  EXPECT_FALSE(fs::exists(tmp / "logs")) << "named, not created";
  EXPECT_EQ(call("effective_data_root").value, tmp.path().string());
  EXPECT_EQ(call("get_portable_info").value, (json::Json{{"isPortable", false}}));
  Outcome bridge = call("get_bridge_exe_path");
  // On a refusal the value holds the error text, which is a string too and would pass for a path,
  // so the test stops here before reading it as one.
  ASSERT_TRUE(bridge.ok) << bridge.value.dump();
  fs::path bridge_path = bridge.value.get<std::string>();
  EXPECT_EQ(bridge_path.filename(), "orvane-mcp");
  EXPECT_TRUE(fs::is_directory(bridge_path.parent_path())) << "beside the running program";
}

TEST_F(UtilityCommands, RevealHandsThePathOverUnchanged) {
  // The three paths hold multi-byte characters with spaces, a file that does not exist, and double
  // quotes. Together they show that the command neither checks for the file nor escapes or
  // re-encodes the text.
  for (std::string path : {(tmp / "雨 の 音.wav").string(), std::string("/no/longer/there.wav"),
                           std::string("/data/say \"hi\".wav")}) {
    SCOPED_TRACE(path);
    Outcome out = call("reveal_in_file_manager", {{"path", path}});
    EXPECT_TRUE(out.ok) << out.value.dump();
    ASSERT_FALSE(desktop->revealed.empty());
    // The list keeps growing over the rounds, so the last entry belongs to this one; as the three
    // paths differ, an entry left from an earlier round would not match.
    EXPECT_EQ(desktop->revealed.back(), fs::path(path));
  }
  // Set only after the loop, so that just the next call fails. The command puts its own words
  // before the desktop's text and returns both as one string.
  desktop->file_manager_error = "The name is not activatable";
  Outcome failed = call("reveal_in_file_manager", {{"path", "/x.wav"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "ファイルマネージャの起動に失敗: The name is not activatable");
}

// Only an existing folder, named absolutely, is handed to the file manager.
TEST_F(UtilityCommands, OpenFolderOpensOnlyAnExistingFolder) {
  write_text(tmp / "file.wav", "x");
  fs::create_directory(tmp / "音 フォルダ");
  struct Case {
    const char* name;
    std::string path;
    bool opened;
    // Holds for each refused case that gives no text of its own, which is all but the plain file.
    const char* refusal = "フォルダが見つかりません: ";
  };
  // The relative case uses the name of a folder that was really made under the temporary folder,
  // yet it is answered as not found. The web address and the option get the same answer and never
  // reach the desktop.
  const Case cases[] = {
      {"existing folder", (tmp / "音 フォルダ").string(), true},
      // There, but no folder: not called missing.
      {"a file", (tmp / "file.wav").string(), false, "フォルダではありません: "},
      {"missing", (tmp / "gone").string(), false},
      {"relative", "音 フォルダ", false},
      {"a web address", "https://example.com/", false},
      {"an option", "--help", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied each round, so the count below is 1 or 0 for this case alone.
    desktop->opened_folders.clear();
    Outcome out = call("open_folder", {{"path", c.path}});
    EXPECT_EQ(out.ok, c.opened) << out.value.dump();
    EXPECT_EQ(desktop->opened_folders.size(), c.opened ? 1u : 0u);
    if (!c.opened) {
      // The path follows the refusal as it was given: "--help" answers "フォルダが見つかりません: --help".
      EXPECT_EQ(out.value, c.refusal + c.path);
    }
  }
}

TEST(ModelFiles, PresenceByFolderAndFallback) {
  TempDir tmp;
  // Nothing has been written under either folder yet, so the three checks below also show that an
  // absent folder counts as no model and not as an error.
  ModelRoots roots{{tmp / "program" / "models", tmp / "local" / "models"}, std::nullopt};
  EXPECT_FALSE(text_model_present(roots));
  EXPECT_FALSE(translation_model_present(roots));
  EXPECT_FALSE(audio_model_present(roots));

  write_text(tmp / "local/models/clap/audio_model_quantized.onnx", "m");
  EXPECT_TRUE(audio_model_present(roots)) << "the data folder's models count";
  EXPECT_FALSE(text_model_present(roots)) << "the audio model is not the text model";
  // Clears the audio model away, so the text model checks start with an empty data side.
  fs::remove_all(tmp / "local/models/clap");

  write_text(tmp / "program/models/clap/text_model_quantized.onnx", "m");
  EXPECT_FALSE(text_model_present(roots)) << "the tokenizer is missing";
  // The model lies under "program" and the tokenizer under "local", so the search has to go file
  // by file; looking for one folder that holds the whole set would still answer false.
  write_text(tmp / "local/models/clap/tokenizer.json", "{}");
  EXPECT_TRUE(text_model_present(roots)) << "each file may come from either folder";

  // The translator needs all three files. Their content is the single letter "m", so presence is
  // judged without loading a model.
  for (const char* f : {"encoder_model_quantized.onnx", "decoder_model_quantized.onnx", "tokenizer.json"})
    write_text(tmp / "local/models/opus-mt-ja-en" / f, "m");
  EXPECT_TRUE(translation_model_present(roots));
  fs::remove_all(tmp / "local/models/opus-mt-ja-en");
  EXPECT_FALSE(translation_model_present(roots));
  EXPECT_TRUE(text_model_present(roots)) << "unchanged by the translator's removal";

  // Set only after the regular translator files are gone, so a true answer below can come from
  // this folder alone. Its layout differs: int8 models under "onnx", the tokenizer at the top.
  roots.translate_spike_dir = tmp / "spike";
  write_text(tmp / "spike/onnx/encoder_model_int8.onnx", "m");
  write_text(tmp / "spike/onnx/decoder_model_int8.onnx", "m");
  EXPECT_FALSE(translation_model_present(roots));
  write_text(tmp / "spike/tokenizer.json", "{}");
  EXPECT_TRUE(translation_model_present(roots));
}

TEST_F(UtilityCommands, SemanticModelStatusKeysInOrder) {
  Outcome out = call("semantic_model_status");
  ASSERT_TRUE(out.ok);
  // The keys are read by position, so the same keys in another order fail. The size comes first
  // because the steps below would otherwise run past the end.
  ASSERT_EQ(out.value.size(), 4u);
  EXPECT_EQ(out.value.begin().key(), "textModel");
  EXPECT_EQ(std::next(out.value.begin()).key(), "translator");
  EXPECT_EQ(std::next(out.value.begin(), 2).key(), "audioModel");
  EXPECT_EQ(std::next(out.value.begin(), 3).key(), "decoderLibrary");
}

TEST_F(UtilityCommands, SemanticModelStatusSaysWhetherCompressedSoundsCanBeDecoded) {
  EXPECT_EQ(call("semantic_model_status").value["decoderLibrary"], true);
  // The flag is shared by the whole process, so it is raised for one call only and lowered before
  // the reply is checked.
  audio_core::g_decoder_library_hidden_for_tests = true;
  const Outcome hidden = call("semantic_model_status");
  audio_core::g_decoder_library_hidden_for_tests = false;
  EXPECT_EQ(hidden.value["decoderLibrary"], false);
}

TEST_F(UtilityCommands, TheProgramReadsModelsOnlyFromItsOwnAndTheDataFolder) {
  for (const char* f :
       {"onnx/encoder_model_int8.onnx", "onnx/decoder_model_int8.onnx", "tokenizer.json"})
    write_text(tmp / "spike" / f, "m");
  ::setenv("ORVANE_TRANSLATE_SPIKE_DIR", (tmp / "spike").c_str(), 1);
  // Taken while both environment variables still apply; the second call below runs without the
  // override variable, and the two results are compared at the end.
  const ModelRoots in_test_run = model_roots();
  // Copied into a string because the pointer from getenv need not survive the unsetenv below.
  // Unset and empty both become "", and then nothing is put back.
  const std::string allow = std::getenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE")
                                ? std::getenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE")
                                : "";
  ::unsetenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE");
  const ModelRoots in_program = model_roots();
  Outcome out = call("semantic_model_status");
  // The environment is restored before the first ASSERT, since a failing ASSERT leaves the test at
  // once and would pass the changed variables on to later tests.
  if (!allow.empty()) ::setenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", allow.c_str(), 1);
  ::unsetenv("ORVANE_TRANSLATE_SPIKE_DIR");

  EXPECT_FALSE(in_program.translate_spike_dir)
      << "outside a test run the program never takes a folder from the environment";
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.value["translator"], false);
  ASSERT_EQ(in_test_run.folders.size(), 2u);
  EXPECT_EQ(in_test_run.folders[1], tmp / "models");
  EXPECT_TRUE(translation_model_present(in_test_run))
      << "a test run may point the translator at a spike folder";
}

TEST_F(UtilityCommands, LicenceTextFollowsTheNoticesLayout) {
  Outcome out = call("get_license_text");
  ASSERT_TRUE(out.ok);
  std::string text = out.value.get<std::string>();
  const std::string equals(70, '='), dashes(70, '-');
  EXPECT_TRUE(text.starts_with(equals + "\n")) << text.substr(0, 80);
  // The line break in front ties this to the rule that closes the heading; the one that opens the
  // text has nothing before it.
  EXPECT_NE(text.find("\n" + equals + "\n\nOrvane uses the following open source software.\n\n\n"),
            std::string::npos);
  for (const char* banner : {"NATIVE COMPONENTS", "FRONT-END COMPONENTS", "AI MODELS", "LICENSE TEXTS"}) {
    SCOPED_TRACE(banner);
    EXPECT_NE(text.find(equals + "\n" + banner), std::string::npos);
  }
  EXPECT_NE(text.find("  fmt 9.1.0\n    https://github.com/fmtlib/fmt\n    libraries: libfmt.so.9\n"), std::string::npos);
  EXPECT_NE(text.find("--- laion/clap-htsat-unfused --- Apache-2.0 ---\n"), std::string::npos);
  for (const char* licence : {"Apache License 2.0", "GNU Lesser General Public License 2.1", "MIT License"}) {
    SCOPED_TRACE(licence);
    // The title must stand between two rules of 70 dashes, so a licence merely mentioned in a
    // component's entry does not count.
    EXPECT_NE(text.find(dashes + "\n" + licence + "\n" + dashes + "\n"), std::string::npos);
  }
  EXPECT_GT(text.size(), 50000u) << "the long licence texts are included whole";
}

}  // namespace
}  // namespace orvane::commands::settings
