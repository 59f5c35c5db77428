// What each context emits for hostile values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/html/template.hpp"

namespace zeltra::html {
namespace {

// Renders short templates over a Page and compares the whole output, so that the escaping chosen
// for a value's place in the markup is pinned byte for byte. Rows hold a template, a value and the
// wanted text; a loop puts the value into a fresh Page and calls render, which parses into a new
// Set, executes into a string and folds failures of either step into the returned text behind a
// prefix. Later tests cover values that are not plain strings, template literals in scripts,
// called templates and branches. The last test expects failures and tells them apart by that
// prefix.
struct Page {
  std::string S;
  TrustedURL U;
  int N = 0;
  std::vector<std::string> L;
};
// Boost.Describe reflects the members listed here, so a new field that a template is to read must
// be added to the last list. The empty list means no bases.
BOOST_DESCRIBE_STRUCT(Page, (), (S, U, N, L))

std::string render(std::string_view text, const Page& page) {
  // A new Set per call keeps {{define}} blocks of one case out of the next.
  Set set;
  // The two prefixes differ so that a test can demand which step failed: text that does not parse
  // cannot pass for an execution error.
  if (auto parsed = set.Parse("t", text); !parsed) return "PARSE: " + parsed.error().message;
  std::string out;
  StringWriter w(out);
  // On failure the text written so far is dropped, so callers see either complete output or a
  // message, not a mixture.
  if (auto done = set.Execute(w, "t", page); !done) return "EXEC: " + done.error().message;
  return out;
}

// The value goes into Page::S, want is the complete output rather than a fragment, and context is
// just the label printed when a row fails.
struct Case {
  const char* context;
  const char* text;
  std::string value;
  std::string want;
};

TEST(Escape, EachContextEscapesHostileValues) {
  // Values that cannot be encoded in place are replaced whole by ZgotmplZ, or #ZgotmplZ in a URL.
  // An empty unquoted attribute value gets it too, or " name=n" would be read as the value. A URL
  // loses its value for its scheme, in either letter case, but "/a/b:c" stays because its colon
  // follows a slash. At the start or in the path "/" is kept, while in a query it becomes %2F and
  // "&" becomes %26. An event handler is encoded twice: first as a script string, then its outer
  // quotes as &#34; for the attribute.
  const std::vector<Case> cases = {
      {"element text", "<p>{{.S}}</p>", R"~(<script>alert("x")</script>)~",
       "<p>&lt;script&gt;alert(&#34;x&#34;)&lt;/script&gt;</p>"},
      {"element text, both quotes", "<p>{{.S}}</p>", R"~("it's")~", "<p>&#34;it&#39;s&#34;</p>"},
      {"element text, non-ASCII", "<p>{{.S}}</p>", "Zoë & Jürgen — 日本",
       "<p>Zoë &amp; Jürgen — 日本</p>"},
      {"RCDATA title", "<title>{{.S}}</title>", "</title><script>x</script>",
       "<title>&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;</title>"},
      {"RCDATA textarea", "<textarea>{{.S}}</textarea>", "</textarea>\"",
       "<textarea>&lt;/textarea&gt;&#34;</textarea>"},
      {"double-quoted attribute", R"~(<input value="{{.S}}">)~", R"~(" onmouseover="alert(1))~",
       R"~(<input value="&#34; onmouseover=&#34;alert(1)">)~"},
      {"single-quoted attribute", "<input value='{{.S}}'>", "' onmouseover='alert(1)",
       "<input value='&#39; onmouseover=&#39;alert(1)'>"},
      {"unquoted attribute", "<input value={{.S}}>", "x onmouseover=alert(1)",
       "<input value=x&#32;onmouseover&#61;alert(1)>"},
      {"unquoted attribute, empty", "<input value={{.S}} name=n>", "",
       "<input value=ZgotmplZ name=n>"},
      {"attribute, non-ASCII", R"~(<input value="{{.S}}">)~", "Ünïcødé ✓",
       R"~(<input value="Ünïcødé ✓">)~"},
      {"URL, javascript scheme", R"~(<a href="{{.S}}">)~", "javascript:alert(1)",
       R"~(<a href="#ZgotmplZ">)~"},
      {"URL, scheme in capitals", R"~(<a href="{{.S}}">)~", "JavaScript:alert(1)",
       R"~(<a href="#ZgotmplZ">)~"},
      {"URL, data scheme in src", R"~(<img src="{{.S}}">)~", "data:text/html,<script>",
       R"~(<img src="#ZgotmplZ">)~"},
      {"URL, https kept and normalised", R"~(<a href="{{.S}}">)~", R"~(https://x.org/a b?q="1")~",
       R"~(<a href="https://x.org/a%20b?q=%221%22">)~"},
      {"URL, mailto kept", R"~(<a href="{{.S}}">)~", "mailto:ada@x.org",
       R"~(<a href="mailto:ada@x.org">)~"},
      {"URL, relative with a colon in the path", R"~(<a href="{{.S}}">)~", "/a/b:c",
       R"~(<a href="/a/b:c">)~"},
      {"URL, quote breaking", R"~(<a href="{{.S}}">)~", R"~(/x" onclick="alert(1))~",
       R"~(<a href="/x%22%20onclick=%22alert%281%29">)~"},
      {"URL, inside the path", R"~(<a href="/teachers/{{.S}}/update">)~", "7 <b>",
       R"~(<a href="/teachers/7%20%3Cb%3E/update">)~"},
      {"URL, inside the query", R"~(<a href="/search?q={{.S}}">)~", "a&b=c d/é",
       R"~(<a href="/search?q=a%26b%3Dc%20d%2F%C3%A9">)~"},
      {"URL, unquoted", "<a href={{.S}}>", "/x y", "<a href=/x%20y>"},
      {"URL, data- attribute", R"~(<a data-href="{{.S}}">)~", "javascript:x",
       R"~(<a data-href="#ZgotmplZ">)~"},
      {"event handler", R"~(<button onclick="f({{.S}})">)~", R"~("); alert(1); (")~",
       R"~(<button onclick="f(&#34;\u0022); alert(1); (\u0022&#34;)">)~"},
      {"script, closing tag", "<script>var x = {{.S}};</script>",
       "</script><script>alert(1)</script>",
       R"~(<script>var x = "\u003c\/script\u003e\u003cscript\u003ealert(1)\u003c\/script\u003e";</script>)~"},
      {"script, inside a string", R"~(<script>var x = "{{.S}}";</script>)~",
       R"~("; alert('1'); ")~",
       R"~(<script>var x = "\u0022; alert(\u00271\u0027); \u0022";</script>)~"},
      {"script, inside a single-quoted string", "<script>var x = '{{.S}}';</script>",
       "'\n</script>", R"~(<script>var x = '\u0027\n\u003c\/script\u003e';</script>)~"},
      {"script, non-ASCII", "<script>var x = {{.S}};</script>", "Zoë\u2028",
       R"~(<script>var x = "Zoë\u2028";</script>)~"},
      {"style attribute, injected declaration", R"~(<p style="color: {{.S}}">)~",
       "red; background: url(javascript:x)", R"~(<p style="color: ZgotmplZ">)~"},
      {"style attribute, expression(", R"~(<p style="width: {{.S}}">)~", "expression(alert(1))",
       R"~(<p style="width: ZgotmplZ">)~"},
      {"style attribute, plain token", R"~(<p style="color: {{.S}}">)~", "#ff0000",
       R"~(<p style="color: #ff0000">)~"},
      {"style element, closing tag", "<style>p { color: {{.S}} }</style>", "red</style>",
       "<style>p { color: ZgotmplZ }</style>"},
      {"style string", R"~(<style>p::after { content: "{{.S}}" }</style>)~", R"~("</style>)~",
       R"~(<style>p::after { content: "\22\3c\2fstyle\3e" }</style>)~"},
      {"HTML comment", "<p>a<!-- note {{.S}} -->b</p>", "secret", "<p>ab</p>"},
      {"attribute name, event handler", R"~(<p {{.S}}="x">)~", "onclick", R"~(<p ZgotmplZ="x">)~"},
      {"attribute name, plain", R"~(<p {{.S}}="x">)~", "title", R"~(<p title="x">)~"},
  };
  for (const Case& c : cases) {
    Page page;
    page.S = c.value;
    EXPECT_EQ(render(c.text, page), c.want) << c.context;
  }
}

// The type lifts the scheme check and nothing else: "javascript:history.back()" keeps its scheme,
// yet its parentheses become %28%29 and a quote becomes %22. Outside a URL the value is escaped
// like a plain string.
TEST(Escape, TrustedURLSkipsOnlyTheSchemeCheck) {
  // A separate row type, because the value goes into U.URL instead of S; the template text doubles
  // as the failure label.
  struct Trusted {
    const char* text;
    std::string url;
    std::string want;
  };
  const std::vector<Trusted> cases = {
      {R"~(<form action="{{.U}}">)~", "/teachers/7/update",
       R"~(<form action="/teachers/7/update">)~"},
      {R"~(<a href="{{.U}}">)~", "javascript:history.back()",
       R"~(<a href="javascript:history.back%28%29">)~"},
      {R"~(<a href="{{.U}}">)~", R"~(/x" onclick=")~", R"~(<a href="/x%22%20onclick=%22">)~"},
      {"<p>{{.U}}</p>", "<b>", "<p>&lt;b&gt;</p>"},
  };
  for (const Trusted& c : cases) {
    Page page;
    page.U.URL = c.url;
    EXPECT_EQ(render(c.text, page), c.want) << c.text;
  }
}

// A number is written with a space on both sides, so it cannot fuse with the script next to it.
// "var n = {{.N}};" therefore gives two spaces before 42, one from the template and one from the
// value.
TEST(Escape, ScriptValuesBecomeLiterals) {
  Page page;
  page.N = 42;
  page.L = {"a", "<b>"};
  EXPECT_EQ(render("<script>var n = {{.N}}; var l = {{.L}};</script>", page),
            R"~(<script>var n =  42 ; var l = ["a","\u003cb\u003e"];</script>)~");
  EXPECT_EQ(render(R"~(<a onclick='go({{.N}})'>)~", page), "<a onclick='go( 42 )'>");
}

TEST(Escape, ValuesDoNotChangeTheContext) {
  // The text after the value is still read as element text and a new attribute.
  Page page;
  // The value looks like a tag left open inside an attribute. If its bytes moved the context, the
  // second use would be encoded for the wrong place; instead the first is element text and the
  // second a URL, where the quote becomes %22.
  page.S = R"~(<a href=")~";
  EXPECT_EQ(render(R"~({{.S}}<a href="{{.S}}">x</a>)~", page),
            R"~(&lt;a href=&#34;<a href="%3Ca%20href=%22">x</a>)~");
}

// A template literal's ${...} is script code: a value there must become a
// JavaScript value, not text for the literal, or it runs.
TEST(Escape, TemplateLiteralSubstitutionsAreScript) {
  const std::vector<Case> cases = {
      {"value in a substitution", "<script>var x = `${ {{.S}} }`;</script>",
       "alert(document.cookie)", "<script>var x = `${ \"alert(document.cookie)\" }`;</script>"},
      {"value in the literal's text", "<script>var x = `a {{.S}} b`;</script>", "${alert(1)}`",
       R"~(<script>var x = `a \u0024\u007balert(1)\u007d\u0060 b`;</script>)~"},
      {"text again after a substitution", "<script>`${ 1 } {{.S}}`</script>", "${x}",
       R"~(<script>`${ 1 } \u0024\u007bx\u007d`</script>)~"},
      {"braces inside a substitution", "<script>`${ {a: 1}.a + {{.S}} }`</script>", "x",
       R"~(<script>`${ {a: 1}.a + "x" }`</script>)~"},
      {"a brace in a string in a substitution", "<script>`${ '}' + {{.S}} }`</script>", "x",
       R"~(<script>`${ '}' + "x" }`</script>)~"},
      {"a literal inside a substitution", "<script>`${ `${ {{.S}} }` }`</script>", "x",
       R"~(<script>`${ `${ "x" }` }`</script>)~"},
      {"text of a literal inside a substitution", "<script>`${ `{{.S}}` }`</script>", "${x}",
       R"~(<script>`${ `\u0024\u007bx\u007d` }`</script>)~"},
      {"code after a literal with a backtick in a substitution",
       "<script>`${ '`' }` + {{.S}}</script>", "alert(1)",
       R"~(<script>`${ '`' }` + "alert(1)"</script>)~"},
      {"\"$\" and \"{\" apart", "<script>`${{/* */}}{ {{.S}} }`</script>", "alert(1)",
       R"~(<script>`${ "alert(1)" }`</script>)~"},
      {"a value right after \"$\"", "<script>`${{.S}}`</script>", "{alert(1)}",
       R"~(<script>`$\u007balert(1)\u007d`</script>)~"},
      {"event handler", "<button onclick=\"f(`${ {{.S}} }`)\">", "alert(1)",
       "<button onclick=\"f(`${ &#34;alert(1)&#34; }`)\">"},
  };
  for (const Case& c : cases) {
    Page page;
    page.S = c.value;
    EXPECT_EQ(render(c.text, page), c.want) << c.context;
  }
}

// One definition is escaped separately for the place of each call: "u" yields #ZgotmplZ inside
// href and the text unchanged between the tags.
TEST(Escape, ContextsFlowIntoCalledTemplates) {
  Page page;
  // Contains nothing that element text escapes, so the difference between the two outputs comes
  // from the URL rule alone.
  page.S = "javascript:alert(1)";
  EXPECT_EQ(
      render(R"~({{define "u"}}{{.}}{{end}}<a href="{{template "u" .S}}">{{template "u" .S}}</a>)~",
             page),
      R"~(<a href="#ZgotmplZ">javascript:alert(1)</a>)~");
}

// Branches may differ in text as long as the tag can go on the same way after them. An {{if}}
// without {{else}} counts as having an empty second branch, which here leaves the tag without the
// attribute.
TEST(Escape, ConditionalAttributes) {
  Page page;
  page.N = 1;
  EXPECT_EQ(render(R"~(<option value="1" {{if .N}}selected{{end}}>x</option>)~", page),
            R"~(<option value="1" selected>x</option>)~");
  EXPECT_EQ(render(R"~(<a class="{{if .N}}on{{else}}off{{end}}" href="/x">)~", page),
            R"~(<a class="on" href="/x">)~");
}

TEST(Escape, ContextErrorsStopBeforeOutput) {
  struct Bad {
    const char* text;
    const char* want;
  };
  // The first row would leave x"> as a URL in one branch and as text in the other. In the second,
  // an optional "?" makes it unclear whether the last value is in the path or the query, which are
  // encoded differently.
  const std::vector<Bad> cases = {
      {R"~({{if .N}}<a href="{{end}}x">)~", "t:1: {{if}} branches end in different contexts"},
      {R"~(<a href="{{.S}}{{if .N}}?{{end}}{{.S}}">)~", "ambiguous context within a URL"},
      {"<script>var x = 1", "ends in a non-text context"},
      // A value inside an attribute name could change its kind ("on" + "click").
      {R"~(<a on{{.S}}="{{.S}}">)~", "would continue an attribute name"},
      {R"~(<a {{.S}}nclick="x">)~", "cannot go on in the template"},
      // Each call is one "${" deeper, so a new context: the copies must stop somewhere.
      {R"~({{define "a"}}<script>`${ {{template "a"}} }`</script>{{end}}{{template "a"}})~",
       "template \"a\" is called in too many contexts"},
  };
  for (const Bad& c : cases) {
    // N is 0 here, so the {{if}} bodies would not run; the errors come from examining both
    // branches, not from the one taken.
    std::string got = render(c.text, Page{});
    // The prefix shows that these templates parse, and that the context is checked when Execute is
    // called.
    EXPECT_TRUE(got.starts_with("EXEC: ")) << c.text << " -> " << got;
    EXPECT_NE(got.find(c.want), std::string::npos) << c.text << " -> " << got;
  }
}

}  // namespace
}  // namespace zeltra::html
