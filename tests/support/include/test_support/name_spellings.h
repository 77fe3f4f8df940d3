#pragma once
// Names the program holds to be one name, written two ways: a letter outside
// A-Z in the other case, an accent decomposed, ß against SS, a final sigma.
// The tests of the name rule run each face over them; name_spellings.json
// beside this file holds the same pairs (and more) for the window's tests.
namespace orvane::testing {

struct NameSpelling {
  const char* taken;  // as stored
  const char* other;  // the same name written otherwise
};

inline constexpr NameSpelling kSameNameSpellings[] = {
    {"\xC3\x84rger", "\xC3\xA4rger"},                                             // Ärger, ärger
    {"Caf\xC3\xA9", "CAFE\xCC\x81"},                                               // Café, the accent decomposed
    {"Stra\xC3\x9F" "e", "STRASSE"},                                                // Straße
    {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},  // ΟΔΟΣ, οδοσ
};

}  // namespace orvane::testing
