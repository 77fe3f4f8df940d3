// Where the text-side model files are found: the program's folders in order,
// the translation spike folder only in a test run.
#include "infra_models/model_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::models {
namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, since ofstream does not. The temporary stream is
// closed at the end of its statement, so the file is on disk when the function returns.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "m";
}

TEST(ModelFiles, FirstFolderThatHoldsEachFile) {
  testing::TempDir tmp;
  // The tokenizer is put in both folders and the model only in the second, which shows that each
  // file is searched for by itself: the two paths returned may come from different folders.
  ModelRoots roots{{tmp / "resources", tmp / "data"}, std::nullopt};
  touch(tmp / "data/clap/text_model_quantized.onnx");
  touch(tmp / "resources/clap/tokenizer.json");
  touch(tmp / "data/clap/tokenizer.json");
  auto text = text_model_paths(roots);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->model, tmp / "data/clap/text_model_quantized.onnx");
  EXPECT_EQ(text->tokenizer, tmp / "resources/clap/tokenizer.json") << "the resource folder first";
  EXPECT_FALSE(translation_model_paths(roots));
}

// model_roots() reads the environment, so the variables are set before each call. They belong to
// the whole process, so the end of the test removes the folder variable and sets the override to 1
// again for the tests that run after it.
TEST(ModelFiles, TheSpikeFolderCountsOnlyInATestRun) {
  testing::TempDir tmp;
  touch(tmp / "spike/onnx/encoder_model_int8.onnx");
  touch(tmp / "spike/onnx/decoder_model_int8.onnx");
  touch(tmp / "spike/tokenizer.json");
  ::setenv("ORVANE_TRANSLATE_SPIKE_DIR", (tmp / "spike").c_str(), 1);
  {
    ::setenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1", 1);
    const ModelRoots roots = model_roots();
    ASSERT_TRUE(roots.translate_spike_dir);
    auto paths = translation_model_paths(roots);
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->encoder, tmp / "spike/onnx/encoder_model_int8.onnx");
  }
  {
    ::unsetenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE");
    // The capture has to exist before model_roots() runs, because the message is logged during
    // that call.
    testing::LogCapture log;
    const ModelRoots roots = model_roots();
    // The folder variable is still set here; only the override is gone, so that alone decides the
    // result.
    EXPECT_FALSE(roots.translate_spike_dir);
    EXPECT_EQ(log.count("ORVANE_TRANSLATE_SPIKE_DIR は ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1 "
                        "が無いため無視します"),
              1u);
  }
  ::unsetenv("ORVANE_TRANSLATE_SPIKE_DIR");
  ::setenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1", 1);
}

}  // namespace
}  // namespace orvane::infra::models
