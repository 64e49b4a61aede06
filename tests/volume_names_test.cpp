/*
 * Checks the functions that read a volume number out of an archive name, step to the neighbouring
 * names and collect the run of volumes that starts at an opened one. Tables give literal names
 * with the expected answers, and one loop walks long chains of names to check that the two
 * directions agree. The run tests pass in a predicate over a set of names, so each case decides
 * which volumes exist.
 */
#include "base/volume_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

struct NameCase {
  const char* name;
  // Empty means the name follows no scheme; 0 is a real number, as for "old.rar".
  std::optional<uint64_t> number;
  // Empty for a name without a scheme and also for the first volume of a set.
  std::optional<std::string> previous;
  // Empty for a name without a scheme and also where the scheme runs out, as after ".z99".
  std::optional<std::string> next;
};

// In the old scheme ".rar" counts as 0 and ".r00" as 1, so ".r42" is 43 and ".s00" is 101. The
// letters r to z give nine hundreds, which makes ".z99" number 900, the last one.
TEST(VolumeNamesTest, EverySchemeNumbersAndNamesItsNeighbours) {
  const NameCase cases[] = {
      // "name.partN.rar", numbered from 1
      {"set.part1.rar", 1, std::nullopt, "set.part2.rar"},
      {"set.part01.rar", 1, std::nullopt, "set.part02.rar"},
      {"dir/set.part2.rar", 2, "dir/set.part1.rar", "dir/set.part3.rar"},
      {"set.part9.rar", 9, "set.part8.rar", "set.part10.rar"},  // the library widens the number
      {"set.part10.rar", 10, "set.part09.rar", "set.part11.rar"},
      {"set.part099.rar", 99, "set.part098.rar", "set.part100.rar"},
      {"SET.PART3.RAR", 3, "SET.PART2.RAR", "SET.PART4.RAR"},
      // "name.NNN.rar", numbered from its own value
      {"docs.000.rar", 0, std::nullopt, "docs.001.rar"},
      {"docs.001.rar", 1, "docs.000.rar", "docs.002.rar"},
      {"docs.999.rar", 999, "docs.998.rar", "docs.1000.rar"},
      // "name.rar", "name.r00" .. "name.r99", "name.s00" ..
      {"old.rar", 0, std::nullopt, "old.r00"},
      {"OLD.RAR", 0, std::nullopt, "OLD.R00"},
      {"old.r00", 1, "old.rar", "old.r01"},
      {"old.r42", 43, "old.r41", "old.r43"},
      {"old.r99", 100, "old.r98", "old.s00"},
      {"old.s00", 101, "old.r99", "old.s01"},
      {"OLD.R00", 1, "OLD.RAR", "OLD.R01"},
      {"old.z99", 900, "old.z98", std::nullopt},
      {"c:\\sets\\old.r05", 6, "c:\\sets\\old.r04", "c:\\sets\\old.r06"},
      // a digit group that is no volume number is part of the name
      {"photos2023.rar", 0, std::nullopt, "photos2023.r00"},
      {"a.part1.b.rar", 0, std::nullopt, "a.part1.b.r00"},
      // names that follow no scheme
      {"set.r001", std::nullopt, std::nullopt, std::nullopt},
      {"set.r0", std::nullopt, std::nullopt, std::nullopt},
      {"set.q00", std::nullopt, std::nullopt, std::nullopt},
      {"notes.txt", std::nullopt, std::nullopt, std::nullopt},
      {"rar", std::nullopt, std::nullopt, std::nullopt},
      {".rar", std::nullopt, std::nullopt, std::nullopt},
      {"dir.r00/file", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      // 19 digits are too many for a volume number: only the ".rNN" scheme is left
      {"huge.1234567890123456789.rar", 0, std::nullopt, "huge.1234567890123456789.r00"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(volumeNumber(c.name), c.number);
    EXPECT_EQ(previousVolumeName(c.name), c.previous);
    EXPECT_EQ(nextVolumeName(c.name), c.next);
  }
}

TEST(VolumeNamesTest, NextAndPreviousAreInverse) {
  for (const char* first : {"a.part1.rar", "a.part001.rar", "a.000.rar", "a.rar", "A.RAR"}) {
    std::string name = first;
    // 250 steps take "a.part1.rar" over both widenings, 9 to 10 and 99 to 100, and "a.rar" through
    // the letters r and s up to "a.t49".
    for (int i = 0; i < 250; ++i) {
      const auto next = nextVolumeName(name);
      // Must stop the test here, because the lines below dereference the optional.
      ASSERT_TRUE(next) << name;
      EXPECT_EQ(*volumeNumber(*next), *volumeNumber(name) + 1) << *next;
      // The list is searched instead of comparing one name: after "a.part9.rar" comes
      // "a.part10.rar", whose single previous name would be "a.part09.rar".
      const auto names = previousVolumeNames(*next);
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << *next;
      name = *next;
    }
  }
}

TEST(VolumeNamesTest, AWidenedNumberMayFollowEitherForm) {
  // The padded form comes first, the same one previousVolumeName gives.
  EXPECT_EQ(previousVolumeNames("s.part10.rar"), (std::vector<std::string>{"s.part09.rar", "s.part9.rar"}));
  EXPECT_EQ(previousVolumeNames("s.part100.rar"),
            (std::vector<std::string>{"s.part099.rar", "s.part99.rar"}));
  // 11 to 10 keeps the digit count, so there is just one candidate.
  EXPECT_EQ(previousVolumeNames("s.part11.rar"), (std::vector<std::string>{"s.part10.rar"}));
  // The leading zero shows a padded number, so the short form "s.part9.rar" is not offered.
  EXPECT_EQ(previousVolumeNames("s.part010.rar"), (std::vector<std::string>{"s.part009.rar"}));
  EXPECT_TRUE(previousVolumeNames("s.part1.rar").empty());
}

struct RunCase {
  const char* label;
  std::set<std::string> present;
  const char* opened;
  // Empty when a volume before the opened one is present, since the run then belongs to that
  // earlier volume.
  std::vector<std::string> run;
};

TEST(VolumeNamesTest, APresentPreviousVolumeTakesTheRun) {
  const RunCase cases[] = {
      {"whole set from its first volume",
       {"s.part1.rar", "s.part2.rar", "s.part3.rar"},
       "s.part1.rar",
       {"s.part1.rar", "s.part2.rar", "s.part3.rar"}},
      {"a later volume of a whole set", {"s.part1.rar", "s.part2.rar", "s.part3.rar"}, "s.part2.rar", {}},
      {"the run before a gap", {"s.part1.rar", "s.part3.rar", "s.part4.rar"}, "s.part1.rar", {"s.part1.rar"}},
      {"the run after a gap",
       {"s.part1.rar", "s.part3.rar", "s.part4.rar"},
       "s.part3.rar",
       {"s.part3.rar", "s.part4.rar"}},
      {"inside the run after a gap", {"s.part1.rar", "s.part3.rar", "s.part4.rar"}, "s.part4.rar", {}},
      {"first volumes gone", {"s.part3.rar", "s.part4.rar"}, "s.part3.rar", {"s.part3.rar", "s.part4.rar"}},
      {"old scheme", {"o.rar", "o.r00", "o.r01"}, "o.rar", {"o.rar", "o.r00", "o.r01"}},
      {"old scheme, later volume", {"o.rar", "o.r00", "o.r01"}, "o.r00", {}},
      {"old scheme, first volume gone", {"o.r00", "o.r01"}, "o.r00", {"o.r00", "o.r01"}},
      {"numbered from 0", {"d.000.rar", "d.001.rar", "d.002.rar"}, "d.001.rar", {}},
      {"numbered from 1", {"d.001.rar", "d.002.rar"}, "d.001.rar", {"d.001.rar", "d.002.rar"}},
      {"widened number after the short form", {"w.part9.rar", "w.part10.rar"}, "w.part10.rar", {}},
      {"no scheme", {"plain.zip"}, "plain.zip", {"plain.zip"}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The lookup is by exact name, including case.
    const VolumeExists exists = [&](const std::string& name) { return c.present.count(name) != 0; };
    EXPECT_EQ(volumeRunFrom(c.opened, exists), c.run);
    // The two answers must be opposites: with parts 1, 3 and 4 present, part 4 finds part 3 and
    // gets no run, while part 3 finds no part 2 and starts one.
    EXPECT_EQ(previousVolumePresent(c.opened, exists), c.run.empty());
  }
}

}  // namespace
