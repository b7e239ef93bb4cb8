// The static scans of a workflow's source: what the store and the progress
// display learn about a script without running it.

#include <algorithm>

#include <re2/re2.h>

#include "base/text.h"
#include "workflow/store.h"

namespace mivra::workflow {
namespace {

// These patterns match plain text, not parsed JavaScript. phasesBlock is lazy and ends at the
// first ']', and stepObject admits no inner braces, so a label counts only in an object that holds
// no other object.
struct Patterns {
  RE2 description{R"re(description\s*:\s*["'`]([^"'`]*))re"};
  RE2 phasesBlock{R"re((?s)phases\s*:\s*\[(.*?)\])re"};
  RE2 phaseTitle{R"re(title\s*:\s*["'`]([^"'`]+))re"};
  RE2 phaseMark{R"re(phase\s*\(\s*["'`]([^"'`]+))re"};
  RE2 stepObject{R"re(\{[^{}]*\blabel\s*:\s*["'`]([^"'`]+)["'`][^{}]*\})re"};
  RE2 stepModel{R"re(\bmodel\s*:\s*["'`]([^"'`]+))re"};
};

const Patterns& patterns() {
  // Compiled once on first use and never destroyed, so no scan can meet patterns already torn down
  // at exit.
  static const Patterns* p = new Patterns;
  return *p;
}

struct mark {
  size_t pos = 0;
  std::string phase, label, model;
  bool isPhase = false;
};

// Every non-overlapping match of re in source, left to right: the match's
// start offset, its whole text and its first group.
template <typename Fn>
void eachMatch(std::string_view source, const RE2& re, Fn fn) {
  re2::StringPiece input(source.data(), source.size());
  re2::StringPiece groups[2];
  size_t at = 0;
  while (at <= source.size() &&
         re.Match(input, at, source.size(), RE2::UNANCHORED, groups, 2)) {
    // The groups point into source itself, so subtracting the two data pointers gives the offset
    // that callers sort by.
    const size_t start = static_cast<size_t>(groups[0].data() - source.data());
    fn(start, std::string_view(groups[0].data(), groups[0].size()), std::string(groups[1].data(), groups[1].size()));
    // Stepping by at least one byte keeps an empty match from being found again forever.
    at = start + std::max<size_t>(groups[0].size(), 1);
  }
}

}  // namespace

std::string scanDescription(std::string_view source) {
  std::string captured;
  if (!RE2::PartialMatch(source, patterns().description, &captured)) return "";
  return std::string(base::TrimSpace(captured));
}

std::vector<std::string> parsePhaseTitles(std::string_view source) {
  std::string block;
  std::vector<std::string> titles;
  // Titles are searched inside the captured block alone, so a title elsewhere in the script is not
  // taken for a phase.
  if (!RE2::PartialMatch(source, patterns().phasesBlock, &block)) return titles;
  eachMatch(block, patterns().phaseTitle, [&](size_t, std::string_view, std::string title) {
    std::string_view t = base::TrimSpace(title);
    if (!t.empty()) titles.emplace_back(t);
  });
  return titles;
}

std::vector<ExpectedStep> parseExpectedSteps(std::string_view source) {
  std::vector<mark> marks;
  eachMatch(source, patterns().phaseMark, [&](size_t pos, std::string_view, std::string title) {
    marks.push_back(mark{.pos = pos, .phase = std::move(title), .isPhase = true});
  });
  eachMatch(source, patterns().stepObject, [&](size_t pos, std::string_view object, std::string label) {
    // Stays "" when the object names no model, since a failed match leaves it untouched.
    std::string model;
    (void)RE2::PartialMatch(object, patterns().stepModel, &model);
    marks.push_back(mark{.pos = pos, .label = std::move(label), .model = std::move(model)});
  });
  // Marks and steps come from two separate passes, and sorting by offset restores the order of
  // writing. With phase("A") at 0, label "x" at 20, phase("B") at 50 and label "y" at 70, the loop
  // below yields {A, x} and {B, y}.
  std::sort(marks.begin(), marks.end(), [](const mark& a, const mark& b) { return a.pos < b.pos; });
  std::vector<ExpectedStep> steps;
  std::string current;
  for (mark& m : marks) {
    if (m.isPhase) {
      current = m.phase;
    } else {
      steps.push_back(ExpectedStep{current, std::move(m.label), std::move(m.model)});
    }
  }
  return steps;
}

}  // namespace mivra::workflow
