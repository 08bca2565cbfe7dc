// The committed spanning set span1.cab, span2.cab, span3.cab (tests/data/cab): what the
// cabinet library reports of it, on each system, and its notifications as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/cabinet.h"

namespace zen::test {

// A notification as the lists of events below hold it: "<what> <name>".
inline std::string EventOf(TFdiNotificationType type, const TFdiNotification& n) {
  static const char* kNames[] = {"info", "partial", "copy", "close", "next", "enumerate"};
  return std::string(kNames[type]) + " " + (n.psz1 ? n.psz1 : "");
}

// A copy of the whole set from span1.cab: its notifications ("<what> <name>") and the files it
// wrote, by stored name.
inline void ExpectTheWholeSpannedSet(const std::vector<std::string>& events,
                                     const std::map<std::string, std::string>& written) {
  const std::vector<std::string> expected = {"info span2.cab",  "next span2.cab",  "info span3.cab",
                                             "next span3.cab",  "info ",           "copy a.txt",
                                             "close a.txt",     "copy big.bin",    "close big.bin",
                                             "copy sub\\z.txt", "close sub\\z.txt"};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(written.size(), 3u);
  for (const auto& [name, size] : {std::pair<std::string, std::size_t>{"a.txt", 1000},
                                   {"big.bin", 100000},
                                   {"sub\\z.txt", 500}}) {
    ASSERT_EQ(written.count(name), 1u) << name;
    EXPECT_EQ(written.at(name).size(), size) << name;
  }
}

// What FdiIsCabinet tells of span2.cab, the middle of the set, of size fileSize. (Whether a next
// cabinet follows is the caller's: not every system's decoder says.)
inline void ExpectTheMiddleCabinet(const TFdiCabinetInfo& info, uintmax_t fileSize) {
  EXPECT_EQ(info.setID, 0x1234);
  EXPECT_EQ(info.iCabinet, 1);
  EXPECT_EQ(info.cFiles, 1);
  EXPECT_EQ(info.cFolders, 1);
  EXPECT_TRUE(info.hasprev);
  EXPECT_EQ(info.cbCabinet, static_cast<int64_t>(fileSize));
}

}  // namespace zen::test
