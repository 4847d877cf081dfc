// Reading code lists as users save them: encodings, line ends, separators, duplicates.
#include "input/code_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/list_file.h"

namespace varnel_sim {
namespace {

using Codes = std::vector<std::string>;

// ASCII or Latin-1 text as UTF-16 with its byte-order mark.
std::string utf16(const std::string& text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (unsigned char c : text) {
    const char units[2] = {static_cast<char>(big_endian ? 0 : c), static_cast<char>(big_endian ? c : 0)};
    out.append(units, 2);
  }
  return out;
}

CodeList decode(const std::string& bytes) {
  CodeList list;
  list.source = "list.txt";
  decode_code_list(bytes, Latin1CodePage(), list);
  return list;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  Codes codes;
  std::string encoding;
};

TEST(CodeList, DecodesEveryEncodingAndLineEndToTheSameCodes) {
  const Codes three{"993001", "993002", "S100"};
  const std::vector<DecodeCase> cases{
      {"ANSI, LF", "993001\n993002\nS100\n", three, "ANSI"},
      {"no final line end", "993001\n993002\nS100", three, "ANSI"},
      {"CRLF", "993001\r\n993002\r\nS100\r\n", three, "ANSI"},
      {"CR only", "993001\r993002\rS100", three, "ANSI"},
      {"mixed ends, blank lines", "\r\n993001\r\r\n\n993002\n\rS100\n\n", three, "ANSI"},
      {"UTF-8 mark keeps the first code", "\xEF\xBB\xBF" "993001\n993002\nS100\n", three, "UTF-8 with byte-order mark"},
      {"UTF-16LE", utf16("993001\r\n993002\r\nS100\r\n", false), three, "UTF-16LE"},
      {"UTF-16BE, CR only", utf16("993001\r993002\rS100", true), three, "UTF-16BE"},
      {"UTF-8 without mark to Latin-1", "S\xC3\xA9\n", {"S\xE9"}, "UTF-8"},
      {"UTF-16 Latin-1 letter", utf16("S\xE9\n", false), {"S\xE9"}, "UTF-16LE"},
      {"ANSI high bytes that are no UTF-8 stay", "\xB0\xA1" "01\n", {"\xB0\xA1" "01"}, "ANSI"},
      {"letter case is kept", "sh600001\nSH600001\n", {"sh600001", "SH600001"}, "ANSI"},
      {"empty file", "", {}, "ANSI"},
      {"only a mark", "\xEF\xBB\xBF", {}, "UTF-8 with byte-order mark"},
  };
  for (const DecodeCase& c : cases) {
    const CodeList list = decode(c.bytes);
    EXPECT_EQ(list.codes, c.codes) << c.name;
    EXPECT_EQ(list.encoding, c.encoding) << c.name;
    EXPECT_FALSE(list.has_warnings()) << c.name;
  }
}

TEST(CodeList, TakesTheFirstFieldOfExportedLinesAndCountsEachChange) {
  const CodeList list = decode(
      "Code,Name\n"           // 1: a header line is a code to the tool: kept, cut
      " SH600001 ,Harbour\n"  // 2: cut and trimmed
      "SH600002\tSteel\n"     // 3: tab separator
      ",nameless\n"           // 4: nothing before the separator
      "\tSH600003\n"          // 5: a leading tab is blank space, not a separator
      "SH600001\n"            // 6: duplicate of line 2
      "SH600002,again\n");    // 7: duplicate after the cut
  EXPECT_EQ(list.codes, (Codes{"Code", "SH600001", "SH600002", "SH600003"}));
  EXPECT_EQ(list.code_lines, (std::vector<int>{1, 2, 3, 5}));
  EXPECT_EQ(list.first_field.count, 4);
  EXPECT_EQ(list.first_field.first_lines, (std::vector<int>{1, 2, 3, 7}));
  EXPECT_EQ(list.empty_field.first_lines, (std::vector<int>{4}));
  EXPECT_EQ(list.duplicates.first_lines, (std::vector<int>{6, 7}));
  EXPECT_EQ(list.trimmed.first_lines, (std::vector<int>{2, 5}));
  EXPECT_EQ(list.lines, 7);  // every line that holds something: each count is within it
  EXPECT_TRUE(list.has_warnings());
}

TEST(CodeList, ReadsFieldsAsSpreadsheetsWriteThem) {
  struct Case {
    const char* name;
    std::string line;
    Codes codes;
  };
  const std::vector<Case> cases{
      {"quoted fields", "\"SH600000\",\"Bank A\"", {"SH600000"}},
      {"a separator inside quotes", "\"SH600000\",\"Bank, A\"", {"SH600000"}},
      {"doubled quotes", "\"SH\"\"1\",x", {"SH\"1"}},
      {"quoted alone", " \"SH600000\" ", {"SH600000"}},
      {"semicolons", "SH600000;Bank A;3.5", {"SH600000"}},
      {"quoted, semicolons", "\"SH600000\";\"Bank A\"", {"SH600000"}},
      {"an empty quoted field", "\"\",name", {}},
      {"a quote left open", "\"SH600000", {"SH600000"}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.line + "\r\n").codes, c.codes) << c.name;
  EXPECT_EQ(decode(utf16("\"SH600000\";\"x\"\r\n", false)).codes, Codes{"SH600000"});

  // A header line is a code to the decoder; it is dropped as one when it holds no digit
  // and no block lists it, even as the list's only line.
  CodeList list = decode("\"Code\",\"Name\"\r\n\"SH600000\",\"Bank A\"\r\n");
  const auto nowhere = [](const std::string&) { return false; };
  EXPECT_TRUE(drop_header(list, nowhere));
  EXPECT_EQ(list.codes, Codes{"SH600000"});
  EXPECT_EQ(list.header, "Code");
  // A table saved as it stands gives notes, not warnings: a strict run accepts it.
  EXPECT_FALSE(list.has_warnings());
  EXPECT_EQ(summarize_code_list(list, Latin1CodePage()),
            "list.txt: 2 lines, 1 code; 2 lines hold a separator: first field taken (lines 1, 2); "
            "2 codes were in quotes: quotes removed (lines 1, 2); the first line, \"Code\", taken as a column header");
  CodeList kept = decode("SZ000001\nSH600000\n");
  EXPECT_FALSE(drop_header(kept, nowhere));
  CodeList only = decode("Code,Name\r\n");
  EXPECT_TRUE(drop_header(only, nowhere));
  EXPECT_TRUE(only.codes.empty());
  CodeList listed = decode("ST\nSH600000\n");
  EXPECT_FALSE(drop_header(listed, [](const std::string&) { return true; }));
}

TEST(CodeList, SkipsLinesTheCodePageCannotHoldOrThatAreNotTheirEncoding) {
  // U+4E2D is no Latin-1 character; "\xC3" alone is no UTF-8 in a file that is otherwise
  // UTF-8 with a mark; a zero byte is UTF-16 saved without its mark.
  const CodeList cjk = decode("\xEF\xBB\xBF" "S1\n\xE4\xB8\xAD\nS2\n\xC3\n");
  EXPECT_EQ(cjk.codes, (Codes{"S1", "S2"}));
  EXPECT_EQ(cjk.unencodable.first_lines, (std::vector<int>{2}));
  EXPECT_EQ(cjk.bad_encoding.first_lines, (std::vector<int>{4}));
  EXPECT_EQ(cjk.lines, 4);

  // A first line without a digit that the code page cannot spell is a column header, a
  // note as under a code page that can; one with a digit is a line skipped.
  CodeList header = decode("\xEF\xBB\xBF" "\xE4\xB8\xAD,Name\nS1,a\n");
  EXPECT_TRUE(header.header_unspellable);
  EXPECT_FALSE(header.has_warnings());
  EXPECT_FALSE(drop_header(header, [](const std::string&) { return false; }));
  EXPECT_EQ(header.codes, Codes{"S1"});
  EXPECT_EQ(summarize_code_list(header, Latin1CodePage()),
            "list.txt (UTF-8 with byte-order mark, read into Latin-1): 2 lines, 1 code; 2 lines hold a separator: "
            "first field taken (lines 1, 2); the first line, which Latin-1 cannot spell, taken as a column header");
  EXPECT_EQ(decode("\xEF\xBB\xBF" "\xE4\xB8\xAD" "1\nS1\n").unencodable.first_lines, (std::vector<int>{1}));

  const std::string no_mark = utf16("S1\nS2\n", false).substr(2);
  const CodeList raw = decode(no_mark);
  EXPECT_TRUE(raw.codes.empty());
  EXPECT_EQ(raw.bad_encoding.count, 3);  // "S1", "\0S2" and the "\0" after the last LF

  std::string odd = utf16("S1\nS2", false);
  odd.push_back('\0');  // half a unit at the end: the last line is cut
  EXPECT_EQ(decode(odd).codes, (Codes{"S1"}));
}

TEST(CodeList, KeepsOnlyBlockCodesInABlockList) {
  CodeList list = decode("993001\n99\nSH600001\n993002\n");
  keep_block_codes(list);
  EXPECT_EQ(list.codes, (Codes{"993001", "993002"}));
  EXPECT_EQ(list.code_lines, (std::vector<int>{1, 4}));
  EXPECT_EQ(list.not_block_code.first_lines, (std::vector<int>{2, 3}));
}

TEST(CodeList, SummarizesInOneLineWithTheFirstFewLineNumbers) {
  std::string bytes = "\xEF\xBB\xBF";
  for (int i = 0; i < 8; ++i) bytes += "S1\n";
  bytes += "S2,Name\n";
  const CodeList list = decode(bytes);
  EXPECT_EQ(summarize_code_list(list, Latin1CodePage()),
            "list.txt (UTF-8 with byte-order mark, read into Latin-1): 9 lines, 2 codes; "
            "7 duplicates filed once (lines 2, 3, 4, 5, 6, ...); "
            "1 line holds a separator: first field taken (line 9)");
  EXPECT_EQ(summarize_code_list(decode("S1\nS2\n"), Latin1CodePage()), "");
}

struct KindCase {
  const char* name;
  std::string bytes;
  std::string kind;  // a part of what the file is said to be, or "" for a text list
};

// A file given as a list that is no text is named for what it is; every list the tool
// reads as text stays a list.
TEST(CodeList, NamesAFileThatIsNoTextList) {
  std::string random_bytes;
  for (uint32_t x = 1, i = 0; i < 3000; ++i) random_bytes += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  std::string blanks = "S1\n";
  blanks += std::string("\x01", 1);  // one stray control byte in a list of codes
  const std::vector<KindCase> cases{
      {"xlsx, ods (zip)", std::string("PK\x03\x04\x14\0\x06\0", 8) + "[Content_Types].xml", "a spreadsheet workbook"},
      {"an empty zip", std::string("PK\x05\x06\0\0", 6), "a spreadsheet workbook"},
      {"xls (compound file)", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10), "save it from the spreadsheet as CSV"},
      {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", "a PDF document, not a text list"},
      {"PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "an image (PNG)"},
      {"JPEG", "\xFF\xD8\xFF\xE0", "an image (JPEG)"},
      {"a Windows program", std::string("MZ\x90\0\x03\0\0\0", 8), "a program or library file"},
      {"a bitmap", std::string("BM\x36\x10\0\0\0\0\0\0", 10), "an image (BMP)"},
      {"bytes of no kind", random_bytes, "it holds bytes that no text file holds"},
      {"ANSI", "SH600001\r\nSH600002\r\n", ""},
      {"UTF-8", "S\xC3\xA9\n", ""},
      {"UTF-16 with its mark", utf16("S1\r\nS2\r\n", false), ""},
      {"UTF-16 without a mark", utf16("S1\r\nS2\r\n", false).substr(2), ""},
      {"UTF-16BE without a mark", utf16("S1\r\nS2\r\n", true).substr(2), ""},
      {"codes that begin like a program and a bitmap", "MZ1001\nBM0001\nPK001\n", ""},
      {"an end mark", "S1\r\nS2\r\n\x1A", ""},
      {"a tab-separated export", "S1\tOne\fS2\tTwo\n", ""},
      {"one stray control byte", blanks, ""},
      {"empty", "", ""},
  };
  for (const KindCase& c : cases) {
    const std::string kind = not_a_text_list(c.bytes);
    if (c.kind.empty()) {
      EXPECT_EQ(kind, "") << c.name;
    } else {
      EXPECT_NE(kind.find(c.kind), std::string::npos) << c.name << ": " << kind;
    }
  }
}

TEST(CodeList, QuotesInvisibleBytesInMessages) {
  EXPECT_EQ(quote_code("993001\r993002"), "\"993001\\x0D993002\"");
  EXPECT_EQ(quote_code("S\xE9"), "\"S\xE9\"");
}

}  // namespace
}  // namespace varnel_sim
