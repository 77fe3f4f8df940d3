// What a send to the DAW takes of each sound: the command line's own record
// of it, read from the catalogue the program holds.
#include <gtest/gtest.h>

#include "cli/daw_sound_records.h"
#include "domain_change_events_testing/recording_host.h"
#include "mutation_fixture.h"

namespace orvane::cli {
namespace {

using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;

// Reads the records of sounds through one reader made from an app handle, first with no catalogue
// in the handle's registry and then with the fixture's database put there. Sounds are asked for as
// pairs of library and file id, and the answer is a map under the same pairs.
class DawSoundRecords : public domain::mutation::testing::MutationTest {
 protected:
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  shell::AppHandle app{registry, std::make_shared<domain::change_events::testing::RecordingHost>()};
};

TEST_F(DawSoundRecords, EachFoundSoundGivesItsRecordAndAGoneOneNone) {
  lib_exec(db(), lib_uuid(1), "INSERT INTO file_tags (file_id, tag_id) VALUES (2, 3)");
  // Made before the registry holds a catalogue and used again after it does, so the catalogue has
  // to be looked up at each read.
  const auto records = daw_sound_records(app);
  EXPECT_FALSE(records.read({{1, 2}})) << "no catalogue in the program yet";

  // The deleter does nothing because db() hands out a reference: the registry must not delete that
  // object.
  registry->manage(std::shared_ptr<infra::database::Db>(&db(), [](auto*) {}));
  auto read = records.read({{1, 2}, {2, 1}, {1, 99}});
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->records.size(), 2u) << "file 99 is not in the catalogue";
  const auto& door = read->records.at({1, 2});
  EXPECT_EQ(door["name"], "f2.wav");
  EXPECT_EQ(door["rating"], 2);
  EXPECT_EQ(door["library"], "Lib1");
  EXPECT_EQ(door["tags"], (nlohmann::json::array({"A/A1"})));
  EXPECT_EQ(read->records.at({2, 1})["library"], "Lib2");
  EXPECT_TRUE(read->warnings.empty());
}

}  // namespace
}  // namespace orvane::cli
