// Text from a file as a terminal may be given it.

#include <gtest/gtest.h>

#include <string>

#include "format/visible_text.h"

namespace {

TEST(VisibleTextTest, ControlBytesAndWhatIsNotUtf8BecomeVisibleTheRestStays) {
  struct Case {
    const char* what;
    // A std::string rather than a C string, so that the zero-byte row can carry its length of 3
    // and keep the b after the NUL.
    std::string text;
    std::string shown;
  };
  // An escaped byte becomes \x and two lowercase hex digits, and a rejected sequence is escaped
  // byte by byte. U+009B is well-formed UTF-8 yet still escaped, while U+00A0 stays. Its literal
  // is split because \x9b2 would take the 2 as another hex digit.
  const Case cases[] = {
      {"plain", "cape_01.qvr", "cape_01.qvr"},
      {"UTF-8 of two, three and four bytes", "\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80",
       "\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a title and a cleared screen", "\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {"line ends, tabs, delete", "a\nb\tc\rd\x7f", "a\\x0ab\\x09c\\x0dd\\x7f"},
      {"a C1 control in UTF-8",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"the first character past the C1 controls", "\xc2\xa0", "\xc2\xa0"},
      {"a stray continuation byte", "a\x80z", "a\\x80z"},
      {"a cut sequence", "a\xe2\x82", "a\\xe2\\x82"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"a zero byte", std::string("a\0b", 3), "a\\x00b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VisibleText(c.text), c.shown) << c.what;
  }
}

TEST(VisibleTextTest, WholeLinesKeepTheirLineEndsAndTabs) {
  EXPECT_EQ(VisibleLines("\t{QVR Log} Opening File: a\x1b[2J.qvr\n"),
            "\t{QVR Log} Opening File: a\\x1b[2J.qvr\n");
  // A carriage return does not count as a line end here: on a terminal it would let b overwrite a.
  EXPECT_EQ(VisibleLines("a\rb"), "a\\x0db");
}

}  // namespace
