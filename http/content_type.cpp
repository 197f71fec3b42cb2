/*
 * Decides from its first bytes whether an answer labelled as a web page really is one.
 * TextAfterByteOrderMark drops a UTF-8 or UTF-16 byte-order mark and narrows UTF-16 to single
 * bytes. ReadBodyStart skips leading blanks and matches the rest against kOpenings, ignoring case.
 * BodyIsWebPage turns that three-way answer into yes, no or undecided, using whether the body
 * ended and how many bytes were read.
 */
#include "http/content_type.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/text/ascii.h"

namespace {

// Openings of a page or an XML document, in lower case; the tags end in a blank, '>' or '/'.
struct Opening {
  std::string_view text;
  bool tag;
};
// A tag entry also needs one following character that EndsTag accepts; entries with tag false,
// such as "<?xml" and "<!--", match on their text alone.
constexpr std::array<Opening, 20> kOpenings = {{
    {"<!doctype", true}, {"<html", true},  {"<head", true},   {"<body", true},  {"<?xml", false},
    {"<!--", false},     {"<script", true}, {"<iframe", true}, {"<h1", true},    {"<div", true},
    {"<font", true},     {"<table", true},  {"<a", true},      {"<style", true}, {"<title", true},
    {"<b", true},        {"<br", true},     {"<p", true},      {"<meta", true},  {"<link", true},
}};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool EndsTag(char c) { return IsBlank(c) || c == '>' || c == '/'; }

// The body's text as single bytes, after its byte-order mark: a UTF-16 body gives its characters
// below 256 and ends in a stand-in for its first other one. Empty while the mark is cut off.
std::string TextAfterByteOrderMark(std::string_view bytes) {
  static constexpr std::string_view kUtf8 = "\xEF\xBB\xBF";
  static constexpr std::string_view kUtf16Big = "\xFE\xFF";
  static constexpr std::string_view kUtf16Little = "\xFF\xFE";
  for (std::string_view mark : {kUtf8, kUtf16Big, kUtf16Little}) {
    // Bytes that are only the start of a mark, the empty input included, give no text, so
    // ReadBodyStart answers NeedMore until the mark is whole.
    if (bytes.size() < mark.size() && mark.substr(0, bytes.size()) == bytes) return {};
  }
  if (bytes.substr(0, kUtf8.size()) == kUtf8) return std::string(bytes.substr(kUtf8.size()));
  const bool big = bytes.substr(0, 2) == kUtf16Big;
  if (!big && bytes.substr(0, 2) != kUtf16Little) return std::string(bytes);
  std::string text;
  // Steps two bytes at a time; a trailing odd byte is left out, so "\xFF\xFE<\0h" yields just "<"
  // and the caller waits for more.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const char high = big ? bytes[i] : bytes[i + 1];
    if (high != 0) return text + '\x01';  // a character no opening holds
    text += big ? bytes[i + 1] : bytes[i];
  }
  return text;
}

}  // namespace

bool IsWebPage(std::string_view contentType) {
  const std::string_view type = platform::text::TrimBlanks(contentType.substr(0, contentType.find(';')));
  return platform::text::EqualsNoCase(type, "text/html") || platform::text::EqualsNoCase(type, "application/xhtml+xml");
}

BodyStart ReadBodyStart(std::string_view firstBytes) {
  const std::string text = TextAfterByteOrderMark(firstBytes);
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  const std::string_view rest = std::string_view(text).substr(start);
  if (rest.empty()) return BodyStart::NeedMore;
  bool startsOne = false;
  for (const Opening& opening : kOpenings) {
    // For "<html", whole is 6: a rest of exactly "<html" is too short and only marks a possible
    // match, while "<html>" ends the tag and returns Markup.
    const size_t whole = opening.text.size() + (opening.tag ? 1 : 0);
    const size_t n = std::min(rest.size(), opening.text.size());
    if (!platform::text::EqualsNoCase(rest.substr(0, n), opening.text.substr(0, n))) continue;
    if (rest.size() < whole) {
      startsOne = true;
    } else if (!opening.tag || EndsTag(rest[opening.text.size()])) {
      return BodyStart::Markup;
    }
  }
  return startsOne ? BodyStart::NeedMore : BodyStart::NotMarkup;
}

std::optional<bool> BodyIsWebPage(std::string_view firstBytes, bool bodyEnded) {
  switch (ReadBodyStart(firstBytes)) {
    case BodyStart::Markup: return true;
    case BodyStart::NotMarkup: return false;
    case BodyStart::NeedMore: break;
  }
  if (bodyEnded) return false;
  // Still undecided at kBodyStartBytes means blanks with at most a short partial opening after
  // them, and that is taken as a page rather than waited on.
  if (firstBytes.size() >= kBodyStartBytes) return true;
  return std::nullopt;
}
