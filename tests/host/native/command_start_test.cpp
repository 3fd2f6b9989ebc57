// Starting host commands by id, the Esc way out, and matching native dialog inputs.
#include <gtest/gtest.h>

#include "platform/workbench/native_inputs.hpp"
#include "tests/host/native/native_test_util.hpp"
#include "zr_vx_core/host/native_commands.hpp"
#include "zr_vx_core/shell/errors.hpp"

using namespace native_test;
using namespace zr_vx_core;
using platform::workbench::NativeChoiceInput;

namespace {

// An application whose text commands a test scripts: a listing, and ids that start.
class ScriptedApp : public platform::workbench::WorkbenchApp {
 public:
  // One command per line: the first word is the id, the rest is its label.
  std::string listing;
  std::set<std::string> startable;
  bool listing_fails = false;
  std::vector<std::string> sent;
  // Counts event pumps, which return at once here, so a test can see how often the code under test
  // gave the host time.
  int pumps = 0;
  std::string executeTextCommand(const std::string& text) override {
    sent.push_back(text);
    if (text == "DebugCommands.ListCommandDefinitions") {
      if (listing_fails) throw platform::HostError("listing refused");
      return listing;
    }
    // The prefix "Commands.Start " is 15 characters long, so substr(15) is the bare id. An id
    // outside the startable set falls through to the throw, whose text the tests then expect in
    // the log and in the final error.
    if (text.rfind("Commands.Start ", 0) == 0 && startable.count(text.substr(15))) return "";
    throw platform::HostError("refused " + text);
  }
  int doEvents() override {
    ++pumps;
    return 0;
  }
};

class CommandStart : public NativeHostTest {
 protected:
  // Separate from the fixture's own app: tests use this one for exact replies and the workbench
  // app for the real listing and dialogs.
  std::shared_ptr<ScriptedApp> scripted = std::make_shared<ScriptedApp>();
};

TEST_F(CommandStart, KnownIdsFirstThenDiscoveredOnesNotTriedTwice) {
  scripted->startable = {"A"};
  auto r = _start_command_with_fallback(scripted, {"A", "B"}, {"x"});
  EXPECT_EQ(r.used_id, "A");
  EXPECT_EQ(r.tried, std::vector<std::string>{"A"});
  EXPECT_EQ(scripted->pumps, 0);
  EXPECT_TRUE(log_lines().empty());

  scripted->startable = {"convertc"};
  scripted->listing = "\n  B  something convert\nconvertc   Convert C\n";
  // The id holds "convert" but not "zz", so one word of the last list is enough for a match.
  r = _start_command_with_fallback(scripted, {"A", "B"}, {"c"}, std::vector<std::string>{"convert", "zz"});
  EXPECT_EQ(r.used_id, "convertc");
  // B is listed but does not hold "convert" in its id: only the id of a line is matched.
  EXPECT_EQ(r.tried, (std::vector<std::string>{"A", "B", "convertc"}));
  // Two refused starts, A and B, go with two pumps; the first call, which succeeded at once, left
  // the count at zero.
  EXPECT_EQ(scripted->pumps, 2);
  EXPECT_EQ(log_count("Commands.Start A failed: refused Commands.Start A"), 1);
  EXPECT_EQ(log_count("command started via discovered id: convertc"), 1);

  // A repeated known id is tried twice; B listed again is not retried.
  scripted->startable = {};
  // With no search words every listed id qualifies, so C is found as well, and B is left out only
  // because it was already tried.
  scripted->listing = "B\nC\n";
  try {
    _start_command_with_fallback(scripted, {"A", "A", "B"}, {});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not start the command (tried: A, A, B, C): refused Commands.Start C");
  }
  // Nothing known and nothing listed means no start was attempted, so there is no last error to
  // quote and the message ends in None.
  scripted->listing = "";
  try {
    _start_command_with_fallback(scripted, {}, {});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not start the command (tried: ): None");
  }
  std::vector<std::string> ten;
  // The message names the first eight ids only, yet all ten are attempted: the quoted refusal is
  // that of id9.
  for (int i = 0; i < 10; ++i) ten.push_back("id" + std::to_string(i));
  try {
    _start_command_with_fallback(scripted, ten, {});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not start the command (tried: id0, id1, id2, id3, id4, id5, id6, id7): refused Commands.Start id9");
  }
}

TEST_F(CommandStart, ListingSearchLimitAndFailure) {
  std::string listing;
  // The blank lines must be skipped and the word after the id ignored. The search also disregards
  // case, since "mesh" has to match "MeshConvert0".
  for (int i = 0; i < 100; ++i) listing += "\n\nMeshConvert" + std::to_string(i) + " tail\n";
  scripted->listing = listing;
  auto ids = _discover_command_ids(scripted, {"mesh", "convert"});
  // Without an explicit limit the search stops at 40 of the 100 matches, in listing order, so the
  // last one is number 39.
  ASSERT_EQ(ids.size(), 40u);
  EXPECT_EQ(ids.front(), "MeshConvert0");
  EXPECT_EQ(ids.back(), "MeshConvert39");
  EXPECT_EQ(_discover_command_ids(scripted, {"mesh"}, std::vector<std::string>{"nothing"}).size(), 0u);
  EXPECT_EQ(_discover_command_ids(scripted, {}, std::nullopt, 3).size(), 3u);
  scripted->listing_fails = true;
  // A refused listing is logged and counts as no ids, so a caller goes on with what it already has
  // instead of getting this exception.
  EXPECT_TRUE(_discover_command_ids(scripted, {"mesh"}).empty());
  EXPECT_EQ(log_count("ListCommandDefinitions failed: listing refused"), 1);

  // The workbench host's own listing: Convert Mesh, and Form Convert, whose id holds both words too.
  EXPECT_EQ(_discover_command_ids(app, {"mesh"}, std::vector<std::string>{"convert"}),
            (std::vector<std::string>{"ParaMeshConvertCommand", "TSplineConvertQuadMeshCommand"}));
}

TEST_F(CommandStart, EscCancelsTheActiveCommandAndAborts) {
  EXPECT_FALSE(_esc_pressed());
  EXPECT_NO_THROW(_check_abort(app));
  // A command has to be running first, so that the return to SelectCommand below shows that the
  // abort cancelled it.
  app->executeTextCommand("Commands.Start ParaMeshConvertCommand");
  host->keyboard()->hold(27);
  EXPECT_TRUE(_esc_pressed());
  try {
    _check_abort(app);
    FAIL();
  } catch (const UserAbort& e) {
    EXPECT_STREQ(e.what(), "Operation cancelled with the ESC key.");
  }
  EXPECT_EQ(app->ui()->activeCommand(), "SelectCommand");
  EXPECT_EQ(host->count("NuCommands.CancelCmd"), 1);
  // The cancel refused: the abort all the same; the abort is an interrupt the absorbers pass.
  platform::workbench::Faults::instance().arm("Application.executeTextCommand", platform::workbench::FaultKind::Throw);
  EXPECT_THROW(_check_abort(app), zr_vantro_engine::EngineInterrupt);
  // A system that cannot tell the key state never aborts.
  platform::Keyboard::set(nullptr);
  EXPECT_FALSE(_esc_pressed());
}

// ---- dialog matching --------------------------------------------------------------------------

class DialogMatching : public NativeHostTest {};

TEST_F(DialogMatching, MatchTextsBlobsAndTheWalkOrder) {
  EXPECT_EQ(_norm_text_for_match(""), "");
  EXPECT_EQ(_norm_text_for_match("  Organic \t"), "organic");
  // The bytes E3 80 80 are the ideographic space U+3000 in UTF-8, which a trim of ASCII blanks
  // alone would leave in place.
  EXPECT_EQ(_norm_text_for_match("\xE3\x80\x80有機的\xE3\x80\x80"), "有機的");

  auto row = NativeChoiceInput::create("conversionMethod", "Method", {"Low", "", "High"});
  // With the tooltip empty, the expected blob shows that an empty part adds neither text nor an
  // extra space.
  row->tooltip_ = "";
  EXPECT_EQ(_input_text_blob(row), "conversionMethod Method ButtonRowCommandInput ButtonRowCommandInput");
  EXPECT_EQ(_item_text_blob(row->items()[0]), "Low");
  EXPECT_EQ(_item_text_blob(row->items()[1]), "");

  platform::workbench::WorkbenchCommand cmd("x");
  auto group = cmd.inputs()->addGroup("group");
  group->items()->addPlain("first");
  group->items()->addPlain("second");
  cmd.inputs()->addPlain("after");
  std::vector<std::string> order;
  _iter_command_inputs_recursive(cmd.commandInputs(), [&](const Ptr<platform::CommandInput>& in) {
    order.push_back(in->id());
    return true;
  });
  // A group comes before its children, and the children come before the group's next sibling.
  EXPECT_EQ(order, (std::vector<std::string>{"group", "first", "second", "after"}));
  order.clear();
  _iter_command_inputs_recursive(cmd.commandInputs(), [&](const Ptr<platform::CommandInput>& in) {
    order.push_back(in->id());
    // Returns false at the second visit, inside the group. The stop has to reach the outer level
    // too, or "after" would still be visited.
    return order.size() < 2;
  });
  EXPECT_EQ(order, (std::vector<std::string>{"group", "first"}));
}

TEST_F(DialogMatching, WordSelectionAndTheRightmostItem) {
  struct Case {
    std::vector<std::string> items;
    std::vector<std::string> words;
    int selected;  // -1: nothing
  };
  // The first matching item wins, whatever its case: "ORGANIC mesh" at index 1 beats "Organic 2".
  // The word 中 picks "Medium" although the label does not contain it, while "mid" finds nothing
  // because "medium" does not hold those letters in a row. An empty word must not match, although
  // an empty string is part of every label.
  const std::vector<Case> cases = {
      {{"Faceted", "ORGANIC mesh", "Organic 2"}, {"organic", "有機"}, 1},
      {{"面", "有機的"}, {"organic", "有機"}, 1},
      {{"Low", "Medium", "High"}, {"中"}, 1},
      {{"Low", "Medium", "High"}, {"mid"}, -1},
      {{"", "x"}, {""}, -1},
  };
  for (const auto& c : cases) {
    auto row = NativeChoiceInput::create("r", "Row", c.items);
    // Clears the row first, so that an index other than -1 afterwards can only come from the call
    // under test.
    row->select(-1);
    const std::string label = _try_select_choice_input(row, c.words);
    EXPECT_EQ(row->selectedIndex(), c.selected) << c.items[0];
    EXPECT_EQ(label.empty(), c.selected < 0);
    if (c.selected >= 0) {
      EXPECT_EQ(label, c.items[static_cast<std::size_t>(c.selected)]);
    }
  }
  // The item refuses isSelected: the row's selectedItem takes it; both refused: nothing, and no later item.
  auto row = NativeChoiceInput::create("r", "Row", {"organic a", "organic b"});
  platform::workbench::Faults::instance().arm("ListItem.isSelected.set", platform::workbench::FaultKind::Fail);
  EXPECT_EQ(_try_select_choice_input(row, {"organic"}), "organic a");
  EXPECT_EQ(row->selectedIndex(), 0);
  row->select(-1);
  // An armed fault is used up by the call it hits, so it is armed again for this second round.
  platform::workbench::Faults::instance().arm("ListItem.isSelected.set", platform::workbench::FaultKind::Fail);
  platform::workbench::Faults::instance().arm("ChoiceCommandInput.selectedItem.set", platform::workbench::FaultKind::Fail);
  // "organic b" matches as well and no fault is left to stop it, so the empty label shows that the
  // search ends at the first match even when selecting it fails.
  EXPECT_EQ(_try_select_choice_input(row, {"organic"}), "");
  EXPECT_EQ(row->selectedIndex(), -1);

  auto icons = NativeChoiceInput::create("r", "", {"", "", ""});
  // An icon without a label still needs a non-empty answer, because empty means nothing was
  // selected; its position, counted from one, stands in for the name.
  EXPECT_EQ(_select_last_item(icons), "(rightmost #3/3)");
  EXPECT_EQ(icons->selectedIndex(), 2);
  auto named = NativeChoiceInput::create("r", "", {"Low", "High"});
  EXPECT_EQ(_select_last_item(named), "High");
  platform::workbench::WorkbenchCommand cmd("x");
  // A plain input has no items to choose from, so the answer is empty instead of an exception.
  EXPECT_EQ(_select_last_item(cmd.inputs()->addPlain("plain")), "");
}

}  // namespace
