/*
 * Pins the URL policy decisions table by table. CheckHttpUrl answers Allow, OutsideSubtree for
 * text that is not an http or https address, or Malformed for an address that breaks a rule.
 * CheckShellOpenTarget gives the same three answers for drive paths, judged by document type, and
 * passes web addresses to the URL check.
 */
#include <gtest/gtest.h>

#include <string>

#include "broker/policy/url_policy.h"

namespace vantrel {

namespace {

using D = AccessDecision;

// One case: the text to check, the decision it must get, and a label streamed when it fails.
struct Row {
  std::u16string text;
  D expected;
  const char* why;
};

TEST(UrlPolicy, HttpUrls) {
  // The rows pad this prefix with 'a' to exactly 2048 UTF-16 units, the longest length accepted,
  // and to 2049 units, the shortest length refused.
  const std::u16string host = u"http://example.test/";
  // A text needs "//" after an http or https scheme to count as an address at all. Once it has
  // that, any refused character or shape gives Malformed rather than OutsideSubtree, as the
  // one-slash and empty-authority rows show. An @ is refused only in the authority.
  const Row rows[] = {
      {host + std::u16string(2048 - host.size(), u'a'), D::Allow, "exactly 2048 units"},
      {host + std::u16string(2049 - host.size(), u'a'), D::Malformed, "2049 units"},
      {u"http://h/a b", D::Malformed, "space"},
      {u"http://h/?q=\t", D::Malformed, "tab in the query"},
      {u"http://h/\"", D::Malformed, "double quote"},
      {u"http://h\\@evil/", D::Malformed, "backslash"},
      {u"http://h/\x7f", D::Malformed, "DEL"},
      {u"http://h/\r\nX-Injected: 1", D::Malformed, "header injection"},
      {u"HTTPS://Example.test", D::Allow, "capital scheme"},
      {u"ftp://h/", D::OutsideSubtree, "other scheme"},
      {u"file:///C:/x", D::OutsideSubtree, "file scheme"},
      {u"mailto:a@b", D::OutsideSubtree, "mailto"},
      {u"example.test", D::OutsideSubtree, "no scheme"},
      {u"http:/h", D::OutsideSubtree, "one slash"},
      {u"http://", D::Malformed, "nothing after the scheme"},
      {u"http:///x", D::Malformed, "empty authority before a path"},
      {u"https://?q", D::Malformed, "empty authority before a query"},
      {u"http://#f", D::Malformed, "empty authority before a fragment"},
      {u"http://user:pw@h/", D::Malformed, "user information"},
      {u"http://h@evil.test", D::Malformed, "an @ in the authority"},
      {u"http://h/path@x", D::Allow, "an @ in the path is not user information"},
      {u"http://:80/", D::Malformed, "port without host"},
      {u"http://.h/", D::Malformed, "leading dot"},
      {u"http://127.0.0.1:8080/a?b#c", D::Allow, "host, port, path, query, fragment"},
      {u"http://h:8080", D::Allow, "host and port alone"},
      {u"http://\u00e9xample.test/", D::Allow, "non-ASCII host passes"},
      {u"", D::Malformed, "empty"},
  };
  for (const Row& r : rows) EXPECT_EQ(CheckHttpUrl(r.text), r.expected) << r.why;
}

TEST(UrlPolicy, ShellOpenTargets) {
  // Only a drive-letter path ending in a listed document type, or an address CheckHttpUrl allows,
  // gets Allow. Here .pdf, .html and .txt are listed while .docx and .exe are not. UNC, relative,
  // file: and one-slash texts are Malformed. The NUL row is built with an explicit length of 9 so
  // the string keeps the NUL.
  const Row rows[] = {
      {u"C:\\Docs\\Report.PDF", D::Allow, "document type, any case"},
      {u"C:/Docs/page.html", D::Allow, "forward slashes"},
      {u"C:\\Docs\\report.docx", D::OutsideSubtree, "other type"},
      {u"C:\\Docs\\readme", D::OutsideSubtree, "no extension"},
      {u"C:\\Docs\\run.exe", D::OutsideSubtree, "a program"},
      {u"C:\\Docs\\a.pdf.exe", D::OutsideSubtree, "only the last extension counts"},
      {u"\\\\server\\share\\a.pdf", D::Malformed, "UNC"},
      {u"Docs\\a.pdf", D::Malformed, "relative"},
      {u"C:\\a.pdf:x", D::Malformed, "second colon"},
      {u"C:\\a\".pdf", D::Malformed, "double quote"},
      {u"C:\\a.pdf\\b", D::OutsideSubtree, "last dot in a folder name"},
      // Documents are handed over as sent; ".." resolves to another document of a listed type.
      {u"C:\\a\\..\\b.txt", D::Allow, "no .. test for documents"},
      {u"http://h/x", D::Allow, "web address by the URL check"},
      {u"HTTP://h/a b", D::Malformed, "web address refused by the URL check"},
      {u"http:/x.pdf", D::Malformed, "scheme with one slash: neither address nor drive path"},
      {u"file:///C:/a.pdf", D::Malformed, "other schemes are not drive paths"},
      {std::u16string(u"C:\\a\0.pdf", 9), D::Malformed, "NUL"},
      {u"", D::Malformed, "empty"},
  };
  for (const Row& r : rows) EXPECT_EQ(CheckShellOpenTarget(r.text), r.expected) << r.why;
}

}  // namespace

}  // namespace vantrel
