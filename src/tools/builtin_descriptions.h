/*
 * Declares the tool texts so that the table can be built without holding the prose. The extern
 * matters: a const pointer at namespace scope has internal linkage by default, so the defining
 * .cpp must include this header for its definitions to be visible to other files.
 */
#pragma once
// The descriptions the model reads for each built-in tool.

namespace mivra::tools::desc {

extern const char* const kList;
extern const char* const kCodeGraph;
// Describes CodeGraph's name parameter, not a tool; kExploreTask likewise belongs to Explore's
// task parameter.
extern const char* const kCodeGraphName;
extern const char* const kRead;
extern const char* const kWrite;
extern const char* const kUpdate;
extern const char* const kGlob;
extern const char* const kGrep;
extern const char* const kTree;
extern const char* const kBash;
extern const char* const kBashOutput;
extern const char* const kKillBash;
extern const char* const kSearch;
extern const char* const kFetch;
extern const char* const kMemory;
extern const char* const kLoadSkill;
extern const char* const kOCR;
extern const char* const kSwitchModel;
extern const char* const kCreatePlan;
extern const char* const kUpdatePlanStatus;
extern const char* const kTodo;
extern const char* const kWorkflow;
extern const char* const kExplore;
extern const char* const kExploreTask;
extern const char* const kAskUser;
extern const char* const kRemember;

}  // namespace mivra::tools::desc
