// Folder containment by canonical components, storage roots and the folder tree.
#include <gtest/gtest.h>

#include "domain_library/library_listing.h"
#include "domain_library/path_containment.h"
#include "domain_library/storage_roots.h"

namespace orvane::domain::library {
namespace {

// Checks folder comparison, storage roots and the folder tree on fixed strings, with a
// hand-written mount table in place of the system's. The comparison table feeds path_components
// into compare_folders, the storage test builds on the mount points it has just parsed, and the
// tree test works from plain relative paths. Mount points and folders are compared by whole
// components, so a shared text prefix is not enough.
TEST(PathContainment, ComparesWholeComponentsByteForByte) {
  struct Case {
    const char* name;
    const char* folder;
    const char* root;
    Overlap want;
  };
  const Case cases[] = {
      {"same", "/data/Sounds", "/data/Sounds", Overlap::Same},
      {"trailing and doubled separators", "/data//Sounds/", "/data/Sounds", Overlap::Same},
      {"inside", "/data/Sounds/rain", "/data/Sounds", Overlap::Inside},
      {"contains", "/data", "/data/Sounds", Overlap::Contains},
      {"shared prefix is not containment", "/data/Sounds2", "/data/Sounds", Overlap::Apart},
      {"letter case counts", "/data/sounds", "/data/Sounds", Overlap::Apart},
      {"backslash is a name character", "/data/Sounds\\rain", "/data/Sounds", Overlap::Apart},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure, since the rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compare_folders(path_components(c.folder), path_components(c.root)), c.want);
  }
}

TEST(StorageRoots, DeepestMountPointDecides) {
  // The doubled backslash in the source puts \040 into the text, which parsing must turn into the
  // space of SFX Stick.
  const auto mounts = parse_mount_points(
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "40 22 8:17 / /media/ann/SFX\\040Stick rw - vfat /dev/sdb1 rw\n"
      "41 22 8:33 / /run/media/ann/Archive rw - exfat /dev/sdc1 rw\n");
  // An assertion that stops the test, because the lines below depend on this list.
  ASSERT_EQ(mounts, (std::vector<std::string>{"/", "/media/ann/SFX Stick", "/run/media/ann/Archive"}));
  // The root mount also contains this path; the stick wins because it is deeper.
  EXPECT_EQ(storage_root_of("/media/ann/SFX Stick/orvane", mounts), "/media/ann/SFX Stick");
  EXPECT_EQ(storage_root_of("/home/ann", mounts), "/");
  const std::filesystem::path portable = "/media/ann/SFX Stick/orvane";
  EXPECT_FALSE(is_outside_portable_storage(portable, "/media/ann/SFX Stick/lib", mounts));
  EXPECT_TRUE(is_outside_portable_storage(portable, "/run/media/ann/Archive/lib", mounts));
  // Here the library falls to the root mount and the portable folder to the stick, so the two
  // differ.
  EXPECT_TRUE(is_outside_portable_storage(portable, "/home/ann/lib", mounts));
  EXPECT_FALSE(is_outside_portable_storage(std::nullopt, "/home/ann/lib", mounts));  // standard edition
  EXPECT_FALSE(is_outside_portable_storage(portable, "/home/ann/lib", {}));  // storage unknown
}

TEST(FolderTree, CountsAndOrder) {
  // The doubled slash in a//b/w.wav must not create a folder of its own: the file joins y.wav and
  // z.wav in a/b. top.wav lies in no folder and adds no node.
  auto tree = build_folder_tree({"a/x.wav", "a/b/y.wav", "a/b/z.wav", "B/q.wav", "top.wav", "a//b/w.wav"});
  // Stops the test before tree[0] and tree[1] could be read out of range.
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].name, "B");  // byte order: upper case first
  const auto& a = tree[1];
  EXPECT_EQ(a.file_count, 1u);
  // The deep count includes the folder's own files: x.wav plus the three in a/b make 4.
  EXPECT_EQ(a.deep_file_count, 4u);
  ASSERT_EQ(a.children.size(), 1u);
  EXPECT_EQ(a.children[0].path, "a/b");
  EXPECT_EQ(a.children[0].file_count, 3u);
  EXPECT_TRUE(build_folder_tree({"root.wav"}).empty());
}

}  // namespace
}  // namespace orvane::domain::library
