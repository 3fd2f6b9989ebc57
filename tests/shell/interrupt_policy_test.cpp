// Every handler of the add-in and the engine that would catch an interrupt (a catch-all, or a
// handler of std::exception with no interrupt handler before it) lets it pass: it rethrows, or
// calls rethrow_interrupt() from zr_vx_core/shell/absorb.hpp. Exempt are a try that only
// inspects an exception object it rethrows itself, and a handler at the boundary of the add-in
// whose line says "interrupt ends here" (nothing may leave a host's call or the library).
// The second half checks the helpers themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/api/core.hpp"
#include "tests/support/clean_host.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"

namespace {

namespace fs = std::filesystem;

// The source with comments and the contents of string and character literals blanked out (line
// breaks kept), so that braces and words inside them do not count.
std::string code_only(const std::string& src) {
  // The copy keeps the length and the line breaks of the source, so a position found in it is
  // valid in the source too. swallowing_handlers depends on this when it goes back to the source
  // for a line's text and number.
  std::string out = src;
  const std::size_t n = src.size();
  auto blank = [&](std::size_t a, std::size_t b) {
    // The range excludes b. The test against n is needed because an escape at the very end of the
    // text can carry the caller's position past it.
    for (std::size_t k = a; k < b && k < n; ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  std::size_t i = 0;
  while (i < n) {
    if (src.compare(i, 2, "//") == 0) {
      std::size_t j = src.find('\n', i);
      if (j == std::string::npos) j = n;
      blank(i, j);
      // The line break itself is left for the next round, which steps over it as ordinary text.
      i = j;
    } else if (src.compare(i, 2, "/*") == 0) {
      std::size_t j = src.find("*/", i + 2);
      j = j == std::string::npos ? n : j + 2;
      blank(i, j);
      i = j;
    } else if (src[i] == 'R' && i + 1 < n && src[i + 1] == '"' &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(src[i - 1])) || src[i - 1] == '_'))) {
      // A raw string ends only at its own delimiter and knows no escapes, so it has to be
      // recognised before the ordinary quote below. For R"x(a)x" the closing text becomes )x" and
      // the whole literal is blanked, prefix and quotes included.
      const std::size_t open = src.find('(', i + 2);
      const std::string close = ")" + src.substr(i + 2, open - (i + 2)) + "\"";
      std::size_t j = src.find(close, open);
      j = j == std::string::npos ? n : j + close.size();
      blank(i, j);
      i = j;
    } else if (src[i] == '"' || (src[i] == '\'' && !(i > 0 && std::isalnum(static_cast<unsigned char>(src[i - 1]))))) {
      // An apostrophe directly after a letter or digit does not get here, so the separator in
      // 1'000 opens no literal. A backslash skips two characters, which keeps an escaped quote
      // from ending the literal; the enclosing quotes stay in the copy.
      const char quote = src[i];
      std::size_t j = i + 1;
      while (j < n && src[j] != quote) j += src[j] == '\\' ? 2 : 1;
      blank(i + 1, j);
      i = j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// Gives the position of the brace that closes the one at open. In {a{b}c} from 0 the depth goes 1,
// 2, 1, 0 and the result is 6. The text must come from code_only, or a brace in a comment or
// string would shift the count; an unclosed block throws instead of giving a wrong end.
std::size_t matching_brace(const std::string& code, std::size_t open) {
  int depth = 0;
  for (std::size_t k = open; k < code.size(); ++k) {
    if (code[k] == '{') ++depth;
    if (code[k] == '}' && --depth == 0) return k;
  }
  throw std::runtime_error("unbalanced braces");
}

// One catch clause; type is the trimmed text between its parentheses, for example "const
// std::exception& e".
struct Handler {
  std::string type;
  std::size_t open = 0, close = 0;  // the block's braces
};

// The whole declaration must match, with const, the reference and the name optional. Narrower
// types such as platform::HostError are not counted as catching an interrupt.
bool catches_interrupt(const std::string& type) {
  static const std::regex std_exception(R"((const\s+)?std::exception\s*&?\s*\w*)");
  return type == "..." || std::regex_match(type, std_exception);
}

// The line numbers of the handlers that swallow an interrupt.
std::vector<int> swallowing_handlers(const std::string& src) {
  const std::string code = code_only(src);
  static const std::regex try_open(R"(\btry\s*\{)");
  static const std::regex catch_open(R"(\s*catch\s*\(([^)]*)\)\s*\{)");
  // Only a bare throw; counts. A handler that throws a new exception replaces the interrupt by
  // something else.
  static const std::regex rethrow(R"(\bthrow\s*;)");
  std::vector<int> out;
  // The search goes on right after each opening brace, not after the block, so a try nested in
  // another try or in a handler is examined as well.
  for (auto it = std::sregex_iterator(code.begin(), code.end(), try_open); it != std::sregex_iterator(); ++it) {
    const std::size_t try_open_at = static_cast<std::size_t>(it->position() + it->length() - 1);
    const std::size_t try_close_at = matching_brace(code, try_open_at);
    std::vector<Handler> handlers;
    std::size_t k = try_close_at + 1;
    std::smatch m;
    // match_continuous demands that a catch begins exactly at k. The loop thus collects the
    // clauses chained to this try and ends at the first other code, without running on to the
    // handlers of a later try.
    while (std::regex_search(code.cbegin() + static_cast<std::ptrdiff_t>(k), code.cend(), m, catch_open,
                             std::regex_constants::match_continuous)) {
      Handler h;
      h.type = m[1].str();
      h.type.erase(0, h.type.find_first_not_of(" \t\n"));
      h.type.erase(h.type.find_last_not_of(" \t\n") + 1);
      h.open = k + static_cast<std::size_t>(m.position() + m.length() - 1);
      h.close = matching_brace(code, h.open);
      handlers.push_back(h);
      k = h.close + 1;
    }
    // The clauses are looked at in source order, the order in which C++ tries them.
    for (const Handler& h : handlers) {
      if (h.type.find("EngineInterrupt") != std::string::npos) break;  // handled on its own
      // A narrower handler lets the interrupt go on to the next clause, so it decides nothing.
      if (!catches_interrupt(h.type)) continue;
      const std::string block = code.substr(h.open, h.close - h.open);
      const std::string tried = code.substr(try_open_at, try_close_at - try_open_at);
      // The line is taken from the source, since the boundary note is a comment and is blank in
      // code. On the first line rfind finds nothing, and npos + 1 wraps to 0, the start of the
      // text.
      const std::size_t line_start = src.rfind('\n', h.open) + 1;
      const std::string line = src.substr(line_start, src.find('\n', h.open) - line_start);
      const bool passes = std::regex_search(block, rethrow) || block.find("rethrow_interrupt(") != std::string::npos;
      const bool inspects = tried.find("rethrow_exception(") != std::string::npos ||
                            tried.find("rethrow_if_nested(") != std::string::npos;
      const bool boundary = line.find("interrupt ends here") != std::string::npos;
      // Any one of the three reasons clears the handler. Otherwise the line of its opening brace
      // is reported, counted from 1: one line break before the brace gives 2.
      if (!passes && !inspects && !boundary)
        out.push_back(1 + static_cast<int>(std::count(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(h.open), '\n')));
      break;  // the first handler that can catch it decides
    }
  }
  return out;
}

// Each finding is a failure of its own that does not stop the scan, so one run lists the handlers
// of both folders together.
TEST(InterruptPolicy, NoHandlerOfTheAddinOrTheEngineSwallowsAnInterrupt) {
  std::size_t files = 0;
  for (const char* folder : {"zr_vx_core", "zr_vantro_engine"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZRV_SOURCE_DIR) / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".hpp" && ext != ".inc") continue;
      ++files;
      const auto lines = swallowing_handlers(zrv_test::read_text(entry.path()));
      for (int line : lines)
        ADD_FAILURE() << entry.path().lexically_relative(ZRV_SOURCE_DIR).string() << ":" << line
                      << ": this handler absorbs an interrupt; use absorb_failure or call rethrow_interrupt() first";
    }
  }
  EXPECT_GT(files, 50u);  // the folders were found
}

TEST(InterruptPolicy, TheScanTellsPassingHandlersFromSwallowingOnes) {
  struct Case {
    const char* what;
    const char* source;
    std::vector<int> lines;
  };
  const std::vector<Case> cases = {
      {"bare catch-all", "void f() {\n  try { g(); } catch (...) {\n  }\n}\n", {2}},
      {"catch-all that rethrows the interrupt", "void f() {\n  try { g(); } catch (...) { rethrow_interrupt(); }\n}\n", {}},
      {"interrupt handler first", "try { g(); } catch (const zv::EngineInterrupt&) { throw; } catch (...) { h(); }\n", {}},
      {"std::exception first", "try { g(); }\ncatch (const std::exception& e) { log(e); }\ncatch (...) { h(); }\n", {2}},
      {"host errors only", "try { g(); } catch (const platform::HostError&) { h(); }\n", {}},
      {"cleanup that rethrows", "try { g(); } catch (...) { undo(); throw; }\n", {}},
      {"translation is no rethrow", "try { g(); } catch (const std::exception& e) { throw Stop(e.what()); }\n", {1}},
      {"braces in texts", "try { g(\"}\"); } catch (...) { h('{'); /* } */ }\n", {1}},
      {"inspection of a given error", "try { std::rethrow_exception(p); } catch (...) { return \"?\"; }\n", {}},
      {"boundary", "try { g(); } catch (...) {  // interrupt ends here: the host's call\n}\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(swallowing_handlers(c.source), c.lines) << c.what;
}

TEST(AbsorbFailure, AbsorbsFailuresAndPassesInterrupts) {
  using zr_vx_core::absorb_failure;
  // With a fallback the call gives the function's result, or the fallback after a failure. A
  // thrown int is absorbed too, so the failures are not limited to std::exception.
  EXPECT_EQ(absorb_failure([] { return 7; }, -1), 7);
  EXPECT_EQ(absorb_failure([]() -> int { throw platform::HostError("host"); }, -1), -1);
  EXPECT_EQ(absorb_failure([]() -> int { throw platform::ArgumentError("argument"); }, -1), -1);
  EXPECT_EQ(absorb_failure([]() -> int { throw std::invalid_argument("engine"); }, -1), -1);
  EXPECT_EQ(absorb_failure([]() -> int { throw 3; }, -1), -1);
  EXPECT_EQ(absorb_failure([]() -> std::string { throw std::runtime_error("x"); }, std::string("none")), "none");
  // An interrupt leaves with its own type even though a fallback was given.
  EXPECT_THROW(absorb_failure([]() -> int { throw zr_vx_core::UserAbort("esc"); }, -1), zr_vx_core::UserAbort);
  EXPECT_THROW(absorb_failure([]() -> int { throw zr_vx_core::OperationCancelled("no"); }, -1),
               zr_vx_core::OperationCancelled);

  int runs = 0;
  // Without a fallback the answer tells whether the function ran to its end. The counter shows
  // that each of the two functions ran exactly once, the failing one up to its throw.
  EXPECT_TRUE(absorb_failure([&] { ++runs; }));
  EXPECT_FALSE(absorb_failure([&] {
    ++runs;
    throw platform::HostError("host");
  }));
  EXPECT_EQ(runs, 2);
  EXPECT_THROW(absorb_failure([] { throw zr_vx_core::UserAbort("esc"); }), zr_vx_core::UserAbort);

  // Inside a handler: an ordinary failure stays caught, an interrupt leaves as itself.
  auto handled = [](auto raise) {
    try {
      raise();
    } catch (...) {
      // It takes no argument and works on the exception being handled, so it belongs inside the
      // catch block and before any other work there. For an ordinary failure it returns and the
      // handler goes on.
      zr_vx_core::rethrow_interrupt();
      return true;
    }
    return false;
  };
  EXPECT_TRUE(handled([] { throw platform::HostError("host"); }));
  EXPECT_THROW(handled([] { throw zr_vx_core::UserAbort("esc"); }), zr_vx_core::UserAbort);
}

}  // namespace
