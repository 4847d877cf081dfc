// Names in the simulator's text: a name of any characters beside the code page's bytes of
// a code, each shown as it is in UTF-8, UTF-16 and the code page; and the names Windows
// would not make as they are spelled, which a report's target is refused for.
#include "common/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/code_page.h"
#include "common/file_names.h"

namespace varnel_sim {
namespace {

// A message as the tool writes one: a code's Latin-1 byte beside a name's characters.
const std::string kCode = "S\xE9";
const std::string kName = "C:\\M\xC3\xA4rkte\\\xE9\x8A\x98\xE6\x9F\x84.txt";  // C:\Märkte\銘柄.txt

TEST(Names, CarryAnyCharacterBesideTheCodePagesBytesOfACode) {
  const Latin1CodePage latin1;
  const std::string message = "\"" + kCode + "\" in " + name_text(kName);
  EXPECT_EQ(name_text("C:\\host\\a.txt"), "C:\\host\\a.txt");  // ASCII stays as it is
  EXPECT_EQ(name_text("\xC3\xA4" "b\xC3\xA4"), std::string("\0\xC3\xA4\0b\0\xC3\xA4\0", 9));
  EXPECT_EQ(latin1.to_utf8(message), "\"S\xC3\xA9\" in " + kName);
  EXPECT_EQ(latin1.to_utf16(message), u"\"S\u00E9\" in C:\\M\u00E4rkte\\\u9298\u67C4.txt");
  bool lossy = false;
  EXPECT_EQ(latin1.to_code_page(message, &lossy), "\"S\xE9\" in C:\\M\xE4rkte\\??.txt");  // one "?" a character
  EXPECT_TRUE(lossy);
  lossy = false;
  EXPECT_EQ(latin1.to_code_page(name_text("C:\\M\xC3\xA4rkte"), &lossy), "C:\\M\xE4rkte");
  EXPECT_FALSE(lossy);
  EXPECT_EQ(latin1.to_utf8(name_text("\xF0\x9F\x93\x88.csv")), "\xF0\x9F\x93\x88.csv");  // past U+FFFF
  EXPECT_EQ(latin1.to_code_page(name_text("\xF0\x9F\x93\x88.csv")), "?.csv");
}

// A folder's "\" is found in a name whatever the code page: 表 is 0x95 0x5C in code page
// 932, a "\" in its second byte, and no byte of a marked run is below 0x80.
TEST(Names, KeepEverySeparatorOfAName) {
  const std::string path = name_text("C:\\\xE8\xA1\xA8\\a.csv");
  EXPECT_EQ(folder_of(path), name_text("C:\\\xE8\xA1\xA8"));
  EXPECT_EQ(file_name_of(path), "a.csv");
  EXPECT_EQ(folder_of("C:\\a.csv"), "C:\\");
  EXPECT_EQ(folder_of("a.csv"), ".");
  EXPECT_EQ(file_name_of("C:a.csv"), "a.csv");
  EXPECT_EQ(Latin1CodePage().to_utf8(std::string("a\0\xC3\xA4", 4)), "a\xC3\xA4");  // an unclosed mark runs to the end
}

struct NameCase {
  std::string path;
  std::string problem;  // a part of the message, or "" when Windows makes the file as spelled
};

TEST(Names, SayWhyWindowsWouldNotMakeATarget) {
  const std::vector<NameCase> cases{
      {"tallies.csv", ""},
      {"C:\\reports\\tallies 10-30.csv", ""},
      {"\\\\server\\share\\tallies.csv", ""},
      {"\\\\?\\C:\\reports\\tallies.csv", ""},
      {"..\\reports\\.\\tallies.csv", ""},
      {name_text("r \xC3\xA4.html"), ""},
      {"console.csv", ""},  // only the name itself is a device's
      {"COM10.txt", ""},
      {"CON", "\"CON\" is a name that Windows keeps for a device, whatever its extension"},
      {"aux.csv", "\"aux.csv\" is a name that Windows keeps for a device"},
      {"reports\\nul.html", "\"nul.html\" is a name"},
      {"COM9.txt", "\"COM9.txt\" is a name"},
      {"lpt1", "\"lpt1\" is a name"},
      {"con .txt", "\"con .txt\" is a name"},
      {"conout$", "\"conout$\" is a name"},
      {name_text("COM\xC2\xB9.csv"), "is a name that Windows keeps for a device"},
      {"nul\\tallies.csv", "\"nul\" is a name"},
      {"\\\\.\\COM1", "names a device, not a file"},
      {"tallies 10:30.csv",
       "\"tallies 10:30.csv\" holds \":\", which is no character of a file name: on an NTFS drive Windows would write "
       "a hidden stream \"30.csv\" of a file \"tallies 10\" instead; choose another name, such as \"tallies 10-30.csv\""},
      {"C:\\a:b\\t.csv", "\"a:b\" holds \":\""},
      {"a?b.csv", "\"a?b.csv\" holds \"?\", which Windows allows in no file name"},
      {"a*.csv", "holds \"*\""},
      {"a<b>.csv", "holds \"<\""},
      {"a|b.csv", "holds \"|\""},
      {"a\"b.csv", "holds \"\"\""},
      {"a\tb.csv", "holds the control character \\x09"},
      {"report.csv.", "\"report.csv.\" ends in a dot, which Windows drops, so the report would be written as \"report.csv\""},
      {"report.csv ", "ends in a space"},
  };
  for (const NameCase& c : cases) {
    const std::string problem = windows_name_problem(c.path);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.path;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << " -> " << problem;
    }
  }
}

}  // namespace
}  // namespace varnel_sim
