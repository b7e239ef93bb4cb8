// The embedded page in headless Chromium against a real panel fed by the
// test's hub: what the browser shows for the hub's events, what it posts for
// the user's clicks, and that model text never runs as script.

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "embed/web_page.h"
#include "headless_browser.h"
#include "panel_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/long_answer.h"

namespace mivra::web::testing {
namespace {

using namespace std::chrono_literals;

// Runs before the page's scripts: records every policy violation, so a page
// that needed more than its own origin (or 'unsafe-eval') shows up here.
constexpr const char* kWatchScript =
    "window.__csp = [];"
    "document.addEventListener('securitypolicyviolation',"
    "  e => window.__csp.push(e.violatedDirective + ' ' + e.blockedURI));";

Event Ev(std::string kind, std::string text = "") {
  Event e;
  e.Kind = std::move(kind);
  e.Text = std::move(text);
  return e;
}

// The trimmed text of the last element matching a selector, as a JS expression.
std::string LastText(const std::string& selector) {
  return "(([...document.querySelectorAll('" + selector + "')].pop() || {}).textContent || '').trim()";
}

std::string Click(const std::string& selector) {
  return "(document.querySelector('" + selector + "').click(), true)";
}

// One browser serves every test of the suite: starting it costs seconds.
class PageInBrowser : public PanelTest {
 protected:
  // What the page's file picker and dialogs read; set before serving starts.
  PageInBrowser() {
    page = embed::web_page();
    server.callbacks.OnListFiles = [] { return std::vector<std::string>{"README.md", "src/", "src/main.cpp"}; };
    server.services.ListMcpServers = [] { return std::vector<McpItem>{{"fs", "stdio", "npx fs"}}; };
    server.services.InstallSkill = [](const std::string& src) -> base::Result<std::string> {
      return base::Error("boom " + src);
    };
  }

  static void SetUpTestSuite() {
    if (auto path = HeadlessBrowser::Find()) browser = std::make_unique<HeadlessBrowser>(*path, kWatchScript);
  }
  static void TearDownTestSuite() { browser.reset(); }

  void SetUp() override {
    if (!HeadlessBrowser::Find()) GTEST_SKIP() << "chromium is not installed: the page's browser tests need it";
    ASSERT_TRUE(browser && browser->ok()) << "chromium did not start or did not answer on its pipe";
    PanelTest::SetUp();
  }
  void TearDown() override {
    if (browser) (void)browser->Navigate("about:blank");
    PanelTest::TearDown();
  }

  void Open() {
    ASSERT_TRUE(browser->Navigate("http://127.0.0.1:" + std::to_string(port) + "/?t=" + kToken));
    ASSERT_TRUE(browser->WaitFor("document.querySelector('.conn.on')")) << "the page never connected";
  }

  void Expect(const std::string& expr) { EXPECT_TRUE(browser->WaitFor(expr)) << expr; }

  // The callbacks the browser's requests have run, once there are n of them.
  std::vector<std::string> AwaitCalls(size_t n) {
    std::vector<std::string> got;
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
      for (auto& c : TakeCalls()) got.push_back(std::move(c));
      if (got.size() >= n) break;
      std::this_thread::sleep_for(20ms);
    }
    return got;
  }

  static inline std::unique_ptr<HeadlessBrowser> browser;
};

TEST_F(PageInBrowser, MirrorsAStreamedTurnAndPostsTheUsersAnswers) {
  // The page opens in the middle of an answer: it shows the text so far and
  // keeps appending to the same bubble.
  hub->Broadcast(Ev("user_message", "hi"));
  hub->Broadcast(Ev("token", "Hel"));
  Open();
  Expect(LastText(".entry.assistant .bubble") + " === 'Hel'");
  hub->Broadcast(Ev("token", "lo, **world**"));
  Expect(LastText(".entry.assistant .bubble") + " === 'Hello, world'");
  EXPECT_EQ(browser->Eval("document.querySelectorAll('.entry.assistant .bubble strong').length"), 1);
  EXPECT_EQ(browser->Eval("document.querySelectorAll('.entry.assistant').length"), 1);

  // A tool call and its result; the output is text, not markup.
  Event call = Ev("tool_call");
  call.Name = "Bash";
  call.Args = R"({"command":"ls   -la"})";
  hub->Broadcast(call);
  Expect(LastText(".tool-row.status-running .arg") + " === 'ls -la'");
  Event result = Ev("tool_result");
  result.Name = "Bash";
  result.Output = "<b>bold</b>";
  result.Success = true;
  hub->Broadcast(result);
  Expect(LastText(".tool-row.status-done .output") + " === '<b>bold</b>'");
  EXPECT_EQ(browser->Eval("document.querySelector('.tool-row b')"), nullptr);

  // An approval: the dialog posts the user's choice and stays until resolved.
  Event req = Ev("review_request");
  req.Name = "Write";
  req.Args = R"({"path":"a.txt"})";
  hub->Broadcast(req);
  Expect("document.querySelector('.dialog.review .tool-name').textContent === 'Write'");
  ASSERT_TRUE(browser->Eval(Click(".review-approve")));
  EXPECT_EQ(AwaitCalls(1), std::vector<std::string>{"review:yes"});
  hub->Broadcast(Ev("review_resolved"));
  Expect("!document.querySelector('.dialog.review')");

  // A question set: one pick among single options (an option without a value
  // answers with its label), two among multiple ones.
  Event ask = Ev("ask_request");
  ask.Questions = {{"Pick one", false, {{"A", "a"}, {"B", ""}}},
                   {"Pick many", true, {{"X", "x"}, {"Y", "y"}, {"Z", "z"}}}};
  hub->Broadcast(ask);
  Expect("document.querySelectorAll('.ask-card input').length === 5");
  ASSERT_TRUE(browser->Eval("(() => { const i = document.querySelectorAll('.ask-card input');"
                            " i[0].click(); i[1].click(); i[2].click(); i[4].click(); return true; })()"));
  ASSERT_TRUE(browser->Eval(Click(".ask-submit")));
  EXPECT_EQ(AwaitCalls(1), std::vector<std::string>{
                               R"(ask:{"answers":[{"question":"Pick one","selected":["B"]},)"
                               R"({"question":"Pick many","selected":["x","z"]}]})"});
  Expect(LastText(".entry.ask-record") + " === '❓ Pick one → B\\n❓ Pick many → X, Z'");
  EXPECT_EQ(browser->Eval("document.querySelector('.ask-card')"), nullptr);

  // Enter in the input box sends the trimmed text.
  ASSERT_TRUE(browser->Eval(
      "(() => { const ta = document.querySelector('.input-row textarea'); ta.value = '  run tests \\n';"
      " ta.dispatchEvent(new Event('input'));"
      " ta.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); return true; })()"));
  EXPECT_EQ(AwaitCalls(1), std::vector<std::string>{"input:run tests"});

  hub->Broadcast(Ev("done"));
  Expect("document.querySelector('.activity.done')");
  EXPECT_EQ(browser->Eval("window.__csp"), nlohmann::json::array());
  EXPECT_EQ(browser->Eval("performance.getEntriesByType('resource')"
                          ".filter(e => !e.name.startsWith(location.origin + '/')).map(e => e.name)"),
            nlohmann::json::array());
}

// A long answer in 5-byte pieces at some 10,000 pieces a second, faster than
// endpoints send them: the page shows all of it soon after the last piece
// and shows what rendering the whole answer shows; the longest a script in
// the page waited meanwhile is recorded.
// How long after the last piece the page may show the end of a long answer:
// a stall bound, as a page that re-renders the whole answer per piece falls
// minutes behind. How far behind the page is in fact is the panel streaming
// benchmark's to measure; the sanitized test build alone, on a loaded
// machine, has passed three seconds.
constexpr auto kPageMostBehind = std::chrono::seconds(60);

// What streaming a long answer cost the page.
struct StreamFigures {
  bool shown = false;
  std::chrono::milliseconds behind{0};  // from the last piece sent to its showing
  double longest_wait_ms = 0;           // the longest a script in the page waited meanwhile
};

// The kept parts and the open rest of the last answer together are the whole answer's HTML.
constexpr const char* kPartsAreTheWhole =
    "(() => { const m = mivraPage.S.messages.filter(x => x.role === 'assistant').pop();"
    " const b = [...document.querySelectorAll('.entry.assistant .bubble')].pop();"
    " const whole = document.createElement('div'); whole.innerHTML = mivraPage.markdownHTML(m.content);"
    " return whole.innerHTML === [...b.children].map(c => c.innerHTML).join('')"
    "   || [whole.innerHTML.length, b.innerHTML.length]; })()";

// The HTML of the last answer's bubble, its parts' wrappers left out.
constexpr const char* kLastAnswerHTML =
    "[...[...document.querySelectorAll('.entry.assistant .bubble')].pop().children].map(c => c.innerHTML).join('')";

class PageStreaming : public PageInBrowser {
 protected:
  // Streams answer in 5-byte pieces at some 10,000 pieces a second, faster
  // than endpoints send them, as events of kind, until the last element
  // matching where shows last at its end.
  StreamFigures StreamAnswer(const std::string& answer, const std::string& last, const std::string& kind = "token",
                             const std::string& where = ".entry.assistant .bubble") {
    StreamFigures f;
    // A timer every 10 ms notes the longest it had to wait for the page's
    // thread: how long a script in the page waits to run.
    EXPECT_TRUE(browser->Eval("window.__lag = 0; window.__last = performance.now();"
                              "window.__probe = setInterval(() => { const now = performance.now();"
                              " window.__lag = Math.max(window.__lag, now - window.__last - 10); window.__last = now; }, 10);"
                              " true"));
    hub->Broadcast(Ev("user_message", "q"));
    std::atomic<bool> sent{false};
    std::chrono::steady_clock::time_point finished;
    std::thread sender([&] {
      for (size_t i = 0, n = 0, len = 5; i < answer.size(); i += len, len = 5) {
        // A piece ends where a character does, as an endpoint's pieces do.
        while (i + len < answer.size() && (answer[i + len] & 0xC0) == 0x80) ++len;
        hub->Broadcast(Ev(kind, answer.substr(i, len)));
        if (++n % 20 == 0) std::this_thread::sleep_for(2ms);
      }
      finished = std::chrono::steady_clock::now();
      sent = true;
    });
    const std::string complete =
        "(() => { const b = [...document.querySelectorAll('" + where + "')].pop();"
        " return !!b && b.textContent.trimEnd().endsWith(" + nlohmann::json(last).dump() + "); })()";
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!f.shown && std::chrono::steady_clock::now() < deadline) {
      auto v = browser->Eval(complete);
      f.shown = v && v->is_boolean() && v->get<bool>() && sent;
      if (!f.shown) std::this_thread::sleep_for(20ms);
    }
    const auto done = std::chrono::steady_clock::now();
    sender.join();
    f.behind = std::chrono::duration_cast<std::chrono::milliseconds>(done - finished);
    auto lag = browser->Eval("clearInterval(window.__probe), window.__lag");
    if (lag && lag->is_number()) f.longest_wait_ms = lag->get<double>();
    return f;
  }
};

// A long answer of mixed Markdown: the page shows all of it soon after the
// last piece and shows what rendering the whole answer shows.
TEST_F(PageStreaming, ALongAnswerInSmallPiecesKeepsUpAndThePageStaysResponsive) {
  Open();
  const std::string last = "That is the whole answer, end of stream.";
  const StreamFigures f = StreamAnswer(mivra::testing::LongMarkdownAnswer(last), last);
  ASSERT_TRUE(f.shown) << "the end of the answer never showed";
  EXPECT_LE(f.behind, kPageMostBehind) << f.behind.count() << " ms after the last piece";
  // Reported, not asserted: on a loaded machine the page's thread is held up
  // by the browser's own work as much as by the page's.
  RecordProperty("longest_script_wait_ms", std::to_string(f.longest_wait_ms));
  // While the answer is open, a long paragraph, list or quote is drawn as
  // kept pieces in wrappers of their own, holding the whole's text; once the
  // turn ends, as the whole.
  EXPECT_EQ(browser->Eval(
                "(() => { const m = mivraPage.S.messages.filter(x => x.role === 'assistant').pop();"
                " const b = [...document.querySelectorAll('.entry.assistant .bubble')].pop();"
                " const whole = document.createElement('div'); whole.innerHTML = mivraPage.markdownHTML(m.content);"
                " const bare = (t) => t.replace(/\\s+/g, '');"
                " return bare(whole.textContent) === bare(b.textContent)"
                "   || [whole.textContent.length, b.textContent.length]; })()"),
            true);
  hub->Broadcast(Ev("done"));
  Expect("document.querySelector('.activity.done')");
  EXPECT_EQ(browser->Eval(kPartsAreTheWhole), true);
}

// A model writing a whole file: one fenced block of 400 KB that stays open
// until its last line, holding the slices that look like link definitions.
TEST_F(PageStreaming, ALongOpenCodeBlockCostsAFrameItsLastLineOnly) {
  Open();
  std::string answer = "Here is the file:\n\n```python\n";
  for (int i = 0; answer.size() < 400 * 1024; ++i) {
    answer += "def step_" + std::to_string(i) + "(items):\n    for x in items[1:]:\n        if x[0]: yield x  # <b>&amp;\n";
  }
  const std::string last = "# end of the file";
  answer += last + "\n```\n";
  const StreamFigures f = StreamAnswer(answer, last);
  ASSERT_TRUE(f.shown) << "the end of the code block never showed";
  // Figures, not limits: the machine is shared.
  RecordProperty("code_block_end_behind_last_piece_ms", std::to_string(f.behind.count()));
  RecordProperty("code_block_longest_script_wait_ms", std::to_string(f.longest_wait_ms));
  std::cout << "400 KB code block: shown " << f.behind.count() << " ms after the last piece; longest script wait "
            << f.longest_wait_ms << " ms\n";
  hub->Broadcast(Ev("done"));
  Expect("document.querySelector('.activity.done')");
  EXPECT_EQ(browser->Eval(kPartsAreTheWhole), true);
  EXPECT_EQ(browser->Eval("document.querySelectorAll('.entry.assistant .bubble pre code.language-python').length"), 1);
}

// Long open blocks that are not code: a list of 400 KB, a quote of 400 KB
// with lazy lines, lists and quotes in it, quotes of 400 KB that are one
// paragraph or one list, one soft-wrapped
// paragraph of 400 KB whose inline marks sometimes wrap onto the next line,
// and one line of 800 KB without a space (base64). The page shows each
// within seconds of the last piece, keeps answering meanwhile, and shows at
// the end, and after a reload, what rendering the whole answer shows.
TEST_F(PageStreaming, ALongOpenListParagraphOrLineCostsAFrameItsTailOnly) {
  Open();
  struct Case {
    const char* name;
    const char* key;  // of the recorded figures
    std::string answer, last;
  };
  std::string paragraph = "Notes on the run:\n\n";
  for (int i = 0; paragraph.size() < 400 * 1024; ++i) {
    paragraph += "Step " + std::to_string(i) + " reads `items[" + std::to_string(i % 7) +
                 "]` and **keeps the state** of a < b, see [the log](http://example.com/" + std::to_string(i) +
                 ") for snake_case_names;\n";
    if (i % 5 == 0) paragraph += "an *emphasis that wraps\nonto the next line* and more &amp; words\n";
  }
  std::string line = "Data: ";
  uint32_t seed = 12345;
  const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  while (line.size() < 800 * 1024) {
    seed = seed * 1103515245u + 12345u;
    line += b64[(seed >> 16) % 64];
  }
  std::string list = "Items:\n\n";
  for (int i = 0; list.size() < 400 * 1024; ++i) list += "- item " + std::to_string(i) + " with **bold** and `code`\n";
  // A quote whose last block is itself long: one paragraph, or one list.
  std::string quoted_paragraph = "As the report puts it:\n\n";
  for (int i = 0; quoted_paragraph.size() < 400 * 1024; ++i) {
    quoted_paragraph += "> Step " + std::to_string(i) + " reads `items[" + std::to_string(i % 7) +
                        "]` and **keeps the state** of a < b, see [the log](http://example.com/" + std::to_string(i) +
                        ") for snake_case_names;\n";
  }
  std::string quoted_list = "As the report lists them:\n\n";
  for (int i = 0; quoted_list.size() < 400 * 1024; ++i) {
    quoted_list += "> - point " + std::to_string(i) + " with **bold** and `code`\n";
  }
  std::string quote = "As the report puts it:\n\n";
  for (int i = 0; quote.size() < 400 * 1024; ++i) {
    quote += "> Section " + std::to_string(i) + " says **this** and `that`\n> over two lines\nand a lazy one\n>\n";
    if (i % 10 == 0) quote += "> - a point\n> - another point\n>\n> > a nested remark\n>\n";
  }
  const std::vector<Case> cases = {
      {"400 KB list", "list", list + "- the last item", "the last item"},
      {"400 KB quote", "quote", quote + "> That is the whole quote, end of stream.", "end of stream."},
      {"400 KB quoted paragraph", "quoted_paragraph", quoted_paragraph + "> That is the whole quote, end of stream.",
       "end of stream."},
      {"400 KB quoted list", "quoted_list", quoted_list + "> - the last quoted point", "the last quoted point"},
      {"400 KB paragraph", "paragraph", paragraph + "That is the whole paragraph, end of stream.", "end of stream."},
      {"800 KB line", "line", line + "ENDOFTHELINE==", "ENDOFTHELINE=="},
  };
  for (const Case& c : cases) {
    const StreamFigures f = StreamAnswer(c.answer, c.last);
    ASSERT_TRUE(f.shown) << c.name << ": the end never showed";
    EXPECT_LE(f.behind, kPageMostBehind) << c.name << ": " << f.behind.count() << " ms after the last piece";
    // Figures, not limits: the machine is shared.
    RecordProperty(std::string(c.key) + "_end_behind_last_piece_ms", std::to_string(f.behind.count()));
    RecordProperty(std::string(c.key) + "_longest_script_wait_ms", std::to_string(f.longest_wait_ms));
    std::cout << c.name << ": shown " << f.behind.count() << " ms after the last piece; longest script wait "
              << f.longest_wait_ms << " ms\n";
    hub->Broadcast(Ev("done"));
    Expect("document.querySelector('.activity.done')");
    EXPECT_EQ(browser->Eval(kPartsAreTheWhole), true) << c.name;
    // A reload draws the answer from the snapshot, whole: the same HTML.
    const auto drawn = browser->Eval(kLastAnswerHTML);
    ASSERT_TRUE(drawn && drawn->is_string());
    ASSERT_TRUE(browser->Eval("(location.reload(), true)"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(browser->WaitFor("document.querySelector('.conn.on') && document.querySelector('.activity')"));
    Expect(kLastAnswerHTML + std::string(" === ") + drawn->dump());
  }
}

// Long reasoning segments shown while they stream: 400 KB of lines with now
// and then a long line without a break, and 400 KB on one line, words, CJK
// and long runs without a space. The page shows the end of each within
// seconds of the last piece, laid out as its whole text is, and, once the
// answer closes it, and after a reload, its whole text as one text, as it
// was always drawn.
TEST_F(PageStreaming, ALongThinkingSegmentCostsAFrameItsTailOnly) {
  Open();
  hub->Broadcast(Ev("show_thinking", "on"));
  std::string lines = "Let me think about the layout.\n\n";
  for (int i = 0; lines.size() < 400 * 1024; ++i) {
    lines += "Step " + std::to_string(i) + ": check items[" + std::to_string(i % 7) + "] < b && c, then <b>move</b> on.\n";
    if (i % 50 == 0) lines += "\n";
    if (i % 400 == 0) {
      for (int k = 0; k < 1200; ++k) lines += "word" + std::to_string(k) + (k % 9 ? " " : "\u00e9\u0301 ");
      lines += "\xf0\x9f\x98\x80\n";
    }
  }
  std::string line = "Let me think on one line: ";
  uint32_t seed = 777;
  for (int i = 0; line.size() < 400 * 1024; ++i) {
    line += "step " + std::to_string(i) + " weighs items[" + std::to_string(i % 7) + "] < b && c, ";
    if (i % 40 == 0) line += "\u6211\u4eec\u5148\u60f3\u4e00\u60f3\u8fd9\u4e00\u6b65\uff0c\u7136\u540e\u518d\u8bf4\u3002 ";
    if (i % 300 == 0) {
      for (int k = 0; k < 6000; ++k) {
        seed = seed * 1103515245u + 12345u;
        line += "0123456789abcdef"[(seed >> 16) % 16];
      }
      line += " ";
    }
  }
  struct Case {
    const char* name;
    const char* key;  // of the recorded figures
    std::string thought;
  };
  const std::string last = "That is the whole thought, end of stream.";
  for (const Case& c : std::vector<Case>{{"400 KB thinking", "thinking", lines + last},
                                         {"400 KB one-line thinking", "one_line_thinking", line + last}}) {
    const StreamFigures f = StreamAnswer(c.thought, last, "reasoning_token", ".entry.thinking .think");
    ASSERT_TRUE(f.shown) << c.name << ": the end of the thought never showed";
    EXPECT_LE(f.behind, kPageMostBehind) << c.name << ": " << f.behind.count() << " ms after the last piece";
    // Figures, not limits: the machine is shared.
    RecordProperty(std::string(c.key) + "_end_behind_last_piece_ms", std::to_string(f.behind.count()));
    RecordProperty(std::string(c.key) + "_longest_script_wait_ms", std::to_string(f.longest_wait_ms));
    std::cout << c.name << ": shown " << f.behind.count() << " ms after the last piece; longest script wait "
              << f.longest_wait_ms << " ms\n";
    const std::string streamed = "[...document.querySelectorAll('.entry.thinking .think')].pop().textContent";
    Expect(streamed + " === " + nlohmann::json(c.thought).dump());
    // Most of it is kept in blocks, whose layout the tail's drawing leaves alone.
    EXPECT_EQ(browser->Eval("(() => { const t = [...document.querySelectorAll('.entry.thinking .think')].pop();"
                            " const n = [...t.querySelectorAll('.piece')].reduce((s, p) => s + p.textContent.length, 0);"
                            " return n > t.textContent.length / 2 || [n, t.textContent.length]; })()"),
              true)
        << c.name;
    // Laid out in full, the streamed segment wraps as its whole text does.
    EXPECT_EQ(browser->Eval("(() => { const t = [...document.querySelectorAll('.entry.thinking .think')].pop();"
                            " const all = (v) => t.querySelectorAll('.piece').forEach(p => { p.style.contentVisibility = v; });"
                            " all('visible'); const w = t.cloneNode(false); w.textContent = t.textContent; t.after(w);"
                            " const a = t.getBoundingClientRect(), b = w.getBoundingClientRect();"
                            " w.remove(); all(''); return (a.height === b.height && a.width === b.width) || [a.height, b.height]; })()"),
              true)
        << c.name;
    hub->Broadcast(Ev("token", "The answer."));
    hub->Broadcast(Ev("done"));
    Expect("document.querySelector('.activity.done')");
    const std::string whole =
        "(() => { const t = [...document.querySelectorAll('.entry.thinking .think')].pop();"
        " const m = mivraPage.S.messages.filter(x => x.role === 'thinking').pop();"
        " const w = document.createElement('div'); w.textContent = m.content;"
        " return t.innerHTML === w.innerHTML && m.content === " + nlohmann::json(c.thought).dump() + "; })()";
    EXPECT_EQ(browser->Eval(whole), true) << c.name;
    ASSERT_TRUE(browser->Eval("(location.reload(), true)"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(browser->WaitFor("document.querySelector('.conn.on') && document.querySelector('.activity')"));
    Expect(whole);
  }
}

// Drawing an answer as it grows, a prefix at a time, gives for every prefix
// what rendering that prefix whole gives, also where a paragraph's kept part
// ends next to marks that what follows may still close, the paragraph turns
// into a heading, a table or something else, a list turns loose, or a quote
// goes on lazily, holds blocks that may go on, or ends. Parts are kept every few
// characters here, with a few lengths, so that cuts land everywhere.
TEST_F(PageInBrowser, AGrowingAnswerDrawnInPartsIsItsWholeRenderOnEveryPrefix) {
  Open();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"inline spans across lines",
       "Plain words on a line.\nMore plain words here.\n**bold that\nwraps** then text.\n_em across\nlines_ and "
       "`code across\nlines` end.\n~~struck\nthrough~~ done.\n[a link\nacross](http://example.com/a) after.\n"
       "Trailing spaces  \nand a backslash\\\nbreak.\n![an image\nalt](data:image/png;base64,iVBO) x.\nLast line."},
      {"raw html and angle brackets",
       "Words before a tag.\nSome <b>bold\nstill bold</b> after.\nA <span\nclass=\"x\">span</span> here.\n"
       "Maths: a < b and c <= d.\nAn autolink <http://example.com/x> and www.example.com/y.\n"
       "An email me@example.com here.\n<div>a block\nin a paragraph</div> more\n<em>open to the end"},
      {"becomes a setext heading",
       "First line of a title.\nSecond line of it.\nThird line of the title.\nFourth.\n===\nAfter the heading.\n"
       "Another one\nover lines\n---\nend"},
      {"becomes a table",
       "Words before the table.\nMore words before.\na | b\n|---|---|\n| 1 | 2 |\nafter\n\nNext paragraph "
       "with more words\nx\n|-|\n"},
      {"one long line",
       "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo/abc/defghijk+lmnop/qrstuvwx=yz0123/456789abcd/efghijklmnop/qrst+uvwx/"
       "yzABCDEF/GHIJKLMN@example.com more words after http://example.com/a/b/c/d/e/f/g/h and "
       "www.example.com/x/y/z/w/v/u and /abcdefgh/www.example.com/q end/xmpp:me@example.com/abcdefghij done"},
      {"stray marks and snake case",
       "Two * three is six.\nsnake_case_names stay plain.\n2*3 and a_b_c.\nmore text after the stars\nand more "
       "lines\nfinal *closing the star\nhere*."},
      {"interrupted by other blocks",
       "Para line one.\nPara line two.\n- item\n- item two\n\nOnce more a paragraph\nof two lines\n> quote\nlazy\n\n"
       "# heading\nand text\n```\ncode\n```\nmore text\n    indented stays text\n1. a list\n2) not here"},
      {"a list that turns loose",
       "- item one\n- item two with **bold**\n- item three\n- item four\n- item five\n\n- loose six\n- seven\n"
       "- eight\n\nafter"},
      {"ordered, nested, raw html, other markers",
       "3. first\n4. second\n   - nested a\n   - nested b\n5. third <b>bold\n   still</b>\n6. fourth\n7. fifth\n"
       "   lazy line\ncontinued\n8) other delimiter\n9) more\n* new bullet\n- back\n- and forth"},
      {"tasks, a heading after, a paragraph in an item",
       "- [ ] task one\n- [x] task two\n- plain three\n- four\n# Heading\n- again\n- and again\n  \n  para in item\n"
       "- end"},
      {"entities and a late definition",
       "Fish &amp; chips &copy; and &#169; and AT&T here.\nline two &\nline three; ok\n[ref] and more words "
       "here\n\n[ref]: http://example.com\n\n[ref] used."},
      {"a quote with lazy lines that ends",
       "> First quoted line\n> second line\nlazy continuation\n>\n> Another paragraph\n> more of it\n>\n"
       "> # heading in it\n>\n> ---\n>\n> a | b\n> --|--\n> 1 | 2\n>\n> last one\nlazy again\n\nAfter the quote.\n"
       "> a new quote\n>\n> ends on a line without a marker\nx"},
      {"lists, code, html and quotes in a quote",
       "> para one\n>\n> - item a\n> - item b\n>\n> para after the list\n>\n> ```\n> code\n>\n> more code\n> ```\n>\n"
       "> > nested quote\n> > more\n>\n> back out\n>\n>     indented code\n>\n>     still code\n>\n> <div>\n>\n"
       "> in html</div>\n>\n> end\n- a list after"},
      {"a quote whose last paragraph is long",
       "> Intro para\n>\n> Plain words on a line.\n> More plain words here.\n> **bold that\n> wraps** then text.\n"
       "> A <b>bold\n> still bold</b> after and a < b.\n>lines without the space\n>  and with two spaces\n"
       "> Last line of it.\n>\n> # heading in it\n> and a para\n> > nested long quote\n> > goes on\n> > and on\n"
       "> > and on again\n> back out lazily?\n> ```\n> code in it\n>\n> ```\n> after code\n> ===\n> and so\n"
       "lazy line\n> marked again\n>\tafter a tab\n> more\n\nAfter."},
      {"a quote whose last block is a list",
       "> - item one\n> - item two with **bold**\n> - item three\n> - item four\n>\n> - loose five\n> - six\n"
       ">   para in six\n> 1. ordered\n> 2. more\n>    - nested\n> 3. <i>x\n>    y</i>\n> - new list\n>\n>\n> para\n"
       "> <div>\n>\n> in html</div>\n>\n> end\n> - after\n  > - indented marker\n> - and\n>"},
      {"a quote whose paragraph becomes a setext heading",
       "> Title line one\n> line two\n> ===\n>\n> Second title\n> ---\n>\n> a para\nlazy\n---\n> after\n>\n"
       "> more\n> ===\nlast"},
  };
  // For each case: the first prefix whose parts differ from its whole
  // render, or the most parts a paragraph kept on the way.
  const auto got = browser->Eval(
      "((cases) => { const P = mivraPage; const was = Object.assign({}, P.markdownLimits);"
      " const html = (r) => P.drawnHTML(r);"
      " const coding = (r) => !!r.code || !!(r.quote && r.quote.inner && coding(r.quote.inner));"
      " const keptOf = (r) => { const o = r.para || r.list || r.quote; if (!o) return 0;"
      "   return (o.pieces || o.items).join('').length + (o.inner ? o.inner.parts.join('').length + keptOf(o.inner) : 0); };"
      " const draw = (name, text) => { const m = { role: 'assistant', content: '' }; let kept = 0;"
      "   for (let i = 1; i <= text.length; i++) { P.appendText(m, text[i - 1]);"
      "     const r = P.markdownParts(m, false); if (coding(r)) continue;"
      "     kept = Math.max(kept, keptOf(r));"
      "     const want = P.markdownHTML(m.content);"
      "     if (html(r) !== want) return [name, P.markdownLimits.text, i, html(r), want];"
      "     if (i === text.length && html(P.markdownParts(m, true)) !== want) return [name, 'final'];"
      "   } return [name, kept]; };"
      " try { return cases.map(([name, text]) => { let kept = 0;"
      "   for (const cut of [2, 7, 24]) { Object.assign(P.markdownLimits, { text: cut, frameMs: Infinity });"
      "     const r = draw(name, text); if (r.length > 2) return r; kept += r[1]; }"
      "   return [name, kept]; });"
      " } finally { Object.assign(P.markdownLimits, was); } })(" + nlohmann::json(cases).dump() + ")");
  ASSERT_TRUE(got && got->is_array()) << (got ? got->dump() : "no answer");
  for (const auto& r : *got) {
    ASSERT_EQ(r.size(), 2u) << r.dump();
    EXPECT_TRUE(r[1].is_number()) << r.dump();
  }
  // The cases with long settled stretches keep parts: drawing them costs their tail.
  for (size_t i : {0u, 1u, 4u, 7u, 8u, 9u, 11u, 12u, 13u, 14u, 15u}) EXPECT_GT((*got)[i][1], 0) << (*got)[i].dump();
}

// Drawing that takes longer than a frame waits before the next: with every
// drawing paced, the page still shows the end of the answer while the turn
// goes on, and at its end what rendering the whole answer shows.
TEST_F(PageInBrowser, APacedAnswerStillShowsItsEnd) {
  Open();
  ASSERT_TRUE(browser->Eval("(mivraPage.markdownLimits.frameMs = 0, true)"));
  hub->Broadcast(Ev("user_message", "q"));
  const std::string answer = "- one\n- two\n\nA paragraph\nover lines, then the end.";
  for (size_t i = 0; i < answer.size(); i += 3) hub->Broadcast(Ev("token", answer.substr(i, 3)));
  Expect(LastText(".entry.assistant .bubble") + ".endsWith('the end.')");
  hub->Broadcast(Ev("done"));
  Expect("document.querySelector('.activity.done')");
  EXPECT_EQ(browser->Eval(kPartsAreTheWhole), true);
}

TEST_F(PageInBrowser, ModelAndToolTextNeverRunsAsScript) {
  Open();
  hub->Broadcast(Ev("user_message", "<img src=x onerror=\"window.__pwned='user'\">"));
  hub->Broadcast(Ev("token",
                    "<img src=x onerror=\"window.__pwned='img'\"> <script>window.__pwned='script'</script>"
                    "[link](javascript:window.__pwned='link') <a href=\"javascript:window.__pwned='a'\">a</a> "
                    "<iframe srcdoc=\"<script>parent.__pwned='frame'</script>\"></iframe> end"));
  Event call = Ev("tool_call");
  call.Name = "<img src=x onerror=\"window.__pwned='tool'\">";
  call.Args = R"({"path":"<img src=x onerror=\"window.__pwned='arg'\">"})";
  hub->Broadcast(call);
  Expect(LastText(".entry.assistant .bubble") + ".includes('end')");
  Expect("document.querySelector('.tool-row')");
  // Give any handler that slipped through the time to run.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(browser->Eval("window.__pwned === undefined"), true) << browser->Eval("window.__pwned")->dump();
  EXPECT_EQ(browser->Eval("document.querySelectorAll('.transcript script, .transcript iframe, "
                          ".transcript [onerror]').length"),
            0);
  EXPECT_EQ(browser->Eval("[...document.querySelectorAll('.transcript a')]"
                          ".filter(a => a.getAttribute('href') && a.getAttribute('href').startsWith('javascript'))"
                          ".length"),
            0);
  // The user's text and the tool's name are shown as typed.
  EXPECT_EQ(browser->Eval(LastText(".entry.user .bubble")), "<img src=x onerror=\"window.__pwned='user'\">");
  EXPECT_EQ(browser->Eval(LastText(".tool-row .name")), call.Name);
}

TEST_F(PageInBrowser, ModelMarkdownGetsNoFormsStylesOrRemoteImages) {
  Open();
  hub->Broadcast(Ev("user_message", "q"));
  hub->Broadcast(Ev("token",
                    "<form action=\"/api/input\"><input name=\"t\"><button>go</button></form>"
                    "<style>body{display:none}</style><svg><circle r=\"5\"/></svg><math><mi>x</mi></math>"
                    "<p style=\"position:fixed\">styled</p>"
                    "<img src=\"http://127.0.0.1:9/track.png\"> ![remote](http://127.0.0.1:9/t2.png) "
                    "<img alt=\"local\" src=\"data:image/png;base64,iVBORw0KGgo=\"> end"));
  Expect(LastText(".entry.assistant .bubble") + ".includes('end')");
  const std::string bubble = ".entry.assistant .bubble ";
  for (const char* sel : {"form", "input", "button", "style", "svg", "math", "[style]"}) {
    EXPECT_EQ(browser->Eval("document.querySelectorAll('" + bubble + sel + "').length"), 0) << sel;
  }
  EXPECT_EQ(browser->Eval("[...document.querySelectorAll('" + bubble + "img')].map(i => i.getAttribute('src'))"
                          ".filter(s => s && !s.startsWith('data:')).length"),
            0);
  EXPECT_EQ(browser->Eval("document.querySelectorAll('" + bubble + "img[src^=\"data:\"]').length"), 1);
}

TEST_F(PageInBrowser, ReasoningContinuesAcrossAReloadAndEndsWithTheConversation) {
  hub->Broadcast(Ev("show_thinking", "on"));
  hub->Broadcast(Ev("user_message", "q"));
  hub->Broadcast(Ev("reasoning_token", "first "));
  Open();
  hub->Broadcast(Ev("reasoning_token", "thought"));
  Expect(LastText(".entry.thinking .think") + " === 'first thought'");
  hub->Broadcast(Ev("token", "answer"));
  hub->Broadcast(Ev("reasoning_token", "second"));
  Expect("document.querySelectorAll('.entry.thinking').length === 2");
  EXPECT_EQ(browser->Eval(LastText(".entry.assistant:not(.typing) .bubble")), "answer");

  // A loaded conversation replaces the transcript and closes the open entry.
  Event loaded = Ev("session_loaded");
  loaded.Messages = {Message{"thinking", "old", "", "", "", "", ""}};
  hub->Broadcast(loaded);
  hub->Broadcast(Ev("reasoning_token", "new"));
  // The page held two thinking entries before the load as well, so wait on their texts.
  Expect("[...document.querySelectorAll('.entry.thinking .think')].map(e => e.textContent).join('|') === 'old|new'");
  EXPECT_EQ(browser->Eval("[...document.querySelectorAll('.entry.thinking .think')].map(e => e.textContent)"),
            nlohmann::json({"old", "new"}));
}

TEST_F(PageInBrowser, MentionPickerCompletesWorkspacePaths) {
  Open();
  // Types text with the caret at its end, as a keystroke would leave it.
  auto type = [&](const std::string& text) {
    return browser->Eval("(() => { const ta = document.querySelector('.input-row textarea'); ta.focus();"
                         " ta.value = " + nlohmann::json(text).dump() + "; ta.setSelectionRange(ta.value.length, ta.value.length);"
                         " ta.dispatchEvent(new Event('input')); return true; })()");
  };
  auto key = [&](const std::string& k) {
    return browser->Eval("(document.querySelector('.input-row textarea').dispatchEvent("
                         "new KeyboardEvent('keydown', {key: '" + k + "', bubbles: true, cancelable: true})), true)");
  };
  const std::string rows = "[...document.querySelectorAll('.mention li')].map(e => e.textContent).join('|')";
  const std::string input = "document.querySelector('.input-row textarea').value";

  ASSERT_TRUE(type("see @sr"));
  Expect(rows + " === 'src/|src/main.cpp'");
  // Tab on a folder keeps the picker open one level down.
  ASSERT_TRUE(key("Tab"));
  Expect(input + " === 'see @src/'");
  Expect(rows + " === 'src/|src/main.cpp'");
  ASSERT_TRUE(key("ArrowDown"));
  ASSERT_TRUE(key("Enter"));
  Expect(input + " === 'see @src/main.cpp '");
  Expect("!document.querySelector('.mention')");

  // No picker inside a word (a mail address) nor in a command.
  ASSERT_TRUE(type("mail me@sr"));
  ASSERT_TRUE(type("/cmd @sr"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(browser->Eval("document.querySelector('.mention')"), nullptr);
  EXPECT_TRUE(TakeCalls().empty());  // picking never sends
}

TEST_F(PageInBrowser, McpAndSkillDialogsPostTheirFormsAndShowTheAnswer) {
  Open();
  // Fills the inputs of a dialog in order; each value as if typed.
  auto fill = [&](const std::string& selector, const std::vector<std::string>& values) {
    return browser->Eval("(() => { const v = " + nlohmann::json(values).dump() + ";"
                         " document.querySelectorAll('" + selector + "').forEach((e, i) => {"
                         " if (i < v.length) { e.value = v[i]; e.dispatchEvent(new Event('input')); } }); return true; })()");
  };

  ASSERT_TRUE(browser->Eval("(document.querySelectorAll('.pane-actions button')[1].click(), true)"));
  Expect(LastText(".dialog.mcp .mgr-list .detail") + " === 'npx fs'");
  ASSERT_TRUE(fill(".dialog.mcp .form input", {"  srv ", " npx ", " -y   pkg ", ""}));
  ASSERT_TRUE(browser->Eval(Click(".dialog.mcp .green")));
  EXPECT_EQ(AwaitCalls(1), std::vector<std::string>{"mcp-add:srv|npx||-y|pkg"});
  ASSERT_TRUE(browser->Eval(Click(".dialog.mcp .secondary")));

  ASSERT_TRUE(browser->Eval("(document.querySelectorAll('.pane-actions button')[2].click(), true)"));
  Expect("document.querySelector('.dialog.skill .tab.on')");
  ASSERT_TRUE(browser->Eval("(document.querySelectorAll('.dialog.skill .tab')[1].click(), true)"));
  Expect("document.querySelectorAll('.dialog.skill .search input').length === 2");
  ASSERT_TRUE(fill(".dialog.skill .search input", {"", " ./x "}));
  ASSERT_TRUE(browser->Eval("(document.querySelectorAll('.dialog.skill .search button')[1].click(), true)"));
  Expect(LastText(".dialog.skill .msg.error") + " === '失败: boom ./x'");
}

TEST_F(PageInBrowser, TextRulesOfTheView) {
  Open();
  struct Case {
    const char* name;
    std::string expr;
    nlohmann::json want;
  };
  const std::string long80(80, 'a');
  const std::vector<Case> cases = {
      {"elapsed just under a minute rounds up", "fmtElapsed(59960)", "60.0s"},
      {"elapsed one minute", "fmtElapsed(60000)", "1m00s"},
      {"elapsed one hour", "fmtElapsed(3600000)", "1h00m"},
      {"elapsed nothing", "fmtElapsed(0)", "0s"},
      {"argument of 80 characters whole", "mainArg('Read', JSON.stringify({path: 'a'.repeat(80)}))", long80},
      {"argument of 81 characters cut", "mainArg('Read', JSON.stringify({path: 'a'.repeat(81)}))",
       std::string(77, 'a') + "…"},
      {"glob in the current folder", "mainArg('Glob', '{\"pattern\":\"*.go\",\"path\":\".\"}')", "*.go"},
      {"grep with a path", "mainArg('Grep', '{\"pattern\":\"x\",\"path\":\".\"}')", "x in ."},
      {"plan status", "mainArg('UpdatePlanStatus', '{\"id\":\"n1\",\"status\":\"done\"}')", "n1 → done"},
      {"arguments that are not JSON", "mainArg('Read', 'nope')", ""},
      {"mention after a letter", "mentionAt('mail a@b', 8)", nullptr},
      {"mention in a command", "mentionAt('/x @a', 5)", nullptr},
      {"mention after a space", "mentionAt('see @src/ma', 11).query", "src/ma"},
      {"mention rows: prefix first, then substring",
       "mentionRows(['lib/xmain.c', 'main.go', 'src/main/', 'readme'], 'main')",
       {"main.go", "src/main/", "lib/xmain.c"}},
      {"cache share", "cacheText({promptTokens: 300, cacheHit: 100})", "33% (100/300)"},
      {"cache without prompt", "cacheText({promptTokens: 0, cacheHit: 0})", "—"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browser->Eval("window.mivraPage." + c.expr), c.want) << c.name;
  }
}

TEST_F(PageInBrowser, DefaultConversationIsNotDeleted) {
  SessionInfo def{"default", "main", true};
  SessionInfo other{"s2", "other", false};
  Event sessions = Ev("sessions");
  sessions.Sessions = {def, other};
  hub->Broadcast(sessions);
  Open();
  Expect("document.querySelectorAll('.session').length === 2");
  ASSERT_TRUE(browser->Eval("(document.querySelectorAll('.session .more')[0].click(), true)"));
  ASSERT_TRUE(browser->WaitFor("document.querySelector('.session .menu')"));
  ASSERT_TRUE(browser->Eval(Click(".session .menu .danger")));
  Expect("document.querySelector('.toast')");
  ASSERT_TRUE(browser->Eval("(document.querySelectorAll('.session .more')[1].click(), true)"));
  ASSERT_TRUE(browser->WaitFor("document.querySelector('.session .menu')"));
  ASSERT_TRUE(browser->Eval(Click(".session .menu .danger")));
  Expect("document.querySelector('.dialog.confirm')");
  ASSERT_TRUE(browser->Eval(Click(".dialog.confirm .red")));
  EXPECT_EQ(AwaitCalls(1), std::vector<std::string>{"delete:s2"});
}


TEST_F(PageInBrowser, AnAskLabelWithMarkupStaysText) {
  Open();
  Event ask = Ev("ask_request");
  ask.Questions = {{"<b>Which</b> one?", false, {{"<div class=\"backdrop\">cover</div>", "v"}, {"*plain*", ""}}}};
  hub->Broadcast(ask);
  Expect("document.querySelectorAll('.ask-card input').length === 2");
  EXPECT_EQ(browser->Eval("[...document.querySelectorAll('.ask-card .option span')].map(e => e.textContent)"),
            nlohmann::json({"<div class=\"backdrop\">cover</div>", "*plain*"}));
  ASSERT_TRUE(browser->Eval("(document.querySelector('.ask-card input').click(), true)"));
  ASSERT_TRUE(browser->Eval(Click(".ask-submit")));
  Expect("document.querySelector('.entry.ask-record')");
  EXPECT_EQ(browser->Eval(LastText(".entry.ask-record")), "❓ <b>Which</b> one? → <div class=\"backdrop\">cover</div>");
  // The record holds no element of the model's making: only the bold of the chosen labels.
  EXPECT_EQ(browser->Eval("[...document.querySelectorAll('.entry.ask-record .bubble *')].map(e => e.tagName).join()"),
            "P,STRONG");
  // Nothing covers the page: the input box still takes a click.
  EXPECT_EQ(browser->Eval("(() => { const r = document.querySelector('.input-row textarea').getBoundingClientRect();"
                          " return document.elementFromPoint(r.x + 5, r.y + 5).tagName; })()"),
            "TEXTAREA");
}

// Raw HTML in model text that would hide what follows it, or fetch from
// elsewhere, with the page's policy off: the page shows every word the
// terminal shows, the same live and after a reload, and fetches nothing.
TEST_F(PageInBrowser, HidingAndFetchingMarkupShowsTheSameTextLiveAndAfterReload) {
  mivra::testing::TestHttpServer remote;
  remote.Route("/", mivra::testing::Answer::Text("x"));
  const std::string far = remote.Url("");
  ASSERT_TRUE(browser->Call("Page.setBypassCSP", {{"enabled", true}}, browser->PageSession()));
  Open();
  const std::string answer =
      "Intro with <style> inline and <title>a title that never ends.\n\n"
      "<style>p { display: none }</style> after the style block\n\n"
      "<title>title text</title> after the title\n\n"
      "<xmp>xmp text</xmp> and <noscript>noscript text</noscript> after both\n\n"
      "<img srcset=\"" + far + "/srcset.png 2x\" alt=\"i\"> <picture><source srcset=\"" + far +
      "/source.png\"><img alt=\"p\"></picture> media:\n"
      "<video poster=\"" + far + "/poster.png\" src=\"" + far + "/v.mp4\"></video>"
      "<audio src=\"" + far + "/a.mp3\"></audio>\n\n"
      "<table background=\"" + far + "/bg.png\"><tr><td>cell text</td></tr></table>\n\n"
      "<!-- a comment that never closes\n\nstill shown after the comment\n\nThe end.";
  hub->Broadcast(Ev("user_message", "q"));
  for (size_t i = 0; i < answer.size(); i += 7) hub->Broadcast(Ev("token", answer.substr(i, 7)));
  hub->Broadcast(Ev("done"));
  const std::string bubble = "[...document.querySelectorAll('.entry.assistant .bubble')].pop().textContent";
  Expect(bubble + ".includes('The end.')");
  const auto live = browser->Eval(bubble);
  ASSERT_TRUE(live && live->is_string());
  for (const char* words : {"Intro with", "a title that never ends.", "after the style block", "title text", "after the title",
                            "xmp text", "noscript text", "after both", "media:", "cell text",
                            "still shown after the comment", "The end."}) {
    EXPECT_NE(live->get<std::string>().find(words), std::string::npos) << words << " is hidden in: " << *live;
  }
  ASSERT_TRUE(browser->Eval("(location.reload(), true)"));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(browser->WaitFor("document.querySelector('.conn.on')"));
  Expect(bubble + ".includes('The end.')");
  EXPECT_EQ(browser->Eval(bubble), *live);
  std::this_thread::sleep_for(500ms);  // time for any fetch to go out
  EXPECT_TRUE(remote.Requests().empty()) << remote.Requests().front().path;
  for (const char* sel : {"[srcset]", "[poster]", "[background]", "picture", "source", "video", "audio", "style", "title"}) {
    EXPECT_EQ(browser->Eval("document.querySelectorAll('.transcript " + std::string(sel) + "').length"), 0) << sel;
  }
  (void)browser->Call("Page.setBypassCSP", {{"enabled", false}}, browser->PageSession());
}

TEST_F(PageInBrowser, APageWithoutItsTokenSaysWhyInThePanelsLanguage) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  struct Case {
    std::string url, text;
  };
  // The fixture's panel speaks English.
  for (const Case& c : {Case{base, "No access token: open this page at the full address the terminal shows (with ?t=…)."},
                        Case{base + "?t=0000", "The access token is not valid: open the address the terminal shows now."}}) {
    ASSERT_TRUE(browser->Navigate(c.url));
    Expect(LastText(".conn.denied") + " === " + nlohmann::json(c.text).dump());
    Expect(LastText(".welcome.denied p") + " === " + nlohmann::json(c.text).dump());
  }
}

}  // namespace
}  // namespace mivra::web::testing

