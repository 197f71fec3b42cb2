/*
 * Checks IsWebPage against media types with parameters, blanks and mixed case. Then runs each
 * table case of first bytes through ReadBodyStart, and through BodyIsWebPage both while more may
 * come and after the body ended.
 */
#include "http/content_type.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(ContentType, TheLabelOfAWebPageIsItsMediaTypeWhateverItsParametersAndCase) {
  EXPECT_TRUE(IsWebPage("text/html"));
  EXPECT_TRUE(IsWebPage(" Text/HTML ; charset=utf-8"));
  EXPECT_TRUE(IsWebPage("application/xhtml+xml"));
  EXPECT_FALSE(IsWebPage("application/octet-stream"));
  // Only the whole media type before ';' counts, so a longer name is refused.
  EXPECT_FALSE(IsWebPage("text/htmlx"));
  EXPECT_FALSE(IsWebPage(""));
}

// The first bytes of an answer labelled as a web page, as they come: whole or only their start.
TEST(ContentType, AWebPageIsKnownByItsFirstBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    BodyStart start;
    // What BodyIsWebPage gives with bodyEnded false; nullopt means it cannot tell yet.
    std::optional<bool> pageWhileMoreMayCome;
    bool pageAtTheEnd;
  };
  // Built with std::string literals so the zero bytes of each UTF-16 code unit stay in.
  // Little-endian puts each zero after its character, and the leading "\n" is skipped as a blank.
  const std::string utf16Little = "\xFF\xFE"s + "\n\0<\0h\0t\0m\0l\0>\0"s;
  // Big-endian puts the zero first; "<!--" is not a tag entry, so no character after it is needed.
  const std::string utf16Big = "\xFE\xFF"s + "\0<\0!\0-\0-"s;
  // Exactly kBodyStartBytes blanks: ReadBodyStart still says NeedMore. BodyIsWebPage says yes
  // while more may come but no once the body ended, since bodyEnded is checked before the size.
  const std::string blanks(kBodyStartBytes, ' ');
  const Case cases[] = {
      {"a doctype", "<!DOCTYPE html><html>", BodyStart::Markup, true, true},
      {"any case", "<!doctype HTML>", BodyStart::Markup, true, true},
      {"a page without a doctype", "<HTML lang=\"en\">", BodyStart::Markup, true, true},
      {"its head first", "<head><title>Sign in</title>", BodyStart::Markup, true, true},
      {"its body first", "<Body>", BodyStart::Markup, true, true},
      {"XHTML", "<?xml version=\"1.0\"?>", BodyStart::Markup, true, true},
      {"a comment first", "<!-- portal -->", BodyStart::Markup, true, true},
      {"a self-closing tag", "<br/>", BodyStart::Markup, true, true},
      {"blanks first", " \t\r\n\f<html>", BodyStart::Markup, true, true},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF<!DOCTYPE html>", BodyStart::Markup, true, true},
      {"a byte-order mark, then blanks", "\xEF\xBB\xBF\r\n  <html>", BodyStart::Markup, true, true},
      {"UTF-16, little end first", utf16Little, BodyStart::Markup, true, true},
      {"UTF-16, big end first", utf16Big, BodyStart::Markup, true, true},
      // An installer, a packed file, a range from the middle of a file.
      {"a Windows program", "MZ\x90\x00\x03"s, BodyStart::NotMarkup, false, false},
      {"a packed file", "PK\x03\x04", BodyStart::NotMarkup, false, false},
      {"a '<' that opens no tag", "<\x8F\x12", BodyStart::NotMarkup, false, false},
      {"a name that only starts like a tag", "<htmlx>", BodyStart::NotMarkup, false, false},
      {"a tag not ended", "<bx", BodyStart::NotMarkup, false, false},
      {"blanks, then binary", "  \n\x01\x02", BodyStart::NotMarkup, false, false},
      {"UTF-16 of other characters", "\xFF\xFE\x3C\x04", BodyStart::NotMarkup, false, false},
      {"plain text", "Sign in", BodyStart::NotMarkup, false, false},
      // Too few bytes yet: more may make a page or not, and a body that ends so is none.
      {"nothing", "", BodyStart::NeedMore, std::nullopt, false},
      {"one '<'", "<", BodyStart::NeedMore, std::nullopt, false},
      {"a doctype cut short", "<!DOCT", BodyStart::NeedMore, std::nullopt, false},
      {"a tag name not yet ended", "<html", BodyStart::NeedMore, std::nullopt, false},
      {"a byte-order mark cut short", "\xEF\xBB", BodyStart::NeedMore, std::nullopt, false},
      {"a byte-order mark and blanks", "\xEF\xBB\xBF \r\n", BodyStart::NeedMore, std::nullopt, false},
      {"UTF-16 with a character cut", "\xFF\xFE<\0h"s, BodyStart::NeedMore, std::nullopt, false},
      // So many blanks are text, never an installer.
      {"nothing but blanks for as long as is read", blanks, BodyStart::NeedMore, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadBodyStart(c.bytes), c.start);
    EXPECT_EQ(BodyIsWebPage(c.bytes, false), c.pageWhileMoreMayCome);
    // Every case that is not Markup is no page at the end, the NeedMore ones included.
    EXPECT_EQ(BodyIsWebPage(c.bytes, true), c.pageAtTheEnd);
  }
}

}  // namespace
