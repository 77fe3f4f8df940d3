/*
 * Checks how UCS categories, IDs and descriptions are found for a sound file. The tests go from
 * the inside out: the tag search in XML text, the chunk walk that finds iXML in RIFF, RF64 and
 * BW64 files, then the rules that weigh iXML against the file name. The le32, chunk and riff
 * helpers build the test files in a temporary folder, so a case can control sizes and chunk order
 * exactly.
 */
#include "scan/ucs_fields.h"

#include <gtest/gtest.h>

#include <map>

#include "test_support/temp_dir.h"

namespace orvane::infra::scan {
namespace {

using orvane::testing::TempDir;
using orvane::testing::write_text;

// Keys are lower case and find() compares exactly, so an ID such as DOORWood resolves only if the
// code under test lowers it before asking.
class MapCatalogue final : public UcsCatalogue {
 public:
  std::optional<UcsCategory> find(std::string_view id) const override {
    auto it = entries.find(std::string(id));
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, UcsCategory> entries{{"doorwood", {"DOORS", "WOOD"}},
                                             {"rainsurf", {"RAIN", "SURFACE"}}};
};

std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The size field counts the body alone: "abc" gives size 3 but 12 bytes in all, the last one the
// pad that keeps the next chunk on an even offset.
std::string chunk(std::string_view id, std::string_view body, bool pad = true) {
  std::string out(id);
  out += le32(static_cast<std::uint32_t>(body.size()));
  out += body;
  if (pad && body.size() % 2) out += '\0';
  return out;
}

// The size covers the form's four bytes and the chunks, not the eight bytes in front of them.
std::string riff(std::string_view form, const std::string& chunks) {
  return "RIFF" + le32(static_cast<std::uint32_t>(chunks.size() + 4)) + std::string(form) + chunks;
}

TEST(XmlTagText, FindsTheFirstNonEmptyElementOfTheNames) {
  struct Case {
    const char* name;
    std::string doc;
    std::optional<std::string> want;
  };
  // The order of these names decides, not the order in the text: with B in an upper-case element
  // and A in a lower-case one after it, the answer is A.
  const std::vector<std::string_view> names = {"category", "CATEGORY"};
  const Case cases[] = {
      {"upper", "<CATEGORY>DOORS</CATEGORY>", "DOORS"},
      {"first name wins", "<CATEGORY>B</CATEGORY><category>A</category>", "A"},
      {"blank goes on", "<category>   </category><CATEGORY>AIR</CATEGORY>", "AIR"},
      {"attribute not recognised", "<category id=\"1\">X</category>", std::nullopt},
      {"unclosed", "<category>X", std::nullopt},
      {"trimmed", "<category>\n\t DOORS \u3000</category>", "DOORS"},
      {"one level of entities", "<category>Rain &amp;amp; &lt;thunder&gt;</category>",
       "Rain &amp; <thunder>"},
      {"numeric refs stay", "<category>&#65;</category>", "&#65;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xml_tag_text(c.doc, names), c.want);
  }
}

TEST(ReadIxmlUcs, WalksChunksToTheFirstIxml) {
  TempDir dir;
  const std::string ixml =
      "<BWFXML><USER><CATEGORY>DOORS</CATEGORY><SUBCATEGORY>WOOD</SUBCATEGORY>"
      "<CATID>DOORWood</CATID><DESCRIPTION>Creak</DESCRIPTION></USER></BWFXML>";
  // An odd-sized chunk before the iXML one: its pad byte must be skipped.
  write_text(dir / "a.wav", riff("WAVE", chunk("fmt ", "abc") + chunk("iXML", ixml) +
                                             chunk("iXML", "<CATEGORY>LATER</CATEGORY>")));
  auto f = read_ixml_ucs(dir / "a.wav");
  EXPECT_EQ(f.category, "DOORS");
  EXPECT_EQ(f.subcategory, "WOOD");
  EXPECT_EQ(f.cat_id, "DOORWood");
  EXPECT_EQ(f.description, "Creak");

  // The same iXML chunk under a form other than WAVE gives nothing; a four-byte file and a path
  // never written also leave the category empty.
  write_text(dir / "avi.wav", riff("AVI ", chunk("iXML", ixml)));
  EXPECT_FALSE(read_ixml_ucs(dir / "avi.wav").category);
  write_text(dir / "short.wav", "RIFF");
  EXPECT_FALSE(read_ixml_ucs(dir / "short.wav").category);
  EXPECT_FALSE(read_ixml_ucs(dir / "missing.wav").category);
}

// Files past 4 GiB as field recorders write them: the data chunk's size is
// 0xFFFFFFFF and the real one is in ds64, so a chunk after the data is found
// only through it.
TEST(ReadIxmlUcs, FindsTheIxmlOfRf64AndBw64Files) {
  TempDir dir;
  const std::string ixml = "<BWFXML><USER><CATEGORY>DOORS</CATEGORY></USER></BWFXML>";
  const std::string fmt = chunk("fmt ", std::string(16, '\0'));
  const std::string samples(40, '\0');
  // The 28-byte body holds the data size as 64 bits at offset 8, low half first: 40, then 0. That
  // 40 must match the length of samples, or the walk would miss the start of the next chunk.
  const std::string ds64 =
      chunk("ds64", std::string(8, '\0') + le32(40) + le32(0) + std::string(8, '\0') + le32(0));
  // Put together by hand because chunk() would write the true size, 40.
  const std::string unsized_data = "data" + le32(0xFFFFFFFF) + samples;
  auto wave = [](std::string_view magic, const std::string& chunks) {
    return std::string(magic) + le32(0xFFFFFFFF) + "WAVE" + chunks;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> category;
  };
  const Case cases[] = {
      {"rf64, iXML before the data", wave("RF64", ds64 + fmt + chunk("iXML", ixml) + unsized_data),
       "DOORS"},
      {"rf64, iXML after the data", wave("RF64", ds64 + fmt + unsized_data + chunk("iXML", ixml)),
       "DOORS"},
      {"bw64, iXML after the data", wave("BW64", ds64 + fmt + unsized_data + chunk("iXML", ixml)),
       "DOORS"},
      {"riff, iXML after a data chunk of its own size",
       riff("WAVE", fmt + chunk("data", samples) + chunk("iXML", ixml)), "DOORS"},
      // Without ds64 nothing says where the data ends.
      {"rf64 without ds64", wave("RF64", fmt + unsized_data + chunk("iXML", ixml)), std::nullopt},
      {"rf64 of another form", wave("RF64", ds64 + chunk("iXML", ixml)).replace(8, 4, "AVI "),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(dir / "t.wav", c.bytes);
    EXPECT_EQ(read_ixml_ucs(dir / "t.wav").category, c.category);
  }
}

TEST(ReadIxmlUcs, ReadsOnlyTheFirstFourMebibytes) {
  TempDir dir;
  std::string body(kMaxIxmlBytes - 10, ' ');
  // The first element takes 26 bytes and the spaces kMaxIxmlBytes - 10, so the description starts
  // 16 bytes past the limit.
  body = "<category>EARLY</category>" + body + "<DESCRIPTION>late</DESCRIPTION>";
  write_text(dir / "big.wav", riff("WAVE", chunk("iXML", body)));
  auto f = read_ixml_ucs(dir / "big.wav");
  EXPECT_EQ(f.category, "EARLY");
  EXPECT_FALSE(f.description);
}

TEST(DeriveUcsFields, FollowsTheRulesInOrder) {
  TempDir dir;
  MapCatalogue catalogue;
  // Writes its file while the case table is being built, so it exists before the loop starts.
  // none.wav and none.mp3 are never written, so those cases can be answered only from the relative
  // path.
  auto wav_with = [&](const char* name, const std::string& ixml) {
    write_text(dir / name, riff("WAVE", chunk("iXML", ixml)));
    return dir / name;
  };
  const UcsSourceInfo wav{"wav", std::nullopt, std::nullopt};
  const UcsSourceInfo mp3{"mp3", std::nullopt, std::nullopt};
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string rel;
    std::optional<UcsSourceInfo> info;
    std::optional<std::string> ucs;
  };
  // NOPE is not in the catalogue, so the ID is taken from the file name instead. "Creak -
  // DOORWood.wav" shows that an ID at the end of the name does not count.
  const Case cases[] = {
      {"both ixml fields", wav_with("1.wav", "<CATEGORY>DOORS</CATEGORY><SUBCATEGORY>WOOD</SUBCATEGORY>"),
       "x/1.wav", wav, "DOORS - WOOD"},
      {"category only", wav_with("2.wav", "<CATEGORY>DOORS</CATEGORY>"), "2.wav", wav, "DOORS"},
      {"catid from ixml", wav_with("3.wav", "<catId>RAINSurf</catId>"), "3.wav", wav,
       "RAIN - SURFACE"},
      {"unknown catid falls to file name", wav_with("DOORWood_x.wav", "<CATID>NOPE</CATID>"),
       "a/DOORWood_x.wav", wav, "DOORS - WOOD"},
      {"file name of an mp3", dir / "none.mp3", "sfx/DOORWood_Creak Slow.mp3", mp3,
       "DOORS - WOOD"},
      {"second candidate", dir / "none.mp3", "DOORWood - Creak.mp3", mp3, "DOORS - WOOD"},
      {"neither candidate", dir / "none.wav", "Creak - DOORWood.wav", wav, std::nullopt},
      {"unparsed file still uses its name", dir / "none.wav", "DOORWood_a.wav", std::nullopt,
       "DOORS - WOOD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(derive_ucs_fields(c.path, c.rel, c.info, catalogue).ucs, c.ucs);
  }
}

TEST(DeriveUcsFields, CombinesDescriptionsWithoutCaseDuplicates) {
  TempDir dir;
  MapCatalogue catalogue;
  write_text(dir / "d.wav", riff("WAVE", chunk("iXML", "<DESCRIPTION>Wood door</DESCRIPTION>")));
  // The capital W in the result shows that the iXML text comes first and that "WAV" is accepted in
  // upper case. The second text is the same once trimmed and compared without case, so it is
  // dropped, and slam follows after a space.
  UcsSourceInfo info{"WAV", "  wood door ", "slam"};
  auto f = derive_ucs_fields(dir / "d.wav", "d.wav", info, catalogue);
  EXPECT_EQ(f.description, "Wood door slam");
  // A blank text counts as none, so the description has no value rather than an empty string.
  UcsSourceInfo empty{"mp3", " ", std::nullopt};
  EXPECT_FALSE(derive_ucs_fields(dir / "d.mp3", "d.mp3", empty, catalogue).description);
}

}  // namespace
}  // namespace orvane::infra::scan
